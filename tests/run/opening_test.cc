// Opening the two databases as every platform does it; what only one platform can put in the way is in
// opening_<platform>_test.cc.
#include "run/opening.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "db/engine.h"
#include "run/opening_test_util.h"
#include "testing/forwarding_database.h"
#include "testing/temp_dir.h"

namespace cimport::run::opening_test {
namespace {

using ::testing::HasSubstr;

// Wraps an open database and records, when it is closed (or dropped without being closed), its role and
// whether `probe` then held.
class LoggingDatabase final : public cimport::testing::ForwardingDatabase {
 public:
  // `log` is borrowed and must outlive the wrapper, since both Close() and the destructor append
  // to it. `probe` is copied, but whatever it captured by reference must live as long.
  LoggingDatabase(std::unique_ptr<Database> inner, std::string role, std::vector<std::string>* log,
                  std::function<bool()> probe)
      : ForwardingDatabase(std::move(inner)), role_(std::move(role)), log_(log), probe_(std::move(probe)) {}
  // Tells an explicit Close() from mere destruction: a database let go without one leaves a
  // "dropped open" entry, which breaks a test's exact comparison of the log.
  ~LoggingDatabase() override {
    if (!closed_) log_->push_back(role_ + " dropped open");
  }

  Status Close() override {
    // The probe runs before the wrapped database is closed, so the entry tells how things stood
    // when closing began. A repeated Close() is passed on but logged once.
    if (!closed_)
      log_->push_back(role_ + " closed" + (probe_() ? " after the backup" : " before the backup"));
    // Set before the call is forwarded, so a close that fails still counts as a close and the
    // destructor adds no second entry.
    closed_ = true;
    return ForwardingDatabase::Close();
  }

 private:
  std::string role_;
  // Not owned; the wrappers of both databases share one log, and so its order is the order of
  // closing across the pair.
  std::vector<std::string>* log_;
  std::function<bool()> probe_;
  bool closed_ = false;
};

// Wraps an open database, says that a run cannot write to it when `cannot_write` is not empty (as a database
// reached through a driver that only reads does), and records its closing in `log`.
class UnwritableDatabase final : public cimport::testing::ForwardingDatabase {
 public:
  UnwritableDatabase(std::unique_ptr<Database> inner, std::string cannot_write, std::vector<std::string>* log)
      : ForwardingDatabase(std::move(inner)), cannot_write_(std::move(cannot_write)), log_(log) {}

  // An empty reason answers OK without asking the wrapped database. Otherwise the reason travels
  // as the text of a kNotSupported status, the code and words the refusal test looks for.
  Status CanWrite() const override {
    return cannot_write_.empty() ? Status::OK() : Status::NotSupported(cannot_write_);
  }
  Status Close() override {
    // The path tells the two databases apart in the log, as no role is handed to this wrapper. The
    // flag keeps a second Close() from adding another entry.
    if (!closed_) log_->push_back(path() + " closed");
    closed_ = true;
    return ForwardingDatabase::Close();
  }

 private:
  std::string cannot_write_;
  std::vector<std::string>* log_;
  bool closed_ = false;
};

// The host's file system, except that the files in `read_only` cannot be written by this user (the tests
// run as root, for whom every file can be written).
class ReadOnlyFileSystem final : public FileSystemWrapper {
 public:
  explicit ReadOnlyFileSystem(std::set<std::string> read_only)
      : FileSystemWrapper(*DefaultFileSystem()), read_only_(std::move(read_only)) {}
  // Paths are compared as exact text. A folder must therefore be listed as the opening asks for
  // it, with its trailing slash ("tgt/"); a path spelled another way falls through to the host's
  // answer.
  bool IsWritable(const std::string& path) override {
    return read_only_.count(path) == 0 && base().IsWritable(path);
  }

