// The items of Velkan's tray menu, rebuilt on every right click.
#include "local_tray_menu.h"

#include "command_ids.h"

int LocalTrayMenuItems(bool isConnected, bool settingsOpen, bool featureOff, TrayMenuItem* items) {
  int count = 0;
  if (!isConnected) {
    items[count++] = {IDM_EXIT, "Velkanの終了(&X)"};
    items[count++] = {IDM_CANCEL, "キャンセル"};
    items[count++] = {IDM_SEPARATOR, nullptr};
    // A check while the dialog edits the list would test names about to change.
    if (!settingsOpen) items[count++] = {IDM_RECHECK, "リモートＰＣ起動チェック(&C)"};
    items[count++] = {IDM_TOGGLE, featureOff ? "接続ＯＮ(&N)" : "接続ＯＦＦ(&F)"};
    items[count++] = {IDM_SETTINGS, "設　　定(&S)"};
  }
  items[count++] = {IDM_STATUS, "リモートＰＣ起動状況(&L)"};
  return count;
}
