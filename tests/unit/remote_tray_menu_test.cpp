// The tray menu's items for each state.
#include <gtest/gtest.h>
#include <string.h>

#include "command_ids.h"
#include "remote_tray_menu.h"

namespace {

TEST(TrayMenu, FourItemsWithoutConnection) {
  TrayMenuItem items[TRAY_MENU_MAX];
  ASSERT_EQ(TrayMenuItems(false, false, items), 4);
  EXPECT_EQ(items[0].id, IDM_EXIT);
  EXPECT_STREQ(items[0].text, "VelkanRの終了(&X)");
  EXPECT_EQ(items[1].id, IDM_CANCEL);
  EXPECT_STREQ(items[1].text, "キャンセル(&C)");
  EXPECT_EQ(items[2].id, 900u);
  EXPECT_EQ(items[2].text, nullptr);
  EXPECT_EQ(items[3].id, 40013u);
  EXPECT_STREQ(items[3].text, "接続ＯＦＦ(&F)");

  ASSERT_EQ(TrayMenuItems(false, true, items), 4);
  EXPECT_EQ(items[3].id, IDM_TOGGLE);
  EXPECT_STREQ(items[3].text, "接続ＯＮ(&N)");
}

TEST(TrayMenu, OnlyExitAndCancelWhileConnected) {
  for (bool off : {false, true}) {
    TrayMenuItem items[TRAY_MENU_MAX];
    ASSERT_EQ(TrayMenuItems(true, off, items), 2);
    EXPECT_EQ(items[0].id, 40001u);
    EXPECT_EQ(items[1].id, 40002u);
  }
}

}  // namespace