 private:
  std::set<std::string> read_only_;
};

// Counts, per file, how often its first bytes are read: how a file's format is told.
class CountingReads final : public FileSystemWrapper {
 public:
  CountingReads() : FileSystemWrapper(*DefaultFileSystem()) {}
  // The count goes up before the read is tried, so a read that fails is counted too.
  Status ReadPrefix(const std::string& path, std::size_t max_bytes, std::string* out) override {
    ++reads[path];
    return base().ReadPrefix(path, max_bytes, out);
  }
  // Keyed by the path as the caller spelled it. Comparing the whole map shows reads of unexpected
  // files as well as repeated ones.
  std::map<std::string, int> reads;
};

// The entries of `folder` other than the lock files an opening holds.
long EntriesBesideLocks(const std::string& folder) {
  long n = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    std::string name = e.path().filename().string();
    // The length test must come first: for a name shorter than five characters `name.size() - 5`
    // would wrap around and compare() would throw. For "s.mdb.lock", ten characters, the
    // comparison starts at 5 and finds ".lock", so the entry is left out.
    if (name.size() < 5 || name.compare(name.size() - 5, 5, ".lock") != 0) ++n;
  }
  return n;
}

// A copy of the database at `path` as a program killed in the middle of a transaction leaves it: pages of
// the transaction already written to the file, the journal that undoes them beside it.
void MakeHotJournal(const std::string& path, const std::string& copy) {
  // The database at `path` must already have the table `t`. A failed ASSERT in here ends this
  // helper and not the calling test, which goes on without a complete copy.
  auto db = OpenDatabase(*DefaultFileSystem(), path, false, false, "");
  ASSERT_TRUE(db.ok());
  // With room for about one page in the cache, SQLite has to write changed pages to the file
  // before the commit. With a roomy cache they could stay in memory, and the copy would have
  // nothing to undo.
  ASSERT_TRUE((*db)->Execute("PRAGMA cache_size=1").ok());
  ASSERT_TRUE((*db)->BeginTransaction().ok());
  // 300 rows of 900 characters come to 270,000 bytes, far more than the cache holds.
  for (int i = 0; i < 300; ++i)
    ASSERT_TRUE((*db)->Execute("INSERT INTO t VALUES (?)", {Value::Text(std::string(900, 'x'))}).ok());
  ASSERT_TRUE(Exists(path + "-journal"));
  // Both files are copied while the transaction is still open. A commit or rollback first would
  // end the journal's life, and the copy would no longer look like that of a killed program.
  std::filesystem::copy_file(path, copy);
  std::filesystem::copy_file(path + "-journal", copy + "-journal");
}

// The suffix is the count modulo 1000 padded to three digits: 12 gives ".012", and 1000 wraps to
// ".000". Count 1000 is thus a number of its own, not a repeat of an earlier one.
TEST(BackupFileName, KeepsTheLastThreeDigitsOfTheCount) {
  // The first element spells out std::pair so that the list's type can be deduced; the bare braces
  // after it convert to that type.
  for (auto [count, suffix] : {std::pair{1, ".001"}, {12, ".012"}, {999, ".999"}, {1000, ".000"}}) {
    EXPECT_EQ(BackupFileName("D:\\data\\main.mdb", count), std::string("D:\\data\\main.mdb") + suffix)
        << count;
  }
}

// The search runs upward from 1 and takes the first gap, not the number after the highest: with 1,
// 2 and 4 present it gives 3. The source gets two rows and the target three, so a row count tells
// which of them was copied.
TEST(OpenDB, BacksUpUnderTheFirstFreeNumberThenOpensBoth) {
  struct Case {
    const char* name;
    std::vector<int> present;  // backup counts already on disk
    int expected;
  };
  // Counts 1 to 999 are taken, which leaves .000, reached as count 1000.
  std::vector<int> all_but_000;
  for (int i = 1; i <= 999; ++i) all_but_000.push_back(i);
  for (const Case& c :
       {Case{"none", {}, 1}, Case{"gap", {1, 2, 4}, 3}, Case{"only 000 free", all_but_000, 1000}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string source = dir.File("source.mdb"), target = dir.File("target.mdb");
    MakeDb(source, 2);
    MakeDb(target, 3);
    // The marker text shows later that an existing backup was neither overwritten nor renumbered.
    for (int n : c.present) WriteFile(BackupFileName(target, n), "old");

    OpenedPair state;
    Status s = OpenDB(*DefaultFileSystem(), source, target, kConnect, &state);
    ASSERT_TRUE(s.ok()) << s.message();
    EXPECT_TRUE(state.gDBOpen);
    EXPECT_EQ(state.backupFile, BackupFileName(target, c.expected));
    EXPECT_EQ(Rows(state.backupFile), 3);
    for (int n : c.present) EXPECT_EQ(ReadFile(BackupFileName(target, n)), "old") << n;
    // For "gap" this is 3 old files + 3 = 6. A leftover journal or temporary file beside the
    // target would raise the number.
    EXPECT_EQ(EntriesBesideLocks(dir.path()),
              static_cast<long>(c.present.size()) + 3);  // one new file beside the two databases

    ASSERT_NE(state.dbSource, nullptr);
    ASSERT_NE(state.dbTarget, nullptr);
    EXPECT_EQ(state.dbSource->path(), source);
    EXPECT_EQ(*state.dbSource->CountRows("Select * from t"), 2);
    EXPECT_EQ(*state.dbTarget->CountRows("Select * from t"), 3);
    EXPECT_TRUE(state.dbSource->Execute("INSERT INTO t VALUES ('w')").ok());  // opened for writing
  }
}

// The same OpenedPair is passed twice without a Close() between. The second opening has to let go
// of the first pair itself, and must copy the target afresh, not reuse the earlier backup.
TEST(OpenDB, EachOpeningBacksUpTheTargetAsItThenStands) {
  TempDir dir;
  const std::string source = dir.File("source.mdb"), target = dir.File("target.mdb");
  MakeDb(source, 1);
  MakeDb(target, 3);
  OpenedPair state;
  ASSERT_TRUE(OpenDB(*DefaultFileSystem(), source, target, kConnect, &state).ok());
  // The row goes in after backup .001 was made, so .001 keeps 3 rows while .002 must have 4.
  ASSERT_TRUE(state.dbTarget->Execute("INSERT INTO t VALUES ('added')").ok());

  ASSERT_TRUE(OpenDB(*DefaultFileSystem(), source, target, kConnect, &state).ok());
  EXPECT_EQ(state.backupFile, target + ".002");
  EXPECT_EQ(Rows(target + ".001"), 3);
  EXPECT_EQ(Rows(target + ".002"), 4);
  EXPECT_EQ(*state.dbTarget->CountRows("Select * from t"), 4);
}

// Copying the main file alone would lose these rows, because they are committed but still in the
// -wal file. The backup has to be taken through the log and yet stand without one.
TEST(OpenDB, BackupHoldsRowsStillInTheTargetsWriteAheadLog) {
  TempDir dir;
  const std::string source = dir.File("source.mdb"), target = dir.File("target.mdb");
  MakeDb(source, 1);
  auto writer = CreateSqliteDatabase(target);  // another program, still holding the target
  ASSERT_TRUE(writer.ok());
  ASSERT_TRUE((*writer)->Execute("PRAGMA journal_mode=WAL").ok());
  // Turns off SQLite's automatic checkpoints, which would move rows from the log into the main
  // file.
  ASSERT_TRUE((*writer)->Execute("PRAGMA wal_autocheckpoint=0").ok());
  ASSERT_TRUE((*writer)->Execute("CREATE TABLE t (a TEXT)").ok());
  for (int i = 0; i < 40; ++i)
    ASSERT_TRUE((*writer)->Execute("INSERT INTO t VALUES (?)", {Value::Integer(i)}).ok());
  // A precondition of the test: with an empty log, a plain copy of the main file could pass too.
  ASSERT_GT(std::filesystem::file_size(target + "-wal"), 0u);

  OpenedPair state;
  Status s = OpenDB(*DefaultFileSystem(), source, target, kConnect, &state);
  ASSERT_TRUE(s.ok()) << s.message();
  // Looked at before Rows() opens the backup, since opening a database in write-ahead mode can
  // itself create a -wal file. The same check after Rows() shows that opening the backup leaves
  // none behind.
  EXPECT_FALSE(Exists(target + ".001-wal"));                                   // complete in itself
  // Bytes 18 and 19 of a SQLite header are its write and read format versions: 1 means a rollback
  // journal, 2 a write-ahead log. The backup must therefore have left the target's mode behind.
  EXPECT_EQ(ReadFile(target + ".001").substr(18, 2), std::string("\1\1", 2));  // and keeps no log once opened
  EXPECT_EQ(Rows(target + ".001"), 40);
  EXPECT_FALSE(Exists(target + ".001-wal"));
}

// The order matters because a backup made while the earlier pair was open could miss what closing
// still writes. The wrappers log each closing together with whether the new backup existed by
// then.
TEST(OpenDB, ClosesTheEarlierDatabasesSourceFirstBeforeTheNextBackup) {
  TempDir dir;
  const std::string source = dir.File("source.mdb"), target = dir.File("target.mdb");
  MakeDb(source, 1);
  MakeDb(target, 1);
  OpenedPair state;
  ASSERT_TRUE(OpenDB(*DefaultFileSystem(), source, target, kConnect, &state).ok());

  std::vector<std::string> log;
  // The first opening already made .001, so the second one's backup is .002, and its existence
  // marks the moment the copy was made.
  auto second_backup_made = [&] { return Exists(target + ".002"); };
  state.WrapDatabases([&](std::unique_ptr<Database> db, const char* role) -> std::unique_ptr<Database> {
    return std::make_unique<LoggingDatabase>(std::move(db), role, &log, second_backup_made);
  });
  ASSERT_TRUE(OpenDB(*DefaultFileSystem(), source, target, kConnect, &state).ok());
  // The exact list proves three things at once: the source goes first, each database is closed
  // once, and neither is merely dropped.
  EXPECT_EQ(log,
            (std::vector<std::string>{"source closed before the backup", "target closed before the backup"}));

  // Closing the window closes what is open, in the same order.
  log.clear();
  // The second opening put new, unwrapped databases into the pair, so they need wrapping again. By
  // now .002 exists, and the probe answers "after the backup".
  state.WrapDatabases([&](std::unique_ptr<Database> db, const char* role) -> std::unique_ptr<Database> {
    return std::make_unique<LoggingDatabase>(std::move(db), role, &log, second_backup_made);
  });
  // The pair must be closed while `log` still exists: `log` is declared after `state`, and so is
  // destroyed before it.
  EXPECT_TRUE(state.Close().ok());
  EXPECT_EQ(log,
            (std::vector<std::string>{"source closed after the backup", "target closed after the backup"}));
  ExpectNothingOpen(state);
}

// With the thousand numbers used up the opening must fail, not start over and overwrite the oldest
// backup.
TEST(OpenDB, RefusesBeforeCopyingWhenEveryBackupNumberIsTaken) {
  TempDir dir;
  const std::string source = dir.File("source.mdb"), target = dir.File("target.mdb");
  MakeDb(source, 1);
  MakeDb(target, 1);
  for (int n = 1; n <= 1000; ++n) WriteFile(BackupFileName(target, n), "old");

  OpenedPair state;
  Status s = OpenDB(*DefaultFileSystem(), source, target, kConnect, &state);
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.message().find(target), std::string::npos) << s.message();
  ExpectNothingOpen(state);
  for (int n = 1; n <= 1000; ++n) ASSERT_EQ(ReadFile(BackupFileName(target, n)), "old") << n;
  // 1000 old backups and the two databases. Lock files are not filtered out here, so the count
  // also shows that the refusal left none behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1002);
}

TEST(OpenDB, FailureLeavesNothingOpenNamesTheFileAndKeepsThePasswordOut) {
  // The length is given because the text has NUL bytes in it; without it the string would end at
  // the first one. It counts 4 bytes, the 15 of "Standard Jet DB", and 2 more: 21.
  const std::string jet = std::string("\0\1\0\0Standard Jet DB\0\1", 21) + std::string(500, '\7');
  // A row reads: label, how the folder is prepared, the source and target names passed in, then
  // the role, the file and the words expected of the failure.
  const std::vector<FailureCase> cases = {
      {"missing source", GoodDb("t.mdb"), "nowhere.mdb", "t.mdb", "source", "nowhere.mdb", "does not exist"},
      {"no source picked", GoodDb("t.mdb"), "", "t.mdb", "source", "", "No database file"},
      {"missing target", GoodDb("s.mdb"), "s.mdb", "nowhere.mdb", "target", "nowhere.mdb", "does not exist"},
      {"empty target",
       [](const TempDir& d) {
         GoodDb("s.mdb")(d);
         WriteFile(d.File("t.mdb"), "");
       },
       "s.mdb", "t.mdb", "target", "t.mdb", "empty"},
      {"target not a database",
       [](const TempDir& d) {
         GoodDb("s.mdb")(d);
         WriteFile(d.File("t.mdb"), "just some words");
       },
       "s.mdb", "t.mdb", "target", "t.mdb", "not a database"},
      {"Jet target",
       [jet](const TempDir& d) {
         GoodDb("s.mdb")(d);
         WriteFile(d.File("t.mdb"), jet);
       },
       "s.mdb", "t.mdb", "target", "t.mdb", "Jet"},
      {"truncated source",
       [](const TempDir& d) {
         GoodDb("whole.mdb")(d);
         GoodDb("t.mdb")(d);
         // Half of a real database keeps a valid beginning, so the first bytes alone do not give
         // it away; the missing rest has to be noticed.
         std::string bytes = ReadFile(d.File("whole.mdb"));
         WriteFile(d.File("s.mdb"), bytes.substr(0, bytes.size() / 2));
       },
       "s.mdb", "t.mdb", "source", "s.mdb", "cut short"},
      {"a folder as the target",
       [](const TempDir& d) {
         GoodDb("s.mdb")(d);
         std::filesystem::create_directory(d.File("t.mdb"));
       },
       "s.mdb", "t.mdb", "target", "t.mdb", "folder"},
      {"the same file twice", GoodDb("s.mdb"), "s.mdb", "s.mdb", "target", "s.mdb", "same database file"},
      {"a second name of the source as the target",
       [](const TempDir& d) {
         GoodDb("s.mdb")(d);
         // Two names with different text lead to one file here, so comparing the paths as strings
         // would not find it.
         std::filesystem::create_hard_link(d.File("s.mdb"), d.File("t.mdb"));
       },
       "s.mdb", "t.mdb", "target", "t.mdb", "same database file"},
  };
  for (const FailureCase& c : cases) ExpectOpeningFails(c);
}

// A number is free when neither the backup's own name nor a name that goes with it is in use,
// whatever kind of entry holds it.
TEST(OpenDB, BackupNumberTakenByAnyKindOfEntryIsNotFree) {
  namespace fs = std::filesystem;
  // Each case gets the target's path and occupies number 1. The journal matters because SQLite
  // would take a leftover `.001-journal` as belonging to a new database named `.001`, and might
  // apply it.
  const std::vector<TakenNumberCase> cases = {
      {"a folder", [](const std::string& t) { fs::create_directory(t + ".001"); }},
      {"a kept-files folder of a deleted backup",
       [](const std::string& t) { fs::create_directory(t + ".001.replaced"); }},
      {"a journal of a deleted backup", [](const std::string& t) { WriteFile(t + ".001-journal", "j"); }},
  };
  for (const TakenNumberCase& c : cases) ExpectBackupSkipsTheTakenNumber(c);
}

// What is held is the source, the target and the audit file's folder, so two runs conflict even
// when they share a database in different roles, or no database at all.
TEST(OpenDB, ASecondOpeningOfEitherDatabaseOrOfTheSameAuditFolderIsRefusedWhileTheFirstHoldsThem) {
  TempDir dir;
  for (const char* name : {"s.mdb", "t.mdb", "other-s.mdb", "other-t.mdb"}) MakeDb(dir.File(name), 1);
  OpenedPair first;
  ASSERT_TRUE(OpenDB(*DefaultFileSystem(), dir.File("s.mdb"), dir.File("t.mdb"), kConnect, &first).ok());

  struct Case {
    const char* name;
    const char* source;
    const char* target;
  };
  // The last case shares neither file with the first pair; the source's folder, where the audit
  // file is kept, is what they have in common.
  for (const Case& c :
       {Case{"same target", "other-s.mdb", "t.mdb"}, Case{"same source", "s.mdb", "other-t.mdb"},
        Case{"first target as the source", "t.mdb", "other-t.mdb"},
        Case{"another source in the same folder (one audit file)", "other-s.mdb", "other-t.mdb"}}) {
    SCOPED_TRACE(c.name);
    // Counted anew for each case, with the first opening's backup already included: four databases
    // and one backup make 5.
    const long entries = EntriesBesideLocks(dir.path());
    OpenedPair second;
    Status s = OpenDB(*DefaultFileSystem(), dir.File(c.source), dir.File(c.target), kConnect, &second);
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.message().find("another import is under way"), std::string::npos) << s.message();
    ExpectNothingOpen(second);
    EXPECT_EQ(EntriesBesideLocks(dir.path()), entries);  // refused before any backup
  }

