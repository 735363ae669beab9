// The lines of the status list.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "link_seal.h"
#include "rejoin_schedule.h"
#include "remote_table.h"
#include "status_lines.h"

namespace {

class StatusLines : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearRemoteNames();
    ResetRemoteRuntime();
    RejoinEndAll();
  }
  static std::string Line(int k) {
    char line[STATUS_LINE_BYTES];
    FormatStatusLine(k, line, sizeof line);
    return line;
  }
};

TEST_F(StatusLines, OneEntryPerLineWithNameAndMark) {
  struct Case {
    const char* name;
    uint8_t reachable;
    const char* line;
  } cases[] = {
      {"PC-A", REACHABLE, "  1:PC-A                     :【○】"},
      {"PC-A", NOT_REACHABLE, "  1:PC-A                     :【×】"},
      {"PC-A", RECHECKING, "  1:PC-A                     :【○】"},
      // padding counts bytes: a double-byte character takes two
      {"ＰＣ１", REACHABLE, "  1:ＰＣ１                   :【○】"},
      // a name over 25 bytes is not cut
      {"A-VERY-LONG-COMPUTER-NAME-01", NOT_REACHABLE, "  1:A-VERY-LONG-COMPUTER-NAME-01:【×】"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ClearRemoteNames();
    AddRemoteName(c.name);
    reachable[0] = c.reachable;
    EXPECT_EQ(StatusLineCount(), 1);
    EXPECT_EQ(Line(0), c.line);
  }
}

TEST_F(StatusLines, DuringAConnectionEachPcShowsWhetherItIsInComingBackOrRefused) {
  for (const char* name : {"PC-A", "PC-B", "PC-C", "PC-D", "PC-E"}) AddRemoteName(name);
  for (int i = 0; i < 5; ++i) reachable[i] = REACHABLE;
  EXPECT_EQ(Line(0), "  1:PC-A                     :【○】") << "not connected: the marks alone";
  SealedDirection keys = {};
  ASSERT_TRUE(StartLinkSeal(0, keys));
  udpSocket[0] = 11;
  udpSocket[4] = 15;
  RejoinBegin(1, 0);
  RejoinBegin(2, 0);
  ASSERT_TRUE(RejoinDue(2, 1000));
  RejoinRefused(2);
  EXPECT_EQ(Line(0), "  1:PC-A                     :【○】接続中");
  EXPECT_EQ(Line(1), "  2:PC-B                     :【○】再接続中");
  EXPECT_EQ(Line(2), "  3:PC-C                     :【○】拒否");
  EXPECT_EQ(Line(3), "  4:PC-D                     :【○】") << "never in this connection";
  EXPECT_EQ(Line(4), "  5:PC-E                     :【○】接続中（暗号化なし）") << "in, not protected";
  EndLinkSeal(0);
}

TEST_F(StatusLines, TwentyEntriesFillOneColumn) {
  for (int i = 0; i < 25; ++i) AddRemoteName(("PC" + std::to_string(i + 1)).c_str());
  ResetRemoteRuntime();
  reachable[19] = REACHABLE;
  ASSERT_EQ(StatusLineCount(), 20);
  EXPECT_EQ(Line(0), "  1:PC1                      :【×】");
  EXPECT_EQ(Line(19), " 20:PC20                     :【○】");
  EXPECT_EQ(Line(20), "");
}

TEST_F(StatusLines, EntriesBeyondFortyFormFurtherColumns) {
  for (int i = 0; i < 100; ++i) AddRemoteName(("N" + std::to_string(i + 1)).c_str());
  reachable[40] = REACHABLE;
  ASSERT_EQ(remoteCount, 100);
  ASSERT_EQ(StatusLineCount(), 40);
  const std::string gap(10, ' ');
  EXPECT_EQ(Line(0), "  1:N1                       :【×】" + gap + " 41:N41                      :【○】" + gap +
                         " 81:N81                      :【×】");
  EXPECT_EQ(Line(19), " 20:N20                      :【×】" + gap + " 60:N60                      :【×】" + gap +
                          "100:N100                     :【×】");
  EXPECT_EQ(Line(20), " 21:N21                      :【×】" + gap + " 61:N61                      :【×】");
}

TEST_F(StatusLines, ALineNeverOutgrowsItsBuffer) {
  for (int i = 0; i < 100; ++i) AddRemoteName(std::string(100, static_cast<char>('a' + i % 26)).c_str());
  const std::string line = Line(0);
  EXPECT_EQ(line.size(), STATUS_LINE_BYTES - 1);
  EXPECT_EQ(line.compare(0, 4, "  1:"), 0);

  char small[8];
  FormatStatusLine(0, small, sizeof small);
  EXPECT_STREQ(small, "  1:aaa");
}

TEST_F(StatusLines, ACutLineEndsOnAWholeCharacter) {
  // Names of 50 double-byte characters: the third column does not fit, and
  // its cut falls between two characters, never after a lead byte.
  std::string name;
  for (int i = 0; i < 50; ++i) name += "漢";
  for (int i = 0; i < 100; ++i) AddRemoteName(name.c_str());
  const std::string line = Line(0);
  EXPECT_EQ(line.size(), STATUS_LINE_BYTES - 2);
  EXPECT_EQ(line.substr(line.size() - 12), " 81:漢漢漢漢");
}

}  // namespace
