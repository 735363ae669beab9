// The items of the tray menu, rebuilt on every click.
#include "remote_tray_menu.h"

#include "command_ids.h"

int TrayMenuItems(bool inputPortOpen, bool listeningOff, TrayMenuItem* items) {
  int count = 0;
  items[count++] = {IDM_EXIT, "VelkanRの終了(&X)"};
  items[count++] = {IDM_CANCEL, "キャンセル(&C)"};
  if (!inputPortOpen) {
    items[count++] = {IDM_SEPARATOR, nullptr};
    items[count++] = {IDM_TOGGLE, listeningOff ? "接続ＯＮ(&N)" : "接続ＯＦＦ(&F)"};
  }
  return count;
}