  ASSERT_TRUE(first.Close().ok());
  // The count without lock files equals the count of everything, so closing the first pair removed
  // its locks.
  EXPECT_EQ(EntriesBesideLocks(dir.path()),
            std::distance(std::filesystem::directory_iterator(dir.path()), {}));
  // Uses the first pair's target and its audit folder again, which works once both have been
  // released.
  OpenedPair later;
  EXPECT_TRUE(
      OpenDB(*DefaultFileSystem(), dir.File("other-s.mdb"), dir.File("t.mdb"), kConnect, &later).ok());
}

// The folder case matters on its own: the target file can be written there, but the backup has to
// be created in its folder.
TEST(OpenDB, AFileOrFolderTheUserCannotWriteIsRefusedBeforeTheBackup) {
  for (const char* role : {"source", "target", "target folder"}) {
    SCOPED_TRACE(role);
    TempDir dir;
    std::filesystem::create_directories(dir.File("src"));
    std::filesystem::create_directories(dir.File("tgt"));
    const std::string source = dir.File("src/s.mdb"), target = dir.File("tgt/t.mdb");
    MakeDb(source, 1);
    MakeDb(target, 1);
    std::string role_s = role;
    // The folder keeps its trailing slash, as ReadOnlyFileSystem matches paths by their text and
    // the message is searched for the same spelling.
    std::string refused = role_s == "source" ? source : role_s == "target" ? target : dir.File("tgt/");
    ReadOnlyFileSystem fs({refused});
    OpenedPair state;
    Status s = OpenDB(fs, source, target, kConnect, &state);
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.message().find(refused), std::string::npos) << s.message();
    EXPECT_NE(s.message().find("cannot be written"), std::string::npos) << s.message();
    ExpectNothingOpen(state);
    EXPECT_FALSE(Exists(target + ".001"));
  }
}

