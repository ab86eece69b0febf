/*
 * Runs OpenDB on real SQLite files that bear .mdb names in a temporary folder, and checks the
 * backup it makes of the target as well as the two databases it leaves open. One OpenedDatabases
 * value carries the result from call to call: an opening first closes what the value holds, then
 * copies the target to a free numbered name, then opens source and target. A failure must leave
 * that value empty. Two wrappers make the order visible: one logs when a database is closed, the
 * other makes a file unreadable once the backup exists.
 */
#include "db/open_db.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "db/engine.h"
#include "testing/temp_dir.h"

namespace cimport::db {
namespace {

using cimport::testing::ReadFile;
using cimport::testing::TempDir;
using cimport::testing::WriteFile;

// An unusual text, so that finding it in an error message can only mean that the password leaked.
constexpr char kPassword[] = "Zq-7pw!x";
// The databases made below have no password, yet they open with this connect string. The messages
// are searched for the bare password, which also catches it when it is quoted without the PWD key.
const std::string kConnect = std::string(";PWD=") + kPassword;

// A database file holding `rows` rows in table t.
void MakeDb(const std::string& path, int rows) {
  // A failed ASSERT in this helper marks the test as failed but returns only from the helper; the
  // caller goes on. The database object is gone when the helper returns, before OpenDB gets the
  // file.
  auto db = CreateSqliteDatabase(path);
  ASSERT_TRUE(db.ok()) << db.status().message();
  ASSERT_TRUE((*db)->Execute("CREATE TABLE t (a TEXT)").ok());
  for (int i = 0; i < rows; ++i)
    ASSERT_TRUE((*db)->Execute("INSERT INTO t VALUES (?)", {Value::Integer(i)}).ok());
}

// The rows of table t in the database file `path`, or -1 when it cannot be opened.
long Rows(const std::string& path) {
  // Opens a connection of its own with an empty connect string, so it counts what is in the file
  // and does not depend on the handles a test holds in its state.
  auto db = OpenDatabase(*DefaultFileSystem(), path, false, true, "");
  if (!db.ok()) return -1;
  auto n = (*db)->CountRows("Select * from t");
  // A failed count, for example where table t is missing, also gives -1. An empty table gives 0,
  // so the two stay apart.
  return n.ok() ? *n : -1;
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// The flag, both pointers and the backup name must be reset together. The name is cleared even if
// a backup was made before the failure, so a caller cannot read it there afterwards.
void ExpectNothingOpen(const OpenedDatabases& state) {
  EXPECT_FALSE(state.gDBOpen);
  EXPECT_EQ(state.dbSource, nullptr);
  EXPECT_EQ(state.dbTarget, nullptr);
  EXPECT_EQ(state.backupFile, "");
}

// Wraps an open database and records, when it is closed (or dropped without being closed), its role and
// whether `probe` then held.
class LoggingDatabase final : public Database {
 public:
  // The wrapper owns the inner database but merely borrows the log. The destructor may write to
  // the log, so the vector, and whatever the probe refers to, must live until the wrapper is gone.
  LoggingDatabase(std::unique_ptr<Database> inner, std::string role, std::vector<std::string>* log,
                  std::function<bool()> probe)
      : inner_(std::move(inner)), role_(std::move(role)), log_(log), probe_(std::move(probe)) {}
  ~LoggingDatabase() override {
    // A database released without Close leaves a different entry, so a test that expects "closed"
    // fails instead of passing by accident.
    if (!closed_) log_->push_back(role_ + " dropped open");
  }

  const std::string& path() const override { return inner_->path(); }
  Result<std::unique_ptr<Recordset>> OpenRecordset(std::string_view sql,
                                                   const std::vector<Value>& params) override {
    return inner_->OpenRecordset(sql, params);
  }
  Status Execute(std::string_view sql, const std::vector<Value>& params) override {
    return inner_->Execute(sql, params);
  }
  Result<long> CountRows(std::string_view sql, const std::vector<Value>& params) override {
    return inner_->CountRows(sql, params);
  }
  TableDefs& tableDefs() override { return inner_->tableDefs(); }
  Status BeginTransaction() override { return inner_->BeginTransaction(); }
  Status Commit() override { return inner_->Commit(); }
  bool InTransaction() const override { return inner_->InTransaction(); }
  Status Close() override {
    // The probe runs at the moment of closing, before the inner database closes, so the entry
    // tells what was on disk just then. A second Close adds no entry but is still passed on.
    if (!closed_)
      log_->push_back(role_ + " closed" + (probe_() ? " after the backup" : " before the backup"));
    // Set whatever the inner Close returns, so a failed Close is not logged a second time as
    // dropped open.
    closed_ = true;
    return inner_->Close();
  }

 private:
  std::unique_ptr<Database> inner_;
  std::string role_;
  std::vector<std::string>* log_;
  std::function<bool()> probe_;
  bool closed_ = false;
};

// The host's file system, except that `path` cannot be read once `after` exists: a file that another program
// takes hold of between the backup and the opening.
class LockingFileSystem final : public FileSystem {
 public:
  LockingFileSystem(std::string path, std::string after) : path_(std::move(path)), after_(std::move(after)) {}

  bool IsOrdinaryFile(const std::string& p) override { return real_.IsOrdinaryFile(p); }
  bool IsFolder(const std::string& p) override { return real_.IsFolder(p); }
  bool FindOrdinaryFile(const std::string& p) override { return real_.FindOrdinaryFile(p); }
  Status CopyFile(const std::string& from, const std::string& to) override {
    return real_.CopyFile(from, to);
  }
  Status CreateFolders(const std::string& p) override { return real_.CreateFolders(p); }
  Status ReadPrefix(const std::string& p, std::size_t max_bytes, std::string* out) override {
    // Just this one call fails, and just for one path. CopyFile and ReadFile go straight through,
    // so the backup can still be made, and checks that read the start of the file before the
    // backup pass as usual.
    if (p == path_ && real_.IsOrdinaryFile(after_)) return Status::IOError("cannot read " + p + ": locked");
    return real_.ReadPrefix(p, max_bytes, out);
  }
  Status ReadFile(const std::string& p, std::string* out) override { return real_.ReadFile(p, out); }
  Result<std::unique_ptr<WritableFile>> NewWritableFile(const std::string& p) override {
    return real_.NewWritableFile(p);
  }

 private:
  FileSystem& real_ = *DefaultFileSystem();
  std::string path_;
  std::string after_;
};

// The count itself goes on to 1000, whose last three digits are 000. That makes .000 the last name
// tried, after .999, and not the first.
TEST(BackupFileName, KeepsTheLastThreeDigitsOfTheCount) {
  for (auto [count, suffix] : {std::pair{1, ".001"}, {12, ".012"}, {999, ".999"}, {1000, ".000"}}) {
    EXPECT_EQ(BackupFileName("D:\\data\\main.mdb", count), std::string("D:\\data\\main.mdb") + suffix)
        << count;
  }
}

TEST(OpenDB, BacksUpUnderTheFirstFreeNumberThenOpensBoth) {
  struct Case {
    const char* name;
    std::vector<int> present;  // backup counts already on disk
    int expected;
  };
  // Counts 1 to 999 take .001 to .999, which leaves count 1000 and its suffix .000 as the one free
  // name.
  std::vector<int> all_but_000;
  for (int i = 1; i <= 999; ++i) all_but_000.push_back(i);
  for (const Case& c :
       {Case{"none", {}, 1}, Case{"gap", {1, 2, 4}, 3}, Case{"only 000 free", all_but_000, 1000}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string source = dir.File("source.mdb"), target = dir.File("target.mdb");
    MakeDb(source, 2);
    MakeDb(target, 3);
    // These files hold a word instead of a database, so a backup written over one of them shows up
    // when they are read back below.
    for (int n : c.present) WriteFile(BackupFileName(target, n), "old");

    OpenedDatabases state;
    Status s = OpenDB(*DefaultFileSystem(), source, target, kConnect, &state);
    ASSERT_TRUE(s.ok()) << s.message();
    EXPECT_TRUE(state.gDBOpen);
    EXPECT_EQ(state.backupFile, BackupFileName(target, c.expected));
    // The target has three rows and the source two, so a backup taken from the wrong file would be
    // noticed.
    EXPECT_EQ(Rows(state.backupFile), 3);
    for (int n : c.present) EXPECT_EQ(ReadFile(BackupFileName(target, n)), "old") << n;
    // For the gap case this is 3 old backups + 2 databases + 1 new backup = 6 entries. It is
    // counted before the INSERT below, so a side file left by the copying would show.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}),
              static_cast<long>(c.present.size()) + 3);  // one new file beside the two databases

    // These two are ASSERT because the pointers are used right after; going on with a null one
    // would crash the whole test program.
    ASSERT_NE(state.dbSource, nullptr);
    ASSERT_NE(state.dbTarget, nullptr);
    EXPECT_EQ(state.dbSource->path(), source);
    EXPECT_EQ(*state.dbSource->CountRows("Select * from t"), 2);
    EXPECT_EQ(*state.dbTarget->CountRows("Select * from t"), 3);
    EXPECT_TRUE(state.dbSource->Execute("INSERT INTO t VALUES ('w')").ok());  // opened for writing
  }
}

TEST(OpenDB, EachOpeningBacksUpTheTargetAsItThenStands) {
  TempDir dir;
  const std::string source = dir.File("source.mdb"), target = dir.File("target.mdb");
  MakeDb(source, 1);
  MakeDb(target, 3);
  OpenedDatabases state;
  ASSERT_TRUE(OpenDB(*DefaultFileSystem(), source, target, kConnect, &state).ok());
  ASSERT_TRUE(state.dbTarget->Execute("INSERT INTO t VALUES ('added')").ok());

  // The same state is passed again without closing it first, since OpenDB does that itself. The
  // row added above must be in the file by the time it is copied: .001 keeps 3 rows, .002 gets 4.
  ASSERT_TRUE(OpenDB(*DefaultFileSystem(), source, target, kConnect, &state).ok());
  EXPECT_EQ(state.backupFile, target + ".002");
  EXPECT_EQ(Rows(target + ".001"), 3);
  EXPECT_EQ(Rows(target + ".002"), 4);
  EXPECT_EQ(*state.dbTarget->CountRows("Select * from t"), 4);
}

TEST(OpenDB, BackupHoldsRowsStillInTheTargetsWriteAheadLog) {
  TempDir dir;
  const std::string source = dir.File("source.mdb"), target = dir.File("target.mdb");
  MakeDb(source, 1);
  auto writer = CreateSqliteDatabase(target);  // another program, still holding the target
  ASSERT_TRUE(writer.ok());
  ASSERT_TRUE((*writer)->Execute("PRAGMA journal_mode=WAL").ok());
  // Zero turns SQLite's automatic checkpoint off, so the rows stay in the -wal file. A plain copy
  // of the main file would then miss them.
  ASSERT_TRUE((*writer)->Execute("PRAGMA wal_autocheckpoint=0").ok());
  ASSERT_TRUE((*writer)->Execute("CREATE TABLE t (a TEXT)").ok());
  for (int i = 0; i < 40; ++i)
    ASSERT_TRUE((*writer)->Execute("INSERT INTO t VALUES (?)", {Value::Integer(i)}).ok());
  // Confirms the set-up: with an empty log the test would pass without showing anything. The
  // writer has to stay open as well, because the last connection to close normally moves the log
  // into the main file and deletes it.
  ASSERT_GT(std::filesystem::file_size(target + "-wal"), 0u);

  OpenedDatabases state;
  Status s = OpenDB(*DefaultFileSystem(), source, target, kConnect, &state);
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_FALSE(Exists(target + ".001-wal"));  // complete in itself
  EXPECT_EQ(Rows(target + ".001"), 40);
}

TEST(OpenDB, ClosesTheEarlierDatabasesSourceFirstBeforeTheNextBackup) {
  TempDir dir;
  const std::string source = dir.File("source.mdb"), target = dir.File("target.mdb");
  MakeDb(source, 1);
  MakeDb(target, 1);
  OpenedDatabases state;
  ASSERT_TRUE(OpenDB(*DefaultFileSystem(), source, target, kConnect, &state).ok());

  std::vector<std::string> log;
  // Evaluated anew at each Close. The opening above took .001, so .002 is the name the next one
  // will use.
  auto second_backup_made = [&] { return Exists(target + ".002"); };
  // The real database moves into the wrapper, and the wrapper takes its place in the state, so the
  // next OpenDB closes it without knowing the difference.
  state.dbSource =
      std::make_unique<LoggingDatabase>(std::move(state.dbSource), "source", &log, second_backup_made);
  state.dbTarget =
      std::make_unique<LoggingDatabase>(std::move(state.dbTarget), "target", &log, second_backup_made);
  ASSERT_TRUE(OpenDB(*DefaultFileSystem(), source, target, kConnect, &state).ok());
  // Comparing the whole log checks three things at once: source before target, both before .002
  // exists, and neither dropped without a Close.
  EXPECT_EQ(log,
            (std::vector<std::string>{"source closed before the backup", "target closed before the backup"}));

  // Closing the window closes what is open, in the same order.
  log.clear();
  // The second opening put fresh databases into the state, so they have to be wrapped again. By
  // now .002 exists, which is why the entries below say "after".
  state.dbSource =
      std::make_unique<LoggingDatabase>(std::move(state.dbSource), "source", &log, second_backup_made);
  state.dbTarget =
      std::make_unique<LoggingDatabase>(std::move(state.dbTarget), "target", &log, second_backup_made);
  EXPECT_TRUE(state.Close().ok());
  EXPECT_EQ(log,
            (std::vector<std::string>{"source closed after the backup", "target closed after the backup"}));
  ExpectNothingOpen(state);
}

TEST(OpenDB, RefusesBeforeCopyingWhenEveryBackupNumberIsTaken) {
  TempDir dir;
  const std::string source = dir.File("source.mdb"), target = dir.File("target.mdb");
  MakeDb(source, 1);
  MakeDb(target, 1);
  // Counts 1 to 1000 use up all the three-digit suffixes, .000 included.
  for (int n = 1; n <= 1000; ++n) WriteFile(BackupFileName(target, n), "old");

  OpenedDatabases state;
  Status s = OpenDB(*DefaultFileSystem(), source, target, kConnect, &state);
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.message().find(target), std::string::npos) << s.message();
  ExpectNothingOpen(state);
  for (int n = 1; n <= 1000; ++n) ASSERT_EQ(ReadFile(BackupFileName(target, n)), "old") << n;
  // 1000 backups and 2 databases: the refusal came before any new file was made.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1002);
}

TEST(OpenDB, FailureLeavesNothingOpenNamesTheFileAndKeepsThePasswordOut) {
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> setup;
    std::string source, target;  // names in the folder; "" for an empty path
    const char* role;            // the database the error is about
    const char* named;           // the file the error must name
    const char* why;             // and the cause it must give
  };
  // Returns a set-up step that makes a one-row database of the given name. The name is captured by
  // copy because the step runs later, when the argument is gone.
  auto good = [](const std::string& name) { return [name](const TempDir& d) { MakeDb(d.File(name), 1); }; };
  auto both = [good](const TempDir& d) {
    good("s.mdb")(d);
    good("t.mdb")(d);
  };
  // The length is given because the text contains zero bytes, and the first one would otherwise
  // end it at once. It counts 4 + 15 + 2 = 21 bytes, and the filler brings the file to 521.
  const std::string jet = std::string("\0\1\0\0Standard Jet DB\0\1", 21) + std::string(500, '\7');
  const std::vector<Case> cases = {
      {"missing source", good("t.mdb"), "nowhere.mdb", "t.mdb", "source", "nowhere.mdb", "does not exist"},
      {"no source picked", good("t.mdb"), "", "t.mdb", "source", "", "No database file"},
      {"missing target", good("s.mdb"), "s.mdb", "nowhere.mdb", "target", "nowhere.mdb", "does not exist"},
      {"empty target",
       [good](const TempDir& d) {
         good("s.mdb")(d);
         WriteFile(d.File("t.mdb"), "");
       },
       "s.mdb", "t.mdb", "target", "t.mdb", "empty"},
      {"target not a database",
       [good](const TempDir& d) {
         good("s.mdb")(d);
         WriteFile(d.File("t.mdb"), "just some words");
       },
       "s.mdb", "t.mdb", "target", "t.mdb", "not a database"},
      {"Jet target",
       [good, jet](const TempDir& d) {
         good("s.mdb")(d);
         WriteFile(d.File("t.mdb"), jet);
       },
       "s.mdb", "t.mdb", "target", "t.mdb", "Jet"},
      {"folder where the backup goes",
       [both](const TempDir& d) {
         both(d);
         // A folder holds the first backup name. The opening must fail over it and not move on to
         // .002, which is checked below.
         std::filesystem::create_directory(d.File("t.mdb.001"));
       },
       "s.mdb", "t.mdb", "target", "t.mdb.001", "exists"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.setup(dir);
    // An empty name stays empty, so that OpenDB really gets an empty path and not one inside the
    // folder.
    auto path = [&](const std::string& name) { return name.empty() ? name : dir.File(name); };
    // An earlier opening of other files, which a failed one must not leave open either.
    MakeDb(dir.File("earlier-s.mdb"), 1);
    MakeDb(dir.File("earlier-t.mdb"), 1);
    OpenedDatabases state;
    ASSERT_TRUE(
        OpenDB(*DefaultFileSystem(), dir.File("earlier-s.mdb"), dir.File("earlier-t.mdb"), kConnect, &state)
            .ok());

    Status s = OpenDB(*DefaultFileSystem(), path(c.source), path(c.target), kConnect, &state);
    ASSERT_FALSE(s.ok());
    // Searching for an empty text always succeeds, so the case with no source picked rests on the
    // cause and the role below.
    EXPECT_NE(s.message().find(path(c.named)), std::string::npos) << s.message();
    EXPECT_NE(s.message().find(c.why), std::string::npos) << s.message();
    EXPECT_NE(s.message().find(c.role), std::string::npos) << s.message();
    EXPECT_EQ(s.message().find(kPassword), std::string::npos) << s.message();
    ExpectNothingOpen(state);
    if (!c.target.empty()) {
      // Asks for an ordinary file, not for mere existence, because in the folder case a folder of
      // that name is there from the start. In the other cases it shows that both files are checked
      // before anything is copied.
      EXPECT_FALSE(DefaultFileSystem()->IsOrdinaryFile(BackupFileName(path(c.target), 1)));
      EXPECT_FALSE(Exists(BackupFileName(path(c.target), 2)));
    }
    // SQLite by default creates a file that is missing when it opens it, so a mistyped target
    // could otherwise turn into a new empty database.
    if (c.target == "nowhere.mdb") {
      EXPECT_FALSE(Exists(path(c.target)));
    }
  }
}

TEST(OpenDB, AFileThatCannotBeOpenedAfterTheBackupLeavesNothingOpen) {
  for (const char* failing : {"source", "target"}) {
    SCOPED_TRACE(failing);
    TempDir dir;
    const std::string source = dir.File("source.mdb"), target = dir.File("target.mdb");
    MakeDb(source, 1);
    MakeDb(target, 1);
    // The file becomes unreadable when .001 appears, so the earlier checks succeed and the failure
    // falls in the opening step, with the copy already made.
    LockingFileSystem fs(std::string(failing) == "source" ? source : target, target + ".001");
    OpenedDatabases state;
    Status s = OpenDB(fs, source, target, kConnect, &state);
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.message().find(std::string(failing) == "source" ? source : target), std::string::npos)
        << s.message();
    // The file system's own error says "cannot read", so this wording has to come from the code
    // that reports the failed opening.
    EXPECT_NE(s.message().find("cannot be read"), std::string::npos) << s.message();
    EXPECT_EQ(s.message().find(kPassword), std::string::npos) << s.message();
    ExpectNothingOpen(state);
    // Rows uses the host's file system, so the simulated lock does not affect it. The copy remains
    // on disk although the state no longer names it.
    EXPECT_EQ(Rows(target + ".001"), 1);  // the copy taken before the failure stays
  }
}

}  // namespace
}  // namespace cimport::db
