// Velkan's tray menu: its items and their order in each state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "local_tray_menu.h"

namespace {

std::vector<std::string> Menu(bool isConnected, bool settingsOpen, bool featureOff) {
  TrayMenuItem items[LOCAL_TRAY_MENU_MAX];
  int count = LocalTrayMenuItems(isConnected, settingsOpen, featureOff, items);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    out.push_back(std::to_string(items[i].id) + " " + (items[i].text ? items[i].text : "-"));
  }
  return out;
}

TEST(LocalTrayMenu, ItemsInEachState) {
  const std::string exitItem = "40001 Velkanの終了(&X)", cancel = "40002 キャンセル", sep = "900 -",
                    check = "40014 リモートＰＣ起動チェック(&C)", off = "40013 接続ＯＦＦ(&F)",
                    on = "40013 接続ＯＮ(&N)", settings = "40006 設　　定(&S)",
                    status = "147 リモートＰＣ起動状況(&L)";
  struct Case {
    bool isConnected, settingsOpen, featureOff;
    std::vector<std::string> items;
  } cases[] = {
      {false, false, false, {exitItem, cancel, sep, check, off, settings, status}},
      {false, false, true, {exitItem, cancel, sep, check, on, settings, status}},
      {false, true, false, {exitItem, cancel, sep, off, settings, status}},
      {false, true, true, {exitItem, cancel, sep, on, settings, status}},
      {true, false, false, {status}},
      {true, true, true, {status}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Menu(c.isConnected, c.settingsOpen, c.featureOff), c.items)
        << c.isConnected << c.settingsOpen << c.featureOff;
  }
}

}  // namespace