// The lock here is the database engine's own, held by a program that knows nothing of the import's
// lock files. The source must be tried before the target is copied, or a failed opening would
// leave a useless backup.
TEST(OpenDB, ALockedSourceLeavesNoBackup) {
  TempDir dir;
  const std::string source = dir.File("source.mdb"), target = dir.File("target.mdb");
  MakeDb(source, 1);
  MakeDb(target, 1);
  auto holder = OpenDatabase(*DefaultFileSystem(), source, false, false, "");  // another program
  ASSERT_TRUE(holder.ok());
  // In SQLite's rollback-journal mode an exclusive transaction keeps other connections from
  // reading as well as from writing.
  ASSERT_TRUE((*holder)->Execute("BEGIN EXCLUSIVE").ok());
  OpenedPair state;
  Status s = OpenDB(*DefaultFileSystem(), source, target, kConnect, &state);
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.message().find(source), std::string::npos) << s.message();
  EXPECT_NE(s.message().find("locked"), std::string::npos) << s.message();
  ExpectNothingOpen(state);
  EXPECT_FALSE(Exists(target + ".001"));
}

// The interrupted transaction must vanish, not be copied or kept: both the opened target and its
// backup have to show the last committed state.
TEST(OpenDB, ATargetLeftHalfWrittenByAKilledRunIsRolledBackAndUsed) {
  TempDir dir;
  const std::string source = dir.File("source.mdb"), target = dir.File("target.mdb");
  MakeDb(source, 1);
  MakeDb(dir.File("running.mdb"), 5);
  // The target becomes a copy with 5 committed rows and part of 300 uncommitted ones, so 5 is the
  // one right count from here on.
  MakeHotJournal(dir.File("running.mdb"), target);

  EXPECT_EQ(Rows(target), 5);  // a read-only look rolls it back too
  OpenedPair state;
  Status s = OpenDB(*DefaultFileSystem(), source, target, kConnect, &state);
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(*state.dbTarget->CountRows("Select * from t"), 5);
  EXPECT_EQ(Rows(state.backupFile), 5);
  EXPECT_TRUE(state.dbTarget->Execute("INSERT INTO t VALUES ('w')").ok());
}

