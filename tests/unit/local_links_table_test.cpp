// The remote PC table: filling from the settings, the run-time reset, the
// recount after the settings dialog and the socket look-ups.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "remote_table.h"

namespace {

class RemoteTable : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearRemoteNames();
    ResetRemoteRuntime();
  }
};

TEST_F(RemoteTable, SettingsGapsCloseUp) {
  // ip1, ip3 and ip7 set, the other keys empty, read in key order.
  for (int key = 1; key <= 100; ++key) {
    std::string value = key == 1 ? "PC-1" : key == 3 ? "PC-3" : key == 7 ? "PC-7" : "";
    AddRemoteName(value.c_str());
  }
  EXPECT_EQ(remoteCount, 3);
  EXPECT_STREQ(remoteName[0], "PC-1");
  EXPECT_STREQ(remoteName[1], "PC-3");
  EXPECT_STREQ(remoteName[2], "PC-7");
  EXPECT_STREQ(remoteName[3], "");
}

TEST_F(RemoteTable, RuntimeResetCutsToTwentyAndClearsEverySlot) {
  for (int i = 0; i < 25; ++i) AddRemoteName(("PC" + std::to_string(i)).c_str());
  ASSERT_EQ(remoteCount, 25);
  for (int i = 0; i < TABLE_SLOTS; ++i) {
    tcpSocket[i] = 7;
    udpSocket[i] = 8;
    reachable[i] = REACHABLE;
    checking[i].store(1);
    checkThread[i] = &remoteCount;
  }
  reachableCount = 9;
  maxRemotes = 0;

  ResetRemoteRuntime();

  EXPECT_EQ(maxRemotes, 20);
  EXPECT_EQ(remoteCount, 20);
  EXPECT_EQ(reachableCount, 0);
  EXPECT_STREQ(remoteName[24], "PC24");  // kept, but never live
  for (int i = 0; i < TABLE_SLOTS; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(tcpSocket[i], NO_SOCKET);
    EXPECT_EQ(udpSocket[i], NO_SOCKET);
    EXPECT_EQ(reachable[i], NOT_REACHABLE);
    EXPECT_EQ(checking[i].load(), 0);
    EXPECT_EQ(checkThread[i], nullptr);
  }
}

TEST_F(RemoteTable, NamesBeyondTheSlotsAreIgnored) {
  for (int i = 0; i < TABLE_SLOTS + 5; ++i) AddRemoteName("X");
  EXPECT_EQ(remoteCount, TABLE_SLOTS);
}

struct LongName {
  const char* what;
  std::string name;
  size_t kept;
};

class LongNames : public RemoteTable, public ::testing::WithParamInterface<LongName> {};

TEST_P(LongNames, StayInTheirSlotAndEndOnACharacter) {
  const LongName& c = GetParam();
  AddRemoteName(c.name.c_str());
  AddRemoteName("NEXT");
  EXPECT_EQ(strlen(remoteName[0]), c.kept);
  EXPECT_EQ(memcmp(remoteName[0], c.name.data(), c.kept), 0);
  EXPECT_STREQ(remoteName[1], "NEXT");
}

// "あ" is the double-byte 82 A0 in code page 932.
INSTANTIATE_TEST_SUITE_P(
    RemoteTable, LongNames,
    ::testing::Values(LongName{"exactly 100 bytes", std::string(100, 'a'), 100},
                      LongName{"150 single bytes", std::string(150, 'b'), 100},
                      LongName{"double-byte over byte 100", std::string(99, 'c') + "あ" + "dd", 99},
                      LongName{"double-byte ends at byte 100", std::string(98, 'e') + "あ" + "ff", 100},
                      LongName{"all double-byte", [] {
                                 std::string s;
                                 for (int i = 0; i < 60; ++i) s += "あ";
                                 return s;
                               }(),
                               100}),
    [](const ::testing::TestParamInfo<LongName>& info) {
      std::string name = info.param.what;
      for (char& ch : name) {
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST_F(RemoteTable, RecountTakesTheLeadingNamesAndClearsTheirSockets) {
  strcpy(remoteName[0], "A");
  strcpy(remoteName[1], "B");
  strcpy(remoteName[3], "D");  // after a gap: not live
  for (int i = 0; i < 4; ++i) tcpSocket[i] = udpSocket[i] = 40 + i;
  RecountRemotes();
  EXPECT_EQ(remoteCount, 2);
  EXPECT_EQ(tcpSocket[0], NO_SOCKET);
  EXPECT_EQ(udpSocket[1], NO_SOCKET);

  for (int i = 0; i < 25; ++i) strcpy(remoteName[i], "PC");
  RecountRemotes();
  EXPECT_EQ(remoteCount, 20);
}

TEST_F(RemoteTable, TheSocketLookUpFindsOnlyLiveEntries) {
  for (const char* name : {"A", "B", "C"}) AddRemoteName(name);
  tcpSocket[1] = 100;
  tcpSocket[2] = 100;  // the first holder wins
  udpSocket[0] = 300;  // a UDP socket is not a TCP one
  tcpSocket[5] = 300;  // not a live entry

  EXPECT_EQ(FindByTcpSocket(100), 1);
  for (Socket unknown : {Socket{300}, Socket{999}}) EXPECT_EQ(FindByTcpSocket(unknown), -1);
}

}  // namespace
