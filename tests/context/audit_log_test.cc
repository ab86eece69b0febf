/*
 * Checks the text an audit log puts into its file, byte for byte, against a clock and date format
 * that stand still, and on a file system that can be made to run full or refuse new files. A
 * line's text passes through the log, gets the moment from the clock as the format writes it, and
 * lands in the file that the tests read back whole. Lines can also be held in memory first, then
 * released or dropped. A failed open or write stays with the log, so the order of calls within a
 * test matters. One test looks instead at the host's own date format.
 */
#include "context/audit_log.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "run/faulty_file_system.h"
#include "testing/run_fixture.h"
#include "testing/temp_dir.h"

namespace cimport::context {
namespace {

using cimport::testing::FaultyFileSystem;
using cimport::testing::FixedClock;
using cimport::testing::FixedFormat;
using cimport::testing::ReadFile;
using cimport::testing::TempDir;

constexpr char kStamp[] = "07/03/2026 14:05:09";  // the fixed clock as the fixed format writes it
constexpr char kEnd[] = "\r\n\r\n";

class AuditLogTest : public ::testing::Test {
 protected:
  std::string Content() const { return ReadFile(path); }

  TempDir dir;
  // Members are built in this order: the path needs the folder before it, and the log needs the
  // file system, clock and format. Tests change the clock and file system afterwards and the log
  // sees it.
  std::string path = dir.File("Import.Aud");
  FaultyFileSystem fs;
  FixedClock clock;
  FixedFormat format;
  AuditLog log{fs, clock, format};
};

TEST_F(AuditLogTest, OpenWritesTheFirstLineAndReplacesAnEarlierFile) {
  // The earlier file is longer than the new first line, so leftovers would show if it were
  // overwritten without being cut.
  cimport::testing::WriteFile(path, std::string(500, 'x') + "an earlier run's lines");
  ASSERT_TRUE(log.Open(path).ok());
  EXPECT_TRUE(log.is_open());
  EXPECT_EQ(Content(), std::string("Audit File Opened") + kStamp + kEnd);
}

TEST_F(AuditLogTest, EachLineIsItsTextTheMomentOfWritingAndTwoLineEnds) {
  ASSERT_TRUE(log.Open(path).ok());
  struct Case {
    const char* text;
    LocalDateTime when;
    std::string written;
  };
  // Nothing separates text and moment: a blank between them belongs to the text, and at midnight
  // the date stands alone.
  const std::vector<Case> cases = {
      {"Docindx Function entered ",
       {2026, 3, 7, 14, 5, 9},
       std::string("Docindx Function entered ") + kStamp},
      {"Account Updated", {2026, 3, 7, 14, 5, 9}, std::string("Account Updated") + kStamp},
      {"Status Function entered ", {2026, 12, 31, 23, 59, 59}, "Status Function entered 31/12/2026 23:59:59"},
      {"NewAccount Function Exit", {2026, 4, 1, 0, 0, 0}, "NewAccount Function Exit01/04/2026"},
  };
  std::string expected = Content();
  for (const Case& c : cases) {
    clock.now = c.when;
    ASSERT_TRUE(log.Write(c.text).ok());
    expected += c.written + kEnd;
  }
  EXPECT_EQ(Content(), expected);
}

TEST(HostDateTimeFormatTest, MidnightCarriesTheDateAlone) {
  DateTimeFormat& host = *HostDateTimeFormat();
  const std::string midnight = host.General({2026, 3, 7, 0, 0, 0});
  const std::string afternoon = host.General({2026, 3, 7, 14, 5, 9});
  ASSERT_FALSE(midnight.empty());
  // The year 2026 has no double zero, so one found here could come only from a time.
  EXPECT_EQ(midnight.find("00"), std::string::npos) << midnight;
  // The same date, one blank, then the time with its minutes and seconds.
  ASSERT_GT(afternoon.size(), midnight.size() + 1);
  EXPECT_EQ(afternoon.substr(0, midnight.size() + 1), midnight + " ");
  // The search starts behind the date, so its digits cannot pass for the minutes or seconds.
  EXPECT_NE(afternoon.find("05", midnight.size()), std::string::npos) << afternoon;
  EXPECT_NE(afternoon.find("09", midnight.size()), std::string::npos) << afternoon;
  EXPECT_NE(afternoon.back(), ' ') << "nothing follows the time";
}

TEST_F(AuditLogTest, TheSecondTextStartsAtTheNextPrintZone) {
  ASSERT_TRUE(log.Open(path).ok());
  // Every first text the system writes in this form is 44 to 48 characters long.
  for (std::size_t length = 44; length <= 48; ++length) {
    SCOPED_TRACE(length);
    // The file grows with each round, so the line is cut out from the size before it.
    const std::size_t before = Content().size();
    ASSERT_TRUE(log.WriteTwo(std::string(length, 'T'), "+ - No Records").ok());
    const std::string line = Content().substr(before);
    EXPECT_EQ(line,
              std::string(length, 'T') + std::string(56 - length, ' ') + "+ - No Records" + kStamp + kEnd);
  }
  // Zones are 14 columns wide: 43 characters go on at 56, 57 at 70, and an empty text still skips
  // a whole zone to 14.
  struct Zone {
    std::size_t length, next;
  };
  for (Zone z : {Zone{0, 14}, Zone{1, 14}, Zone{13, 14}, Zone{15, 28}, Zone{30, 42}, Zone{43, 56},
                 Zone{55, 56}, Zone{57, 70}}) {
    EXPECT_EQ(NextPrintZone(z.length), z.next) << z.length;
  }
}

TEST_F(AuditLogTest, HeldLinesReachTheFileOnlyWhenReleasedWithTheMomentTheyWereHeld) {
  ASSERT_TRUE(log.Open(path).ok());
  const std::string opened = Content();

  log.Hold("cProduct: P1 Transfered");
  clock.now.second = 30;
  log.Hold("cProduct: P2 Transfered");
  EXPECT_TRUE(log.has_held());
  EXPECT_EQ(Content(), opened);
  clock.now.second = 59;
  ASSERT_TRUE(log.ReleaseHeld().ok());
  EXPECT_FALSE(log.has_held());
  const std::string released = opened + "cProduct: P1 Transfered" + kStamp + kEnd +
                               "cProduct: P2 Transfered07/03/2026 14:05:30" + kEnd;
  EXPECT_EQ(Content(), released);

  // Neither a dropped line nor one still held at the close reaches the file.
  log.Hold("cProduct: P3 Transfered");
  log.DropHeld();
  EXPECT_FALSE(log.has_held());
  ASSERT_TRUE(log.Write("MasterFileRecord Function Complete and Exit").ok());
  log.Hold("cProduct: P4 Transfered");
  ASSERT_TRUE(log.Close().ok());
  EXPECT_EQ(Content(), released + "MasterFileRecord Function Complete and Exit07/03/2026 14:05:59" + kEnd);
}

TEST_F(AuditLogTest, AFailedWriteLeavesTheLogFailedForEveryLaterCall) {
  // Room for the first line and for a short line, not for a long one.
  fs.bytes_left = std::string("Audit File Opened").size() + 23 + 30;
  ASSERT_TRUE(log.Open(path).ok());
  const std::string opened = Content();

  Status first = log.Write(std::string(40, 'L'));
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(log.failure().message(), first.message());
  EXPECT_NE(first.message().find(path), std::string::npos) << "names the file: " << first.message();

  // A short line would still fit on the disk; the log refuses it all the same.
  struct Later {
    const char* what;
    std::function<Status()> call;
  };
  const std::vector<Later> later = {
      {"Write", [&] { return log.Write("x"); }},
      {"WriteTwo", [&] { return log.WriteTwo("x", "y"); }},
      {"ReleaseHeld",
       [&] {
         // Hold returns no status, so the earlier failure comes out at the release.
         log.Hold("x");
         return log.ReleaseHeld();
       }},
  };
  for (const Later& l : later) {
    Status s = l.call();
    EXPECT_FALSE(s.ok()) << l.what;
    EXPECT_EQ(s.message(), first.message()) << l.what;
  }
  EXPECT_EQ(log.failure().message(), first.message());
  EXPECT_EQ(Content(), opened);
}

TEST_F(AuditLogTest, AFileThatCannotBeCreatedFailsTheOpen) {
  fs.refuse_new_files = true;
  EXPECT_FALSE(log.Open(path).ok());
  EXPECT_FALSE(log.is_open());
  EXPECT_FALSE(log.failure().ok());
  EXPECT_FALSE(log.Write("x").ok());
  EXPECT_FALSE(fs.IsOrdinaryFile(path));
}

}  // namespace
}  // namespace cimport::context