// A run's opening asks both databases whether a run can write to them, and refuses one that cannot before
// anything is made beside the target: no backup (nor the manifest a run keeps beside it). Both are closed,
// the locks released, and the error names each database refused, its file and why.
TEST(OpenDB, ADatabaseARunCannotWriteToIsRefusedBeforeTheBackup) {
  // The reason must reach the user word for word; the expected message below is built from it.
  constexpr char kWhy[] = "the driver only reads";
  struct Case {
    const char* name;
    bool source_writable, target_writable;
  };
  for (const Case& c :
       {Case{"source", false, true}, Case{"target", true, false}, Case{"both", false, false}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string source = dir.File("source.mdb"), target = dir.File("target.mdb");
    MakeDb(source, 1);
    MakeDb(target, 1);
    std::vector<std::string> log;
    // Takes the place of the usual way of opening a file. It opens the real database and then
    // wraps it, so locking, closing and backup run against real files; a failure to open is handed
    // back unwrapped.
    auto opener = [&](FileSystem&, const OpenableFile& file, bool exclusive, bool read_only,
                      const ConnectOptions& how) -> Result<std::unique_ptr<Database>> {
      auto db = OpenDatabase(file, exclusive, read_only, how);
      if (!db.ok()) return db.status();
      // Chosen by path, since the opener is not told the role. This relies on the opening keeping
      // the path as the test spelled it.
      const bool writable = file.path == source ? c.source_writable : c.target_writable;
      return std::unique_ptr<Database>(
          std::make_unique<UnwritableDatabase>(std::move(*db), writable ? "" : kWhy, &log));
    };

    OpenedPair state;
    Status s = OpenDB(*DefaultFileSystem(), source, target, kConnect, &state, OpenFor::kRun, opener);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.code(), Status::Code::kNotSupported);
    // Checks both directions: a refused database must be named and a writable one must not. With
    // the target alone refused, the source's text is expected absent and the target's present.
    for (auto [role, path, writable] :
         {std::tuple{"source", source, c.source_writable}, std::tuple{"target", target, c.target_writable}}) {
      const std::string refused =
          std::string("A run cannot write to the ") + role + " database " + path + ": " + kWhy;
      EXPECT_EQ(s.message().find(refused) != std::string::npos, !writable) << s.message();
    }
    EXPECT_NE(s.message().find("Nothing was backed up or written"), std::string::npos) << s.message();
    ExpectNothingOpen(state);
    // Both appear even when one alone was refused, so both were open by then and the writable one
    // is not left behind.
    EXPECT_EQ(log, (std::vector<std::string>{source + " closed", target + " closed"}));
    EXPECT_EQ(EntriesBesideLocks(dir.path()), 2);  // the two databases, and nothing made beside them

    // A check writes nothing, and so does not ask; and the refusal held no lock.
    OpenedPair checked;
    Status check = OpenDB(*DefaultFileSystem(), source, target, kConnect, &checked, OpenFor::kCheck, opener);
    ASSERT_TRUE(check.ok()) << check.message();
    // A check fills in the backup name a run would use but makes no file, as the entry count of 2
    // below shows.
    EXPECT_EQ(checked.backupFile, target + ".001");
    ASSERT_TRUE(checked.Close().ok());
    EXPECT_EQ(EntriesBesideLocks(dir.path()), 2);
    // Opened without the wrapping opener, so both databases can be written. Number 1 is still
    // free, because neither the refusal nor the check took it.
    OpenedPair run;
    ASSERT_TRUE(OpenDB(*DefaultFileSystem(), source, target, kConnect, &run).ok());
    EXPECT_EQ(run.backupFile, target + ".001");
  }
}

