// The settings dialog's portable rules: list editing as the list box shows it,
// OK's comparison and apply, the option controls, the hotkey text and the layout.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hook_contract.h"
#include "hotkey_text.h"
#include "key_names.h"
#include "list_box.h"
#include "local_fakes.h"
#include "name_list.h"
#include "pending_settings.h"
#include "remote_table.h"
#include "resource.h"
#include "settings_file.h"
#include "settings_layout.h"

namespace {

using Lines = std::vector<std::string>;

class SettingsDialogTest : public ::testing::Test {
 protected:
  SettingsDraft draft;

  void SetUp() override {
    ResetFakes();
    ResetSettings();
    maxRemotes = MAX_REMOTES;
    HookSettings[HOOK_BYTE_SELECT] = 0x2C;
    HookSettings[HOOK_BYTE_FIXED] = 16;
  }

  // Registered names, then the dialog opened on them.
  void Open(std::initializer_list<const char*> names) {
    for (const char* name : names) AddRemoteName(name);
    TakeLiveSettings(draft);
    ApplyListUpdate(draft, FillList(draft));
  }

  // Typed into the name field, then Enter.
  ListUpdate Enter(const char* text) {
    draft.EntryDirty = 1;
    ListUpdate update = CommitEntryText(draft, text);
    ApplyListUpdate(draft, update);
    return update;
  }
};

TEST_F(SettingsDialogTest, EnterAppendsNumberedLinesAndDropsDuplicatesAndTheTwentyFirst) {
  Open({"A", "B"});
  EXPECT_EQ(fakeListBox.lines, (Lines{"1. A", "2. B"}));
  EXPECT_EQ(draft.PendingCount, 2);

  ListUpdate update = Enter("C");
  EXPECT_TRUE(update.clearField);
  EXPECT_EQ(draft.EntryDirty, 0);
  update = Enter("a");  // differs only in case: a new name
  EXPECT_TRUE(update.clearField);
  update = Enter("B");  // exactly equal: dropped, the field emptied all the same
  EXPECT_TRUE(update.clearField);
  EXPECT_EQ(fakeListBox.lines, (Lines{"1. A", "2. B", "3. C", "4. a"}));
  EXPECT_EQ(draft.PendingCount, 4);

  // Typed and erased again: the flag goes, nothing is added, the field stays.
  update = Enter("");
  EXPECT_FALSE(update.clearField);
  EXPECT_EQ(draft.EntryDirty, 0);
  EXPECT_EQ(draft.PendingCount, 4);

  for (int i = 5; i <= 20; ++i) Enter(("PC" + std::to_string(i)).c_str());
  ASSERT_EQ(draft.PendingCount, 20);
  EXPECT_EQ(fakeListBox.lines.back(), "20. PC20");
  update = Enter("PC21");
  EXPECT_TRUE(update.clearField);
  EXPECT_EQ(draft.PendingCount, 20);
  EXPECT_EQ(fakeListBox.lines.size(), 20u);
  EXPECT_EQ(draft.PendingNames[20][0], '\0');
}

TEST_F(SettingsDialogTest, ChangeReplacesTheChosenLineOnceThenEntriesAppend) {
  Open({"A", "B", "C"});
  char field[ENTRY_TEXT_BYTES] = "typed";
  draft.EntryDirty = 1;
  ASSERT_TRUE(ChooseLineForChange(draft, 1, field, sizeof field));
  EXPECT_STREQ(field, "B");
  EXPECT_EQ(draft.EntryTarget, 1);
  EXPECT_EQ(draft.EntryDirty, 0);  // Enter now ends the dialog unless the text is edited

  Enter("D");
  EXPECT_EQ(fakeListBox.lines, (Lines{"1. A", "2. D", "3. C"}));
  EXPECT_EQ(draft.EntryTarget, NO_ENTRY_TARGET);
  Enter("E");
  EXPECT_EQ(fakeListBox.lines, (Lines{"1. A", "2. D", "3. C", "4. E"}));

  EXPECT_FALSE(ChooseLineForChange(draft, -1, field, sizeof field));  // no selection
  EXPECT_FALSE(ChooseLineForChange(draft, 4, field, sizeof field));
  EXPECT_EQ(draft.EntryTarget, NO_ENTRY_TARGET);
}

TEST_F(SettingsDialogTest, TheChosenLineIsFollowedThroughDeletesAndDroppedWhenMoved) {
  Open({"A", "B", "C", "D"});
  char field[ENTRY_TEXT_BYTES];
  ChooseLineForChange(draft, 2, field, sizeof field);  // C
  ApplyListUpdate(draft, DeleteLine(draft, 0));
  EXPECT_EQ(draft.EntryTarget, 1);  // still C
  Enter("X");
  EXPECT_EQ(fakeListBox.lines, (Lines{"1. B", "2. X", "3. D"}));

  ChooseLineForChange(draft, 1, field, sizeof field);
  ApplyListUpdate(draft, DeleteLine(draft, 1));
  EXPECT_EQ(draft.EntryTarget, NO_ENTRY_TARGET);

  ChooseLineForChange(draft, 0, field, sizeof field);
  ApplyListUpdate(draft, MoveLineUp(draft, 1));
  EXPECT_EQ(draft.EntryTarget, NO_ENTRY_TARGET);
  Enter("Y");
  EXPECT_EQ(fakeListBox.lines, (Lines{"1. D", "2. B", "3. Y"}));
}

TEST_F(SettingsDialogTest, DeleteRenumbersTheLinesAfterAndLeavesNoSelection) {
  Open({"A", "B", "C"});
  fakeListBox.selection = 0;
  ApplyListUpdate(draft, DeleteLine(draft, 0));
  EXPECT_EQ(fakeListBox.lines, (Lines{"1. B", "2. C"}));
  EXPECT_EQ(fakeListBox.selection, NO_SELECTION);
  EXPECT_EQ(draft.PendingCount, 2);
  EXPECT_EQ(draft.PendingNames[2][0], '\0');

  ApplyListUpdate(draft, DeleteLine(draft, 1));  // the last line
  EXPECT_EQ(fakeListBox.lines, (Lines{"1. B"}));
  ApplyListUpdate(draft, DeleteLine(draft, 5));  // no such line
  EXPECT_EQ(fakeListBox.lines, (Lines{"1. B"}));
  ApplyListUpdate(draft, DeleteLine(draft, 0));
  EXPECT_TRUE(fakeListBox.lines.empty());

  // With an empty list the three buttons do nothing.
  char field[ENTRY_TEXT_BYTES] = "";
  ApplyListUpdate(draft, DeleteLine(draft, 0));
  ApplyListUpdate(draft, MoveLineUp(draft, 0));
  EXPECT_FALSE(ChooseLineForChange(draft, 0, field, sizeof field));
  EXPECT_EQ(draft.PendingCount, 0);
  EXPECT_TRUE(fakeListBox.lines.empty());
}

TEST_F(SettingsDialogTest, UpSwapsWithTheLineAboveAndTwiceRestoresTheOrder) {
  Open({"A", "B", "C"});
  ApplyListUpdate(draft, MoveLineUp(draft, 2));
  EXPECT_EQ(fakeListBox.lines, (Lines{"1. A", "2. C", "3. B"}));
  EXPECT_EQ(fakeListBox.selection, 1);
  ApplyListUpdate(draft, MoveLineUp(draft, 0));  // the first line stays
  EXPECT_EQ(fakeListBox.lines, (Lines{"1. A", "2. C", "3. B"}));

  EXPECT_TRUE(PendingDiffersFromLive(draft));
  EXPECT_EQ(draft.ListChanged, 1);

  // Line 2 up twice: the first swap is undone by the second.
  draft.ListChanged = 0;
  ApplyListUpdate(draft, MoveLineUp(draft, 1));
  EXPECT_EQ(fakeListBox.lines, (Lines{"1. C", "2. A", "3. B"}));
  ApplyListUpdate(draft, MoveLineUp(draft, 1));
  ApplyListUpdate(draft, MoveLineUp(draft, 2));
  EXPECT_EQ(fakeListBox.lines, (Lines{"1. A", "2. B", "3. C"}));
  EXPECT_FALSE(PendingDiffersFromLive(draft));
  EXPECT_EQ(draft.ListChanged, 0);
}

TEST_F(SettingsDialogTest, ALongEntryIsCutToItsSlotAtACharacterBoundary) {
  Open({});
  memset(draft.PendingNames[1], 'z', NAME_SLOT);  // the neighbour must stay untouched
  draft.PendingNames[1][0] = '\0';
  std::string ascii(150, 'a');
  Enter(ascii.c_str());
  EXPECT_EQ(std::string(draft.PendingNames[0]), std::string(100, 'a'));
  EXPECT_EQ(draft.PendingNames[1][1], 'z');

  // 99 bytes and a double-byte character across the 100th: the character goes.
  std::string split = std::string(99, 'b') + "\x82\xa0" + "c";
  Enter(split.c_str());
  EXPECT_EQ(std::string(draft.PendingNames[1]), std::string(99, 'b'));
  // A text as long as the field gives is read only that far.
  std::string longest(ENTRY_TEXT_BYTES + 40, 'd');
  Enter(longest.c_str());
  EXPECT_EQ(std::string(draft.PendingNames[2]), std::string(100, 'd'));
  EXPECT_EQ(fakeListBox.lines[2], "3. " + std::string(100, 'd'));
  // The cut text is what counts as a duplicate.
  Enter((std::string(100, 'a') + "more").c_str());
  EXPECT_EQ(draft.PendingCount, 3);
}

TEST_F(SettingsDialogTest, ANameIsListedAsTheSettingsFileGivesItBack) {
  Open({"pca"});
  const struct {
    const char* typed;
    const char* listed;  // null: taken as an empty entry, the field left as it is
  } cases[] = {
      {"  pcb", "pcb"},          {"pcc \t", "pcc"},          {" pc d ", "pc d"},
      {"\"pce\"", "pce"},        {"'pcf'", "pcf"},          {"\" 'pcg' \"", "pcg"},
      {"\"pch'", "\"pch'"},      {"pc\"i\"", "pc\"i\""},    {"\"pcj", "\"pcj"},
      {"\x82\xa0 ", "\x82\xa0"}, {"   ", nullptr},         {"\"\"", nullptr},
      {" ' ' ", nullptr},        {" pca ", "pca"},  // then equal to a listed name: dropped
  };
  int count = 1;
  for (const auto& c : cases) {
    draft.EntryDirty = 1;
    const ListUpdate update = CommitEntryText(draft, c.typed);
    ApplyListUpdate(draft, update);
    EXPECT_EQ(update.clearField, c.listed != nullptr) << c.typed;
    EXPECT_EQ(draft.EntryDirty, 0);
    if (c.listed == nullptr || strcmp(c.listed, "pca") == 0) continue;
    ++count;
    ASSERT_EQ(draft.PendingCount, count) << c.typed;
    EXPECT_STREQ(draft.PendingNames[count - 1], c.listed) << c.typed;
  }
  EXPECT_EQ(draft.PendingCount, 11);

  // A blank where a long entry is cut does not stay at the end either.
  std::string cut = std::string(99, 'x') + " y";
  Enter(cut.c_str());
  EXPECT_EQ(std::string(draft.PendingNames[11]), std::string(99, 'x'));
}

TEST_F(SettingsDialogTest, WhatTheListShowsIsWhatTheFileGivesBackAfterARestart) {
  // Seventeen names, some typed with blanks and quotes the file would drop.
  Open({});
  const char* typed[] = {"pc1",  " pc2", "pc3 ", "\"pc4\"", "'pc5'", "  ",   "pc6",
                         "pc7",  "\"\"",  "pc8",  " \"pc9\" ", "pc10", "pc11", "pc12",
                         "pc13", "pc14", "pc15", "'pc16\"", "pc17"};
  for (const char* text : typed) Enter(text);
  ASSERT_EQ(draft.PendingCount, 17);
  const Lines shown = fakeListBox.lines;
  ASSERT_TRUE(PendingDiffersFromLive(draft));
  ApplyDraft(draft);
  SaveSettings(false);

  ResetSettings();
  LoadSettings();
  TakeLiveSettings(draft);
  fakeListBox = FakeListBox();
  ApplyListUpdate(draft, FillList(draft));
  EXPECT_EQ(draft.PendingCount, 17);
  EXPECT_EQ(fakeListBox.lines, shown);
}

TEST_F(SettingsDialogTest, EditsLeaveTheLiveCountAloneUntilAChangeIsApplied) {
  // A connection made while the dialog is open finds its entries by remoteCount.
  Open({"A", "B", "C"});
  ApplyListUpdate(draft, DeleteLine(draft, 2));
  ApplyListUpdate(draft, DeleteLine(draft, 0));
  Enter("D");
  Enter("E");
  Enter("F");
  EXPECT_EQ(draft.PendingCount, 4);
  EXPECT_EQ(remoteCount, 3);
  ASSERT_TRUE(PendingDiffersFromLive(draft));
  ApplyDraft(draft);
  EXPECT_EQ(remoteCount, 4);  // the names SaveSettings writes
  SaveSettings(false);
  Lines ips;
  for (const auto& key : fakeProfile.keys)
    if (key.first.rfind("ip", 0) == 0) ips.push_back(key.first + "=" + key.second);
  EXPECT_EQ(ips, (Lines{"ip1=B", "ip2=D", "ip3=E", "ip4=F"}));
  EXPECT_EQ(remoteName[4][0], '\0');
}

TEST_F(SettingsDialogTest, OnlyTheFirstTwentyRegisteredNamesAreEdited) {
  for (int i = 1; i <= 25; ++i) AddRemoteName(("N" + std::to_string(i)).c_str());
  remoteCount = 20;  // as start-up cuts it
  TakeLiveSettings(draft);
  ApplyListUpdate(draft, FillList(draft));
  EXPECT_EQ(draft.PendingCount, 20);
  EXPECT_EQ(fakeListBox.lines.size(), 20u);
  EXPECT_EQ(fakeListBox.lines.back(), "20. N20");
  EXPECT_EQ(draft.PendingNames[20][0], '\0');
  EXPECT_FALSE(PendingDiffersFromLive(draft));
}

TEST_F(SettingsDialogTest, TickingAndUntickingIsNoChangeAndEachValueCounts) {
  Open({"A"});
  const int options[] = {IDC_SET_SOUND,         IDC_SET_START_OFF,  IDC_SET_CTRL,
                         IDC_SET_SHIFT,         IDC_SET_ALT,        IDC_SET_LEFT_CLICK,
                         IDC_SET_START_CHECK,   IDC_SET_MULTI_DISPLAY};
  for (int id : options) {
    bool wasOn = id == IDC_SET_SOUND;  // Select 0x2C has the sound bit
    ASSERT_TRUE(ApplyOptionClick(draft, id, !wasOn));
    EXPECT_TRUE(PendingDiffersFromLive(draft)) << id;
    ApplyOptionClick(draft, id, wasOn);
    EXPECT_FALSE(PendingDiffersFromLive(draft)) << id;
  }
  EXPECT_EQ(draft.ListChanged, 0);
  draft.PendingSettings.hotkey = 157;
  EXPECT_TRUE(PendingDiffersFromLive(draft));
  EXPECT_EQ(draft.ListChanged, 0);
  EXPECT_FALSE(ApplyOptionClick(draft, IDC_SET_LIST, true));
  EXPECT_FALSE(ApplyOptionClick(draft, 1, true));
}

TEST_F(SettingsDialogTest, OptionClicksChangeTheirBitsOnly) {
  const struct {
    int id;
    bool checked;
    uint8_t select, etc0;
  } cases[] = {
      {IDC_SET_MIRROR_BOTH, true, 0x5D, 0x00},     {IDC_SET_MIRROR_BOTH, false, 0x51, 0x00},
      {IDC_SET_MIRROR_KEYBOARD, true, 0x55, 0x00}, {IDC_SET_MIRROR_MOUSE, true, 0x59, 0x00},
      {IDC_SET_MIRROR_MOUSE, false, 0x51, 0x00},   {IDC_SET_SOUND, true, 0x71, 0x00},
      {IDC_SET_START_OFF, true, 0xD1, 0x00},       {IDC_SET_CTRL, true, 0x51, 0x01},
      {IDC_SET_SHIFT, true, 0x51, 0x02},           {IDC_SET_ALT, true, 0x51, 0x04},
  };
  for (const auto& c : cases) {
    draft.PendingSettings.select = 0x51;  // bits 0, 4 and 6 must pass through
    draft.PendingSettings.etc0 = 0;
    ApplyOptionClick(draft, c.id, c.checked);
    EXPECT_EQ(draft.PendingSettings.select, c.select) << c.id;
    EXPECT_EQ(draft.PendingSettings.etc0, c.etc0) << c.id;
  }
  draft.PendingSettings.select = 0x00;
  ApplyOptionClick(draft, IDC_SET_MIRROR_KEYBOARD, true);
  ApplyOptionClick(draft, IDC_SET_MIRROR_BOTH, true);
  EXPECT_EQ(draft.PendingSettings.select, 0x0C);
  ApplyOptionClick(draft, IDC_SET_LEFT_CLICK, true);
  ApplyOptionClick(draft, IDC_SET_START_CHECK, true);
  ApplyOptionClick(draft, IDC_SET_MULTI_DISPLAY, true);
  EXPECT_EQ(draft.PendingSettings.leftClickOnOff + draft.PendingSettings.startReChk + draft.PendingSettings.multiDisplay, 3);
}

TEST_F(SettingsDialogTest, RadioButtonFollowsTheMirrorBits) {
  EXPECT_EQ(MirrorRadioFor(0x0C), IDC_SET_MIRROR_BOTH);
  EXPECT_EQ(MirrorRadioFor(0xFF), IDC_SET_MIRROR_BOTH);
  EXPECT_EQ(MirrorRadioFor(0x04), IDC_SET_MIRROR_KEYBOARD);
  EXPECT_EQ(MirrorRadioFor(0x08), IDC_SET_MIRROR_MOUSE);
  EXPECT_EQ(MirrorRadioFor(0xF3), 0);
}

TEST_F(SettingsDialogTest, ApplyCopiesThePendingValuesWithTheMultiDisplayBit) {
  Open({});
  HookSettings[HOOK_BYTE_MODIFIERS] = HOTKEY_SHIFT | HOOK_MULTI_DISPLAY;
  MultiDisplay = 1;
  TakeLiveSettings(draft);
  draft.PendingSettings.multiDisplay = 0;  // unticked: bit 3 goes although pending etc0 had it
  draft.PendingSettings.hotkey = 41;
  draft.PendingSettings.select = 0x84;
  draft.PendingSettings.leftClickOnOff = 1;
  draft.PendingSettings.startReChk = 1;
  ASSERT_TRUE(PendingDiffersFromLive(draft));
  EXPECT_EQ(draft.SettingsApplied, 0);  // the comparison alone applies nothing
  ApplyDraft(draft);
  EXPECT_EQ(draft.SettingsApplied, 1);
  const uint8_t expected[5] = {41, 0x84, 0, 16, HOTKEY_SHIFT};
  EXPECT_EQ(0, memcmp(HookSettings, expected, 5));
  EXPECT_EQ(MultiDisplay, 0);
  EXPECT_EQ(LeftClickOnOff, 1);
  EXPECT_EQ(StartReChk, 1);

  TakeLiveSettings(draft);
  draft.PendingSettings.multiDisplay = 1;
  draft.PendingSettings.etc0 = HOTKEY_CTRL | HOTKEY_ALT;
  ApplyDraft(draft);
  EXPECT_EQ(HookSettings[HOOK_BYTE_MODIFIERS], HOTKEY_CTRL | HOTKEY_ALT | HOOK_MULTI_DISPLAY);
  EXPECT_EQ(MultiDisplay, 1);
}

TEST_F(SettingsDialogTest, OpeningStartsFromAnEmptyWorkingCopy) {
  draft.EntryDirty = 1;
  draft.EntryTarget = 3;
  draft.ListChanged = 1;
  draft.SettingsApplied = 1;
  strcpy(draft.PendingNames[20], "stale");  // beyond the names taken from the live list
  TakeLiveSettings(draft);
  EXPECT_EQ(draft.SettingsApplied, 0);
  EXPECT_EQ(draft.EntryDirty, 0);
  EXPECT_EQ(draft.EntryTarget, NO_ENTRY_TARGET);
  EXPECT_EQ(draft.ListChanged, 0);
  EXPECT_EQ(draft.PendingNames[20][0], '\0');
}

TEST(HotkeyText, KeyCodesAndTheirDisplay) {
  BuildKeyNameTable();
  const struct {
    uint32_t lParam;
    uint8_t code;
  } keys[] = {
      {0x00580001, 88},   // F12
      {0x011D0001, 157},  // right Ctrl: extended
      {0x001D0001, 29},   // left Ctrl
      {0x01C80001, 72},   // an extended code above 127 wraps modulo 256
      {0xC0450001, 69},   // released and repeated bits do not count
  };
  for (const auto& k : keys) EXPECT_EQ(KeyCodeFromKeyMessage(k.lParam), k.code) << k.lParam;

  char text[HOTKEY_TEXT_BYTES];
  FormatHotkeyText(88, text, sizeof text);
  EXPECT_EQ(std::string(text), "ホットキー：【F12】" + std::string(13, ' '));
  FormatHotkeyText(84, text, sizeof text);
  EXPECT_EQ(std::string(text), "ホットキー：" + std::string(20, ' '));
  FormatHotkeyText(41, text, 8);  // a short buffer stays terminated
  EXPECT_EQ(strlen(text), 7u);
}

TEST(SettingsLayout, ScaledFromNinetySixDpiWithTruncation) {
  const LayoutBox* list = nullptr;
  for (int i = 0; i < settingsLayoutCount; ++i)
    if (settingsLayout[i].id == IDC_SET_LIST) list = &settingsLayout[i];
  ASSERT_NE(list, nullptr);

  LayoutBox dialog = ScaledBox(settingsDialogBox, DpiScale{1.5, 1.5});
  EXPECT_EQ(dialog.width, 795);
  EXPECT_EQ(dialog.height, 630);
  LayoutBox scaled = ScaledBox(*list, DpiScale{1.5, 1.5});
  EXPECT_EQ(scaled.x, 37);
  EXPECT_EQ(scaled.y, 240);
  EXPECT_EQ(scaled.width, 270);
  EXPECT_EQ(scaled.height, 150);

  // Each axis has its own factor; 25 * 1.25 = 31.25 gives 31.
  scaled = ScaledBox(*list, DpiScale{1.25, 1.0});
  EXPECT_EQ(scaled.x, 31);
  EXPECT_EQ(scaled.y, 160);
  EXPECT_EQ(scaled.width, 225);
  EXPECT_EQ(scaled.height, 100);

  // Every control of the page is placed once, the tab control and buttons last.
  EXPECT_EQ(settingsLayoutCount, 27);
  EXPECT_EQ(settingsLayout[settingsLayoutCount - 3].id, IDC_SET_TAB);
}

}  // namespace
