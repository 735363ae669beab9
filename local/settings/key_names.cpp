// The display names of keys, indexed by key code.
#include "key_names.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

char KeyNameTable[256][KEY_NAME_BYTES];

namespace {

struct KeyName {
  uint8_t code;
  const char* name;
};

// The keys of a Japanese keyboard; "ﾃﾝｷｰ" marks the numeric pad. Codes above 128
// are extended keys.
const KeyName keyNames[] = {
    {1, "Esc"},         {2, "１"},           {3, "２"},          {4, "３"},
    {5, "４"},          {6, "５"},           {7, "６"},          {8, "７"},
    {9, "８"},          {10, "９"},          {11, "０"},         {12, "－"},
    {13, "＾"},         {14, "BackSpace"},   {15, "Tab"},        {16, "Ｑ"},
    {17, "Ｗ"},         {18, "Ｅ"},          {19, "Ｒ"},         {20, "Ｔ"},
    {21, "Ｙ"},         {22, "Ｕ"},          {23, "Ｉ"},         {24, "Ｏ"},
    {25, "Ｐ"},         {26, "＠"},          {27, "［"},         {28, "Enter"},
    {29, "左Ctrl"},     {30, "Ａ"},          {31, "Ｓ"},         {32, "Ｄ"},
    {33, "Ｆ"},         {34, "Ｇ"},          {35, "Ｈ"},         {36, "Ｊ"},
    {37, "Ｋ"},         {38, "Ｌ"},          {39, "；"},         {40, "："},
    {41, "半角/全角"},  {42, "左Shift"},     {43, "］"},         {44, "Ｚ"},
    {45, "Ｘ"},         {46, "Ｃ"},          {47, "Ｖ"},         {48, "Ｂ"},
    {49, "Ｎ"},         {50, "Ｍ"},          {51, "，"},         {52, "．"},
    {53, "／"},         {54, "右Shift"},     {55, "ﾃﾝｷｰ＊"},     {56, "左Alt"},
    {57, "Space"},      {58, "CapsLock"},    {59, "F1"},         {60, "F2"},
    {61, "F3"},         {62, "F4"},          {63, "F5"},         {64, "F6"},
    {65, "F7"},         {66, "F8"},          {67, "F9"},         {68, "F10"},
    {69, "Pause"},      {70, "ScrollLock"},  {71, "ﾃﾝｷｰ７"},     {72, "ﾃﾝｷｰ８"},
    {73, "ﾃﾝｷｰ９"},     {74, "ﾃﾝｷｰ－"},      {75, "ﾃﾝｷｰ４"},     {76, "ﾃﾝｷｰ５"},
    {77, "ﾃﾝｷｰ６"},     {78, "ﾃﾝｷｰ＋"},      {79, "ﾃﾝｷｰ１"},     {80, "ﾃﾝｷｰ２"},
    {81, "ﾃﾝｷｰ３"},     {82, "ﾃﾝｷｰ０"},      {83, "ﾃﾝｷｰ．"},     {87, "F11"},
    {88, "F12"},        {112, "ひらがな"},   {115, "Back/"},     {121, "変換"},
    {123, "無変換"},    {125, "￥"},         {156, "ﾃﾝｷｰEnter"}, {157, "右Ctrl"},
    {181, "ﾃﾝｷｰ／"},    {183, "PrnScr"},     {184, "右Alt"},     {197, "NumLock"},
    {199, "Home"},      {200, "↑"},          {201, "PageUp"},    {203, "←"},
    {205, "→"},         {207, "End"},        {208, "↓"},         {209, "PageDown"},
    {210, "Insert"},    {211, "Delete"},     {219, "左Win"},     {220, "右Win"},
    {221, "ｱﾌﾟﾘｹｰｼｮﾝ"},
};

}  // namespace

void BuildKeyNameTable() {
  memset(KeyNameTable, 0, sizeof KeyNameTable);
  for (const KeyName& key : keyNames) {
    if (key.code == 0) continue;  // entry 0 stays empty
    snprintf(KeyNameTable[key.code], KEY_NAME_BYTES, "【%s】", key.name);
  }
}