// The same through a real driver that reads Jet files and writes nothing (mdbtools'): a Jet target is
// refused by a run's opening, naming it, with no backup beside it and the file as it was; a check of it
// opens.
TEST(OdbcOpenDB, AJetTargetThroughADriverThatOnlyReadsIsRefusedBeforeTheBackup) {
  // Needs fixture files that may be absent, in which case the test is skipped and not failed.
  const std::string fixtures = cimport::testing::JetFixturesDir();
  if (fixtures.empty()) GTEST_SKIP() << "the Jet fixtures are not beside the checkout";
  TempDir dir;
  const std::string source = dir.File("source.mdb"), target = dir.File("target.mdb");
  MakeDb(source, 1);
  std::filesystem::copy_file(fixtures + "/jet4-sample.mdb", target);
  // The fixture may be read-only, and on Windows a copy keeps that.
  std::filesystem::permissions(target, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  // Read after the copy and the change of permissions, so the later comparison shows what the
  // refused opening did to the contents.
  const std::string bytes = ReadFile(target);
  ConnectOptions how(kConnect);
  how.jet_driver = CIMPORT_MDB_ODBC_DRIVER;

  OpenedPair state;
  Status s = OpenDB(*DefaultFileSystem(), source, target, how, &state);
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.message().find("A run cannot write to the target database"), std::string::npos) << s.message();
  EXPECT_NE(s.message().find(target), std::string::npos) << s.message();
  EXPECT_NE(s.message().find("cannot be written"), std::string::npos) << s.message();
  // The source is a writable SQLite file, so the message must blame the target alone.
  EXPECT_EQ(s.message().find("source database"), std::string::npos) << s.message();
  EXPECT_EQ(s.message().find(kPassword), std::string::npos) << s.message();
  ExpectNothingOpen(state);
  EXPECT_EQ(EntriesBesideLocks(dir.path()), 2);
  EXPECT_EQ(ReadFile(target), bytes);

  OpenedPair checked;
  Status check = OpenDB(*DefaultFileSystem(), source, target, how, &checked, OpenFor::kCheck);
  ASSERT_TRUE(check.ok()) << check.message();
  EXPECT_EQ(checked.backupFile, target + ".001");
  EXPECT_FALSE(Exists(target + ".001"));
}

// The format found at the first look has to be carried along to the later steps of the opening.
// The exact map fails on a second look at either file, and on a look at some other file, for runs
// and checks alike.
TEST(OpenDB, TellsEachFilesFormatOnce) {
  for (OpenFor purpose : {OpenFor::kRun, OpenFor::kCheck}) {
    SCOPED_TRACE(purpose == OpenFor::kRun ? "run" : "check");
    TempDir dir;
    const std::string source = dir.File("source.mdb"), target = dir.File("target.mdb");
    MakeDb(source, 1);
    MakeDb(target, 1);
    CountingReads fs;
    OpenedPair state;
    Status s = OpenDB(fs, source, target, kConnect, &state, purpose);
    ASSERT_TRUE(s.ok()) << s.message();
    EXPECT_EQ(fs.reads, (std::map<std::string, int>{{source, 1}, {target, 1}}));
  }
}

// A run backs up its target by copying a file, and a data source named in a connect string gives
// it no file to copy.
TEST(OdbcDatabase, AnOpeningForARunRefusesADatabaseThatIsNoFile) {
  cimport::testing::TempDir dir;
  // Both files exist and are real databases, so the refusal cannot come from a missing or damaged
  // file.
  for (const char* name : {"s.db", "t.db"}) {
    auto made = CreateSqliteDatabase(dir.File(name));
    ASSERT_TRUE(made.ok());
    ASSERT_TRUE((*made)->Execute("CREATE TABLE t (a TEXT)").ok());
  }
  ConnectOptions how(";PWD=zurdel4");
  // This setting is what makes the opening fail: it names a data source for ODBC in place of the
  // two paths.
  how.odbc_connect = "DSN=Complaints";
  OpenedPair opened;
  Status s = OpenDB(*DefaultFileSystem(), dir.File("s.db"), dir.File("t.db"), how, &opened);
  EXPECT_FALSE(s.ok());
  EXPECT_THAT(s.message(), HasSubstr("connect string"));
  EXPECT_FALSE(opened.gDBOpen);
  EXPECT_FALSE(std::filesystem::exists(dir.File("t.db.001"))) << "no backup made";
}

// A journal beside the target is judged as the engine judges it: one it ignores (zeroed from its start, as a
// program killed at the journal's first sync leaves it, or empty) is no change, and a check opens past it,
// leaving it as it was; a hot one, or one another connection is writing now, is refused by a check as before.
TEST(OpenDB, ACheckGoesPastAJournalTheEngineIgnoresAndRefusesAHotOrAHeldOne) {
  struct Case {
    const char* what;
    // Makes the target with its journal; `writer` keeps open what writes it now.
    std::function<void(const TempDir&, const std::string& target, std::unique_ptr<Database>* writer)> make;
    // The answer expected of JournalOf; it also decides below whether the check must open or
    // refuse.
    JournalState state;
  };
  const std::vector<Case> cases = {
      {"no journal", [](const TempDir&, const std::string& t, auto*) { MakeDb(t, 2); }, JournalState::kNone},
      {"a journal zeroed from its start",
       [](const TempDir&, const std::string& t, auto*) {
         MakeDb(t, 2);
         WriteFile(t + "-journal", std::string(512, '\0'));
       },
       JournalState::kNone},
      {"an empty journal",
       [](const TempDir&, const std::string& t, auto*) {
         MakeDb(t, 2);
         WriteFile(t + "-journal", "");
       },
       JournalState::kNone},
      {"a hot journal",
       [](const TempDir& d, const std::string& t, auto*) {
         MakeDb(d.File("running.mdb"), 2);
         MakeHotJournal(d.File("running.mdb"), t);
       },
       JournalState::kHot},
      {"a journal another connection is writing",
       [](const TempDir&, const std::string& t, std::unique_ptr<Database>* writer) {
         MakeDb(t, 2);
         auto db = OpenDatabase(*DefaultFileSystem(), t, false, false, "");
         ASSERT_TRUE(db.ok());
         // The uncommitted insert keeps the journal in use. The connection is then moved to the
         // caller, because closing it here would roll back the transaction and remove the journal
         // before the check runs.
         ASSERT_TRUE((*db)->BeginTransaction().ok());
         ASSERT_TRUE((*db)->Execute("INSERT INTO t VALUES ('w')").ok());
         ASSERT_TRUE(Exists(t + "-journal"));
         *writer = std::move(*db);
       },
       JournalState::kHeld},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string source = dir.File("source.mdb"), target = dir.File("target.mdb");
    MakeDb(source, 1);
    // Declared outside `make` so that the writing connection stays open until the end of the
    // iteration, through both the examination and the opening.
    std::unique_ptr<Database> writer;
    c.make(dir, target, &writer);
    // Recorded before the file is examined, so a change made by JournalOf would show as well as
    // one made by the opening.
    const bool had_journal = Exists(target + "-journal");
    const std::string journal = had_journal ? ReadFile(target + "-journal") : "";

    Result<OpenableFile> file = ExamineFile(*DefaultFileSystem(), target, kConnect);
    ASSERT_TRUE(file.ok());
    Result<JournalState> state = JournalOf(*file);
    ASSERT_TRUE(state.ok()) << state.status().message();
    EXPECT_EQ(*state, c.state);

    OpenedPair checked;
    Status s = OpenDB(*DefaultFileSystem(), source, target, kConnect, &checked, OpenFor::kCheck);
    if (c.state == JournalState::kNone) {
      ASSERT_TRUE(s.ok()) << s.message();
      EXPECT_EQ(*checked.dbTarget->CountRows("Select * from t"), 2);
      ASSERT_TRUE(checked.Close().ok());
      // Must match in both directions: an ignored journal is not removed, and none appears where
      // there was none.
      ASSERT_EQ(Exists(target + "-journal"), had_journal);
      if (had_journal) {
        EXPECT_EQ(ReadFile(target + "-journal"), journal) << "the journal was left as it was";
      }
    } else {
      ASSERT_FALSE(s.ok());
      // The message has to name the journal itself, since that is the file that stands in the way.
      EXPECT_THAT(s.message(), HasSubstr(target + "-journal"));
      ExpectNothingOpen(checked);
    }
  }
}

// A check's opening reads a database that keeps a write-ahead log as it stands and makes nothing beside it,
// through the built-in engine or a driver alike.
TEST(OpenDB, ACheckOfDatabasesKeepingAWriteAheadLogMakesNothingBesideThem) {
  TempDir dir;
  const std::string source = dir.File("source.mdb"), target = dir.File("target.mdb");
  // Write-ahead mode is stored in the database file, so later connections find it on. Each file
  // ends with 3 + 1 = 4 rows, the count expected below.
  for (const std::string& path : {source, target}) {
    MakeDb(path, 3);
    auto db = OpenDatabase(*DefaultFileSystem(), path, false, false, "");
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE((*db)->Execute("PRAGMA journal_mode=WAL").ok());
    ASSERT_TRUE((*db)->Execute("INSERT INTO t VALUES ('in the log')").ok());
    ASSERT_TRUE((*db)->Close().ok());
  }
  ConnectOptions through_driver(kConnect);
  through_driver.odbc_driver = CIMPORT_SQLITE_ODBC_DRIVER;
  // Both ways of opening run over the same two files, which works because the check leaves them as
  // they were.
  for (const ConnectOptions& how : {ConnectOptions(kConnect), through_driver}) {
    SCOPED_TRACE(how.odbc_driver.empty() ? "built-in engine" : "driver");
    // An ordinary connection to a database in this mode creates -wal and -shm files beside it; the
    // snapshot would reveal them.
    const auto before = cimport::testing::Snapshot(dir.path());
    {
      OpenedPair checked;
      Status s = OpenDB(*DefaultFileSystem(), source, target, how, &checked, OpenFor::kCheck);
      ASSERT_TRUE(s.ok()) << s.message();
      EXPECT_EQ(*checked.dbTarget->CountRows("Select * from t"), 4);
      EXPECT_EQ(*checked.dbSource->CountRows("Select * from t"), 4);
      // What a check makes of the target: its working copy, complete.
      TempDir copies;
      // The copy goes to a folder of its own, so it does not show up in the snapshot of the
      // databases' folder.
      ASSERT_TRUE(BackupDatabaseFile(*DefaultFileSystem(), target, copies.File("copy.mdb")).ok());
      EXPECT_EQ(Rows(copies.File("copy.mdb")), 4);
      ASSERT_TRUE(checked.Close().ok());
    }
    // Compared after the block has ended, when the pair is closed and destroyed, so files left
    // behind by closing would show too.
    EXPECT_EQ(cimport::testing::Snapshot(dir.path()), before);
  }
}

}  // namespace
}  // namespace cimport::run::opening_test
