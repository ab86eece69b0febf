#include "run/self_test.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>
#include <utility>

#include "context/operator.h"
#include "db/names.h"
#include "db/odbc/odbc_create.h"
#include "db/odbc/odbc_drivers.h"
#include "run/check.h"
#include "run/file_names.h"
#include "run/opening.h"
#include "run/undo.h"
#include "sample/complaint_schema.h"
#include "sample/sample_generator.h"
#include "util/path.h"
#include "util/stop_signal.h"

namespace cimport::run {
namespace {

// The account a self-test imports and where to: the target account holds rows already, with complaint
// references the source account uses too, so the runs add, update and replace.
constexpr char kTargetAccount[] = "Northern Retail";
constexpr char kImportUser[] = "ADMIN";
constexpr char kAccountTransfer[] = "AccountTransfer";
// The files read whole for the comparison are the sample's own, a few kilobytes each.
constexpr std::size_t kMaxCompared = 64u << 20;

// A small sample: a few rows of every kind, so that the runs take seconds even through a slow driver.
sample::SampleOptions SelfTestSample(const std::string& out_folder) {
  sample::SampleOptions options = sample::SmallSampleOptions(out_folder, 12);
  options.docs = 4;
  options.photos = 3;
  return options;
}

// One reading of the machine's clock for every run, so that the dates the two engines' runs write agree.
class FrozenClock final : public Clock {
 public:
  explicit FrozenClock(LocalDateTime at) : at_(at) {}
  LocalDateTime Now() override { return at_; }

 private:
  LocalDateTime at_;
};

// The operator of the self-test's runs: both confirmations answered Yes, everything said kept.
class SelfTestOperator final : public context::Operator {
 public:
  SelfTestOperator(std::string from, bool update) : from_(std::move(from)), update_(update) {}

  bool Confirm(const std::string& text) override {
    said.push_back(text);
    return true;
  }
  void Message(const std::string& text, context::MessageStyle) override { said.push_back(text); }
  void Closing(const std::string& text, context::MessageStyle style, const context::RunReport& r) override {
    closing = text;
    report = r;
    Message(text, style);
  }
  void Progress(const std::string&, bool) override {}
  std::string SourceAccount() override { return from_; }
  std::string TargetAccount() override { return kTargetAccount; }
  std::string ImportUser() override { return kImportUser; }
  bool CheckForUpdates() override { return update_; }
  bool StopRequested() override { return StopSignalled(); }

  std::vector<std::string> said;
  std::string closing;
  context::RunReport report;

 private:
  std::string from_;
  bool update_;
};

// How one run ended on one engine.
struct RunEnd {
  RunOutcome outcome = RunOutcome::kNotStarted;
  std::string closing;  // the closing message, or why the databases could not be opened
  context::RunReport report;
  std::vector<std::string> said;
  std::string backup;  // the backup the opening made, for a run on files
};

RunEnd Ended(RunOutcome outcome, const SelfTestOperator& op, std::string backup = {}) {
  return {outcome, op.closing, op.report, op.said, std::move(backup)};
}

// `text` with every mention of `from` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// What the two engines are compared by after a step. Texts that name a file name it below the sample's own
// folder as "<sample>", so that the two samples' folders compare equal.
struct Snapshot {
  std::map<std::string, std::vector<std::string>> rows;  // "source cProdgrp" -> its rows, each as text
  std::map<std::string, std::string> files;              // "ScanDocs/CD000001.pdf" -> its bytes
  std::vector<std::string> audit;                        // the audit lines without their time stamps
  std::vector<std::string> said;                         // what the run said, in order
};

// The rows of `table` of `db`, each value as text and Null as "<null>": in the engine's order when `ordered`
// (a SQLite file, whichever engine reads it), else sorted.
Status ReadRows(db::Database& db, const std::string& table, bool ordered, std::vector<std::string>* rows) {
  auto rs = db.OpenRecordset("Select * from [" + table + "]" + (ordered ? " order by _rowid_" : ""));
  if (!rs.ok()) return rs.status();
  for (; !(*rs)->Eof();) {
    std::string row;
    for (int c = 0; c < (*rs)->FieldCount(); ++c) {
      db::Value v;
      CIMPORT_RETURN_IF_ERROR((*rs)->GetValue(c, &v));
      std::string text = "<null>";
      if (!v.IsNull()) CIMPORT_RETURN_IF_ERROR(v.ToText(&text));
      row += text + "|";
    }
    rows->push_back(std::move(row));
    CIMPORT_RETURN_IF_ERROR((*rs)->MoveNext());
  }
  (*rs)->Close();
  if (!ordered) std::sort(rows->begin(), rows->end());
  return Status::OK();
}

// Every file below `folder` (ending in a separator), by its '/'-separated name below it.
Status ReadFiles(FileSystem& fs, const std::string& folder, const std::string& below,
                 std::map<std::string, std::string>* files) {
  std::vector<std::string> names;
  CIMPORT_RETURN_IF_ERROR(fs.ListFolder(folder, &names));
  for (const std::string& name : names) {
    const std::string path = JoinPath(folder, name);
    if (fs.IsFolder(path)) {
      CIMPORT_RETURN_IF_ERROR(ReadFiles(fs, JoinPath(path, ""), below + name + "/", files));
      continue;
    }
    std::string content;
    CIMPORT_RETURN_IF_ERROR(fs.ReadFile(path, kMaxCompared, &content));
    (*files)[below + name] = std::move(content);
  }
  return Status::OK();
}

// The lines of the audit file `path` without the time stamp `stamp` each ends in.
Status ReadAudit(FileSystem& fs, const std::string& path, const std::string& stamp,
                 std::vector<std::string>* lines) {
  std::string content;
  CIMPORT_RETURN_IF_ERROR(fs.ReadFile(path, kMaxCompared, &content));
  const std::string end = stamp + "\r\n\r\n";
  for (std::size_t at = 0; at < content.size();) {
    const std::size_t next = content.find("\r\n\r\n", at);
    if (next == std::string::npos) return Status::IOError("the audit file " + path + " ends in a cut line");
    std::string line = content.substr(at, next + 4 - at);
    if (line.size() < end.size() || line.compare(line.size() - end.size(), end.size(), end) != 0)
      return Status::IOError("a line of the audit file " + path + " does not end in the run's time: " + line);
    lines->push_back(line.substr(0, line.size() - end.size()));
    at = next + 4;
  }
  return Status::OK();
}

// The names of the complaint tables, and the source's AccountTransfer.
std::vector<std::string> TablesOf(bool source) {
  std::vector<std::string> names;
  for (const sample::TableDef& t : sample::ComplaintTables()) names.emplace_back(t.name);
  if (source) names.emplace_back(kAccountTransfer);
  return names;
}

// What the two databases of a run and its sample's folders hold after a step, and what the run said.
struct Place {
  db::Database* source = nullptr;
  db::Database* target = nullptr;
  bool ordered = false;    // both are SQLite files: rows compare in the engine's order
  std::string sample;      // the sample's folder: its name in texts becomes "<sample>"
  std::string source_dir;  // ending in a separator: the audit file
  std::string target_dir;  // ending in a separator: ScanDocs, Photos and Notes
};

// What `place` holds after a run that said `said`: its rows, the target's files and, `with_audit`, the audit
// lines without `stamp`, the time they were written at.
Status TakeSnapshot(FileSystem& fs, const Place& place, const std::string& stamp,
                    const std::vector<std::string>& said, bool with_audit, Snapshot* out) {
  for (bool source : {true, false}) {
    for (const std::string& table : TablesOf(source)) {
      std::vector<std::string> rows;
      Status read = ReadRows(source ? *place.source : *place.target, table, place.ordered, &rows);
      // The source's AccountTransfer is the run's own table: there before the first run only once made.
      if (!read.ok() && table == kAccountTransfer) continue;
      if (!read.ok()) return read.WithMessage("cannot read " + table + ": " + read.message());
      out->rows[std::string(source ? "source " : "target ") + table] = std::move(rows);
    }
  }
  for (std::string_view sub : sample::kComplaintFolders) {
    CIMPORT_RETURN_IF_ERROR(
        ReadFiles(fs, JoinPath(JoinPath(place.target_dir, sub), ""), std::string(sub) + "/", &out->files));
  }
  if (with_audit) {
    std::vector<std::string> lines;
    CIMPORT_RETURN_IF_ERROR(ReadAudit(fs, place.source_dir + kAuditFileName, stamp, &lines));
    for (std::string& line : lines) out->audit.push_back(Replaced(line, place.sample, "<sample>"));
    // Order-free where the engine's order differs, but each row's line within its step: the lines between
    // two of a step's own ("... Function entered", "... Function Complete and Exit") are sorted.
    if (!place.ordered) {
      auto from = out->audit.begin();
      for (auto it = out->audit.begin();; ++it) {
        if (it == out->audit.end() || it->find(" Function") != std::string::npos) {
          std::sort(from, it);
          if (it == out->audit.end()) break;
          from = std::next(it);
        }
      }
    }
  }
  for (const std::string& text : said) out->said.push_back(Replaced(text, place.sample, "<sample>"));
  return Status::OK();
}

// A short form of a long text, for a difference shown on one line.
std::string Short(const std::string& text) {
  constexpr std::size_t kMax = 160;
  return text.size() <= kMax ? text : text.substr(0, kMax) + "...";
}

// The first difference between what two lists hold, or empty.
std::string ListDifference(const std::vector<std::string>& driver, const std::vector<std::string>& builtin) {
  if (driver == builtin) return {};
  const std::size_t n = std::min(driver.size(), builtin.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (driver[i] != builtin[i])
      return "entry " + std::to_string(i + 1) + " is \"" + Short(driver[i]) + "\" through the driver, \"" +
             Short(builtin[i]) + "\" through the built-in engine";
  }
  return std::to_string(driver.size()) + " entries through the driver, " + std::to_string(builtin.size()) +
         " through the built-in engine";
}

// What differs between the two engines' snapshots after `when`, a line each; none when they agree.
std::vector<std::string> Differences(const std::string& when, const Snapshot& driver,
                                     const Snapshot& builtin) {
  std::vector<std::string> out;
  std::vector<std::string> tables;
  for (const auto& [name, rows] : builtin.rows) tables.push_back(name);
  for (const auto& [name, rows] : driver.rows)
    if (!builtin.rows.count(name)) tables.push_back(name);
  for (const std::string& table : tables) {
    auto d = driver.rows.find(table);
    auto b = builtin.rows.find(table);
    if (d == driver.rows.end() || b == builtin.rows.end()) {
      out.push_back(when + ": the table " + table + " is there only through " +
                    (d == driver.rows.end() ? "the built-in engine" : "the driver"));
      continue;
    }
    if (std::string why = ListDifference(d->second, b->second); !why.empty())
      out.push_back(when + ": the rows of " + table + " differ: " + why);
  }
  std::vector<std::string> driver_files, builtin_files;
  for (const auto& [name, bytes] : driver.files)
    driver_files.push_back(name + " (" + std::to_string(bytes.size()) + " bytes)");
  for (const auto& [name, bytes] : builtin.files)
    builtin_files.push_back(name + " (" + std::to_string(bytes.size()) + " bytes)");
  if (std::string why = ListDifference(driver_files, builtin_files); !why.empty())
    out.push_back(when + ": the target's files differ: " + why);
  else if (driver.files != builtin.files)
    out.push_back(when + ": the target's files differ in content");
  if (std::string why = ListDifference(driver.audit, builtin.audit); !why.empty())
    out.push_back(when + ": the audit lines differ: " + why);
  if (std::string why = ListDifference(driver.said, builtin.said); !why.empty())
    out.push_back(when + ": the messages differ: " + why);
  return out;
}

long RowCount(const Snapshot& s) {
  long n = 0;
  for (const auto& [name, rows] : s.rows) n += static_cast<long>(rows.size());
  return n;
}

// The CREATE TABLE statements of the complaint form as a driver's engine takes them: the generator's tables
// and indexes, with text as TEXT, whole numbers as INTEGER and other numbers as FLOAT (double precision in
// both Jet SQL and standard SQL, where REAL is single precision and would lose the sample's cents).
std::vector<std::string> DriverSchema() {
  std::vector<std::string> sql;
  for (const sample::TableDef& t : sample::ComplaintTables()) {
    std::string create = "CREATE TABLE [" + std::string(t.name) + "] (";
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
      const sample::FieldDef& c = t.columns[i];
      create += (i ? ", [" : "[") + std::string(c.name) + "] " +
                (c.type == sample::ColumnType::kText      ? "TEXT"
                 : c.type == sample::ColumnType::kInteger ? "INTEGER"
                                                          : "FLOAT");
    }
    sql.push_back(create + ")");
    for (const sample::IndexDef& index : t.indexes) {
      std::string name = "ix_" + std::string(t.name), columns;
      for (std::string_view c : index.columns) {
        name += "_" + std::string(c);
        columns += (columns.empty() ? "[" : ", [") + std::string(c) + "]";
      }
      sql.push_back("CREATE INDEX " + name + " ON [" + std::string(t.name) + "] (" + columns + ")");
    }
  }
  return sql;
}

Status CreateDriverSchema(db::Database& db) {
  for (const std::string& sql : DriverSchema()) {
    Status s = db.Execute(sql);
    if (!s.ok())
      return s.WithMessage("cannot make the complaint tables (" + Short(sql) + "): " + s.message());
  }
  return Status::OK();
}

// Adds every row of every complaint table of `from` (a sample file) to the same table of `to`, one table a
// transaction.
Status CopyRows(db::Database& from, db::Database& to) {
  for (const sample::TableDef& t : sample::ComplaintTables()) {
    std::string columns, marks;
    for (const sample::FieldDef& c : t.columns) {
      columns += (columns.empty() ? "[" : ", [") + std::string(c.name) + "]";
      marks += marks.empty() ? "?" : ", ?";
    }
    const std::string insert =
        "INSERT INTO [" + std::string(t.name) + "] (" + columns + ") VALUES (" + marks + ")";
    auto rs = from.OpenRecordset("Select * from [" + std::string(t.name) + "] order by _rowid_");
    if (!rs.ok()) return rs.status();
    CIMPORT_RETURN_IF_ERROR(to.BeginTransaction());
    Status s;
    for (; s.ok() && !(*rs)->Eof(); s = (*rs)->MoveNext()) {
      std::vector<db::Value> values(t.columns.size());
      for (std::size_t c = 0; s.ok() && c < values.size(); ++c)
        s = (*rs)->GetValue(static_cast<int>(c), &values[c]);
      if (s.ok()) s = to.Execute(insert, values);
    }
    (*rs)->Close();
    if (!s.ok()) {
      (void)to.Rollback();
      return s.WithMessage("cannot copy the sample's " + std::string(t.name) + " rows: " + s.message());
    }
    CIMPORT_RETURN_IF_ERROR(to.Commit());
  }
  return Status::OK();
}

// The built-in engine: SQLite files through it, whatever the settings say of drivers.
db::ConnectOptions BuiltIn(const db::ConnectOptions& how) {
  db::ConnectOptions builtin(how.connect);
  builtin.sqlite_module = how.sqlite_module;
  return builtin;
}

// The Jet driver the files are made through: the one `named`, else the one a run would find for `file`. With
// none installed, what to install, as the driver search says it.
Result<std::string> JetDriver(const std::string& named, const std::string& file) {
  if (named.empty()) {
    Result<std::vector<std::string>> installed = db::odbc::InstalledDrivers();
    if (installed.ok() && std::none_of(installed->begin(), installed->end(), db::odbc::IsJetDriverName))
      return Status::NotSupported("No Jet driver is installed, so there is none to test: " +
                                  db::odbc::NoJetDriverText(db::odbc::ThisDriverPlatform()));
  }
  return db::odbc::FindJetDriver(named, file);
}

// The sample's own folder (that of its source and target folders), as texts name it.
std::string SampleFolder(const sample::SampleResult& s) { return FolderOf(s.source_folder); }

// One engine's side of a self-test on files: its sample and how its files are opened.
struct FileSide {
  db::ConnectOptions how;
  sample::SampleResult files;
  bool ordered = false;
};

// An import (or update run) on a side's files, as the command line makes it: opened (the target backed up),
// run, closed; then what it left.
RunEnd ImportFiles(FileSystem& fs, const FileSide& side, bool update, const RunServices& services,
                   const std::string& stamp, Snapshot* snapshot, Status* read) {
  OpenedPair opened;
  SelfTestOperator op(side.files.main_account, update);
  Status s = OpenDB(fs, side.files.source_path, side.files.target_path, side.how, &opened);
  if (!s.ok()) return {RunOutcome::kNotStarted, s.message(), {}, {}, {}};
  RunOutcome outcome = cmdImport(opened, op, services);
  const std::string backup = opened.backupFile;
  *read = TakeSnapshot(fs,
                       {opened.dbSource, opened.dbTarget, side.ordered, SampleFolder(side.files),
                        FolderOf(side.files.source_path), FolderOf(side.files.target_path)},
                       stamp, op.said, true, snapshot);
  Status closed = opened.Close();
  if (!closed.ok() && outcome == RunOutcome::kCompleted) {
    outcome = RunOutcome::kCancelled;
    op.closing = closed.message();
  }
  return Ended(outcome, op, backup);
}

// Whether both sides' runs completed; `detail` says what they ended with otherwise.
bool BothCompleted(const RunEnd& driver, const RunEnd& builtin, std::string* detail) {
  if (driver.outcome == RunOutcome::kCompleted && builtin.outcome == RunOutcome::kCompleted) {
    long added = 0, updated = 0, files = 0;
    for (const context::StepCounts& c : driver.report.steps) {
      added += c.rows_added;
      updated += c.rows_updated;
      files += c.files_copied + c.files_replaced;
    }
    *detail = driver.closing + " through both engines: " + std::to_string(added) + " rows added, " +
              std::to_string(updated) + " updated, " + std::to_string(files) + " files copied";
    return true;
  }
  auto ending = [](const RunEnd& e) {
    std::string text = e.closing.empty() ? std::string("no closing message") : e.closing;
    if (!e.report.cause.empty()) text += " (" + e.report.cause + ")";
    if (!e.report.row.empty()) text += " at row " + e.report.row;
    return text;
  };
  *detail = driver.outcome != RunOutcome::kCompleted ? "through the driver: " + ending(driver)
                                                     : "through the built-in engine: " + ending(builtin);
  return false;
}

// Removes the scratch folder and everything below it (the file system's scratch folder removes only the files
// directly in it); whether it is gone. The name is UTF-8, on every host.
bool RemoveTree(FileSystem& fs, const std::string& folder) {
  std::error_code error;
  std::filesystem::remove_all(std::filesystem::path(std::u8string(folder.begin(), folder.end())), error);
  return !fs.IsFolder(folder);
}

class SelfTest {
 public:
  SelfTest(SelfTestKind kind, const db::ConnectOptions& how, const RunServices& services)
      : kind_(kind), how_(how), fs_(*services.fs), clock_(services.clock->Now()), services_(services) {
    services_.clock = &clock_;
    stamp_ = services.format->General(clock_.Now());
  }

  SelfTestResult Run() {
    Result<std::unique_ptr<ScratchFolder>> scratch = fs_.NewScratchFolder();
    if (!scratch.ok()) {
      Add("scratch folder", false, scratch.status().message());
      return std::move(result_);
    }
    scratch_ = (*scratch)->path();
    if (kind_ == SelfTestKind::kConnectString)
      OnDataSource();
    else
      OnFiles();
    CleanUp();
    return std::move(result_);
  }

 private:
  bool Add(const std::string& name, bool ok, const std::string& detail) {
    result_.steps.push_back({name, ok, detail});
    return ok;
  }

  Status Generate(const std::string& name, sample::SampleResult* out) {
    return sample::GenerateSampleDatabases(fs_, SelfTestSample(scratch_ + name), out);
  }

  // --- Files: Jet files made through the Jet driver, or the sample's SQLite files through an ODBC driver.

  void OnFiles() {
    FileSide driver, builtin;
    builtin.how = BuiltIn(how_);
    // Both SQLite files: compared in the engine's order; a Jet file's rows come in its engine's own, so then
    // both sides are compared order-free.
    builtin.ordered = driver.ordered = kind_ == SelfTestKind::kOdbcDriver;
    driver.how = how_;
    Status s = Generate("builtin", &builtin.files);
    if (s.ok()) s = Generate("driver", &driver.files);
    if (!s.ok()) {
      Add("sample", false, "cannot make the sample databases: " + s.message());
      return;
    }
    if (kind_ == SelfTestKind::kJet) {
      if (!MakeJetFiles(&driver)) return;
    } else {
      result_.through = how_.odbc_driver;
      auto db = db::OpenDatabase(fs_, driver.files.source_path, false, true, driver.how);
      if (!db.ok()) {
        Add("driver", false, db.status().message());
        return;
      }
      (void)(*db)->Close();
      Add("driver", true, how_.odbc_driver + " opened the sample's SQLite files");
    }

    // The import, then an update run of it.
    for (bool update : {false, true}) {
      Snapshot d, b;
      Status read_d, read_b;
      RunEnd on_driver = ImportFiles(fs_, driver, update, services_, stamp_, &d, &read_d);
      RunEnd on_builtin = ImportFiles(fs_, builtin, update, services_, stamp_, &b, &read_b);
      std::string detail;
      const std::string name = update ? "update run" : "import";
      const bool completed = BothCompleted(on_driver, on_builtin, &detail);
      if (!Add(name, completed, detail)) return;
      if (!Compared(name, d, read_d, b, read_b)) return;
      driver_backup_ = on_driver.backup;
      builtin_backup_ = on_builtin.backup;
      if (!update) after_import_ = d;
    }
    if (!CheckFiles(driver, builtin)) return;
    if (!UndoFiles(driver, builtin)) return;
    AddComparison();
  }

  // Makes the driver's side into Jet files: each sample file is made again through the Jet driver (CREATE_DB)
  // and filled with its rows through the driver.
  bool MakeJetFiles(FileSide* side) {
    side->how.odbc_driver.clear();  // Jet files through the Jet driver, SQLite ones through the engine
    side->how.connect.clear();      // the files it makes have no database password
    Result<std::string> driver = JetDriver(how_.jet_driver, side->files.source_path);
    if (!driver.ok()) return Add("driver", false, driver.status().message());
    result_.through = *driver;
    side->how.jet_driver = *driver;
    for (const std::string& path : {side->files.source_path, side->files.target_path}) {
      const std::string seed = path + ".sample";
      Status s = fs_.ReplaceFile(path, seed);
      if (s.ok()) s = db::odbc::CreateJetFile(*driver, path);
      if (s.ok()) s = FillFrom(seed, path, side->how);
      if (s.ok()) s = fs_.RemoveFile(seed);
      if (!s.ok()) return Add("driver", false, s.message());
    }
    return Add("driver", true, "\"" + *driver + "\" made two Jet files and took the sample's rows");
  }

  // Fills the new file `path` (opened with `how`) with the complaint tables and the rows of the sample file
  // `seed`.
  Status FillFrom(const std::string& seed, const std::string& path, const db::ConnectOptions& how) {
    auto from = db::OpenDatabase(fs_, seed, false, true, BuiltIn(how_));
    if (!from.ok()) return from.status();
    auto to = db::OpenDatabase(fs_, path, false, false, how);
    if (!to.ok()) return to.status();
    Status s = CreateDriverSchema(**to);
    if (s.ok()) s = CopyRows(**from, **to);
    Status closed = (*to)->Close();
    (void)(*from)->Close();
    return s.ok() ? closed : s;
  }

  // A check of one more update run on both sides: the same findings.
  bool CheckFiles(const FileSide& driver, const FileSide& builtin) {
    std::map<bool, Result<CheckResult>> found;
    for (bool on_driver : {true, false}) {
      const FileSide& side = on_driver ? driver : builtin;
      OpenedPair opened;
      Status s =
          OpenDB(fs_, side.files.source_path, side.files.target_path, side.how, &opened, OpenFor::kCheck);
      SelfTestOperator op(side.files.main_account, true);
      found.emplace(on_driver, s.ok() ? CheckImport(opened, op, services_) : Result<CheckResult>(s));
      (void)opened.Close();
    }
    const Result<CheckResult>& d = found.at(true);
    const Result<CheckResult>& b = found.at(false);
    if (!d.ok()) return Add("check", false, "through the driver: " + d.status().message());
    if (!b.ok()) return Add("check", false, "through the built-in engine: " + b.status().message());
    if (d->outcome != RunOutcome::kCompleted)
      return Add("check", false,
                 "through the driver the import would end: " + d->message + " " + d->report.cause);
    if (b->outcome != RunOutcome::kCompleted)
      return Add("check", false, "through the built-in engine the import would end: " + b->message);
    Add("check", true, "both engines say the update run would end: " + d->message);
    if (!(d->report.steps == b->report.steps)) differences_.push_back("check: the steps' counts differ");
    if (std::string why = ListDifference(d->messages, b->messages); !why.empty())
      differences_.push_back("check: the messages differ: " + why);
    ++compared_steps_;
    return differences_.empty() || Add("comparison", false, differences_.front());
  }

  // An undo of the update run on both sides: the target back as the import left it.
  bool UndoFiles(const FileSide& driver, const FileSide& builtin) {
    Snapshot after[2];
    for (int i = 0; i < 2; ++i) {
      const FileSide& side = i == 0 ? driver : builtin;
      UndoReport report;
      Status s = UndoImport(fs_, i == 0 ? driver_backup_ : builtin_backup_, {}, side.how, clock_,
                            *services_.format, &report);
      if (!s.ok())
        return Add(
            "undo", false,
            std::string(i == 0 ? "through the driver: " : "through the built-in engine: ") + s.message());
      auto source = db::OpenDatabase(fs_, side.files.source_path, false, true, side.how);
      auto target = db::OpenDatabase(fs_, side.files.target_path, false, true, side.how);
      if (!source.ok() || !target.ok())
        return Add("undo", false, (source.ok() ? target : source).status().message());
      std::vector<std::string> lines;
      for (const std::string& line : report.lines)
        lines.push_back(Replaced(line, SampleFolder(side.files), "<sample>"));
      Status read = TakeSnapshot(fs_,
                                 {source->get(), target->get(), side.ordered, SampleFolder(side.files),
                                  FolderOf(side.files.source_path), FolderOf(side.files.target_path)},
                                 stamp_, lines, false, &after[i]);
      (void)(*source)->Close();
      (void)(*target)->Close();
      if (!read.ok()) return Add("undo", false, "cannot read what the undo left: " + read.message());
    }
    // The driver's target as the import left it: its rows and files (the source keeps what the update run
    // wrote to its AccountTransfer).
    Snapshot import_target = after_import_, undone_target = after[0];
    for (Snapshot* s : {&import_target, &undone_target}) {
      s->audit.clear();
      s->said.clear();
      for (auto it = s->rows.begin(); it != s->rows.end();)
        it = it->first.rfind("source ", 0) == 0 ? s->rows.erase(it) : std::next(it);
    }
    std::vector<std::string> back = Differences("the undo", undone_target, import_target);
    if (!back.empty()) return Add("undo", false, "the target is not as the import left it: " + back.front());
    Add("undo", true, "both engines put the target back as the import left it");
    for (std::string& d : Differences("after the undo", after[0], after[1])) differences_.push_back(d);
    ++compared_steps_;
    return differences_.empty() || Add("comparison", false, differences_.front());
  }

  // Whether the two snapshots of a run agree; a failed comparison ends the test.
  bool Compared(const std::string& when, const Snapshot& driver, const Status& read_driver,
                const Snapshot& builtin, const Status& read_builtin) {
    if (!read_driver.ok())
      return Add("comparison", false, "after the " + when + ", through the driver: " + read_driver.message());
    if (!read_builtin.ok())
      return Add("comparison", false,
                 "after the " + when + ", through the built-in engine: " + read_builtin.message());
    for (std::string& d : Differences("after the " + when, driver, builtin)) differences_.push_back(d);
    ++compared_steps_;
    rows_ = std::max(rows_, RowCount(driver));
    files_ = std::max(files_, static_cast<long>(driver.files.size()));
    audit_ = std::max(audit_, static_cast<long>(driver.audit.size()));
    if (differences_.empty()) return true;
    std::string detail = differences_.front();
    if (differences_.size() > 1) detail += " (and " + std::to_string(differences_.size() - 1) + " more)";
    return Add("comparison", false, detail);
  }

  void AddComparison() {
    Add("comparison", true,
        "the same on both engines after each of " + std::to_string(compared_steps_) + " steps: up to " +
            std::to_string(rows_) + " rows of " +
            std::to_string(TablesOf(true).size() + TablesOf(false).size()) + " tables, " +
            std::to_string(files_) + " files, " + std::to_string(audit_) +
            " audit lines (without their time stamps) and the runs' messages");
  }

  // --- A data source: complaint tables made there, once as the target and once as the source.

  void OnDataSource() {
    result_.through = "the data source of --odbc-connect";
    auto ds = db::OpenConnectString("the data source", how_, false);
    if (!ds.ok()) {
      Add("driver", false, ds.status().message());
      return;
    }
    data_source_ = std::move(*ds);
    if (Status w = data_source_->CanWrite(); !w.ok()) {
      Add("driver", false, w.message());
      return;
    }
    if (Status s = FindOurTables(true); !s.ok()) {
      Add("driver", false, s.message());
      return;
    }
    Add("driver", true, "reached the data source, which may be written and holds no complaint tables");
    for (bool into : {true, false}) {
      if (!PassOnDataSource(into)) return;
    }
    AddComparison();
  }

  // Whether the data source holds a table of the complaint form (or AccountTransfer): refused when `refuse`,
  // so that nothing of another's is written or dropped; otherwise the names of those it holds.
  Status FindOurTables(bool refuse, std::vector<std::string>* held = nullptr) {
    db::TableDefs& defs = data_source_->tableDefs();
    CIMPORT_RETURN_IF_ERROR(defs.Refresh());
    for (const std::string& name : TablesOf(true)) {
      for (int i = 0; i < defs.Count(); ++i) {
        if (!db::EqualsNoCase(defs.Name(i), name)) continue;
        if (refuse)
          return Status::InvalidArgument(
              "the data source holds a table " + defs.Name(i) +
              " already: the self-test needs one without the complaint tables, and "
              "changes no table it did not make");
        if (held != nullptr) held->push_back(defs.Name(i));
      }
    }
    return Status::OK();
  }

  // Drops the tables the self-test made in the data source; the error of the first that would not go.
  Status DropOurTables() {
    if (!tables_made_) return Status::OK();
    std::vector<std::string> held;
    Status s = FindOurTables(false, &held);
    for (const std::string& name : held) {
      Status dropped = data_source_->Execute("DROP TABLE [" + name + "]");
      if (dropped.ok()) ++dropped_;
      if (s.ok() && !dropped.ok()) s = dropped;
    }
    if (s.ok()) tables_made_ = false;
    return s;
  }

  // An import and an update run with the data source as the target (`into`) or as the source, and the same
  // on two SQLite files through the built-in engine.
  bool PassOnDataSource(bool into) {
    const std::string where = into ? " into the data source" : " from the data source";
    sample::SampleResult driver, builtin;
    const std::string prefix = into ? "into-" : "from-";
    Status s = Generate(prefix + "builtin", &builtin);
    if (s.ok()) s = Generate(prefix + "driver", &driver);
    // A run with no backup has no folder to keep a target file it replaces in: the target's own files go.
    for (const sample::SampleResult* side : {&driver, &builtin}) {
      for (std::string_view sub : sample::kComplaintFolders) {
        const std::string folder = JoinPath(side->target_folder, sub);
        std::vector<std::string> names;
        if (s.ok()) s = fs_.ListFolder(folder, &names);
        for (std::size_t i = 0; s.ok() && i < names.size(); ++i)
          s = fs_.RemoveFile(JoinPath(folder, names[i]));
      }
    }
    if (!s.ok()) return Add("sample", false, "cannot make the sample databases: " + s.message());

    tables_made_ = true;
    s = CreateDriverSchema(*data_source_);
    if (s.ok()) {
      auto seed =
          db::OpenDatabase(fs_, into ? driver.target_path : driver.source_path, false, true, BuiltIn(how_));
      s = seed.ok() ? CopyRows(**seed, *data_source_) : seed.status();
      if (seed.ok()) (void)(*seed)->Close();
    }
    if (!s.ok()) return Add("import" + where, false, s.message());

    // The file of the other side, and both of the built-in engine's, through the built-in engine.
    auto other =
        db::OpenDatabase(fs_, into ? driver.source_path : driver.target_path, false, false, BuiltIn(how_));
    auto b_source = db::OpenDatabase(fs_, builtin.source_path, false, false, BuiltIn(how_));
    auto b_target = db::OpenDatabase(fs_, builtin.target_path, false, false, BuiltIn(how_));
    for (auto* r : {&other, &b_source, &b_target})
      if (!r->ok()) return Add("import" + where, false, r->status().message());
    OpenedPair on_driver{into ? other->get() : data_source_.get(),
                         into ? data_source_.get() : other->get(),
                         "",
                         FolderOf(driver.source_path),
                         FolderOf(driver.target_path),
                         how_};
    OpenedPair on_builtin{
        b_source->get(), b_target->get(), "", FolderOf(builtin.source_path), FolderOf(builtin.target_path),
        BuiltIn(how_)};

    bool ok = true;
    for (bool update : {false, true}) {
      const std::string name = (update ? "update run" : "import") + where;
      if (update && !into) {
        // See RunSelfTest: the run's own search for it would miss it where names are folded to lower case.
        Status dropped = data_source_->Execute(std::string("DROP TABLE [") + kAccountTransfer + "]");
        if (!dropped.ok()) {
          ok = Add(name, false, "cannot drop AccountTransfer before the update run: " + dropped.message());
          break;
        }
      }
      Snapshot d, b;
      SelfTestOperator op_d(driver.main_account, update), op_b(builtin.main_account, update);
      RunEnd end_d = Ended(cmdImport(on_driver, op_d, services_), op_d);
      RunEnd end_b = Ended(cmdImport(on_builtin, op_b, services_), op_b);
      std::string detail;
      const bool completed = BothCompleted(end_d, end_b, &detail);
      if (update && !into) detail += "; AccountTransfer was dropped before it";
      if (!(ok = Add(name, completed, detail))) break;
      Status read_d = TakeSnapshot(fs_,
                                   {on_driver.dbSource, on_driver.dbTarget, false, SampleFolder(driver),
                                    on_driver.sourceFolder, on_driver.targetFolder},
                                   stamp_, op_d.said, true, &d);
      Status read_b = TakeSnapshot(fs_,
                                   {on_builtin.dbSource, on_builtin.dbTarget, false, SampleFolder(builtin),
                                    on_builtin.sourceFolder, on_builtin.targetFolder},
                                   stamp_, op_b.said, true, &b);
      if (!(ok = Compared(name, d, read_d, b, read_b))) break;
    }
    for (auto* r : {&other, &b_source, &b_target}) (void)(**r)->Close();
    Status dropped = DropOurTables();
    if (!dropped.ok())
      return Add("clean-up", false, "cannot drop the tables made in the data source: " + dropped.message());
    return ok;
  }

  // Drops what was made in the data source and removes the scratch folder; says so on the last line.
  void CleanUp() {
    std::string detail;
    bool ok = true;
    if (data_source_) {
      Status dropped = DropOurTables();
      Status closed = data_source_->Close();
      data_source_.reset();
      if (!dropped.ok()) {
        ok = false;
        detail = "cannot drop the tables made in the data source: " + dropped.message() + "; ";
      } else if (dropped_ > 0) {
        detail = "dropped the " + std::to_string(dropped_) + " tables made in the data source; ";
      }
      if (!closed.ok()) {
        ok = false;
        detail += "cannot close the data source: " + closed.message() + "; ";
      }
    }
    if (RemoveTree(fs_, scratch_)) {
      detail += "removed the scratch folder " + scratch_;
    } else {
      ok = false;
      detail += "cannot remove the scratch folder " + scratch_;
    }
    Add("clean-up", ok, detail);
  }

  SelfTestKind kind_;
  db::ConnectOptions how_;
  FileSystem& fs_;
  FrozenClock clock_;
  RunServices services_;
  std::string stamp_;
  std::string scratch_;
  SelfTestResult result_;

  std::string driver_backup_, builtin_backup_;
  Snapshot after_import_;
  std::vector<std::string> differences_;
  int compared_steps_ = 0;
  long rows_ = 0, files_ = 0, audit_ = 0;

  std::unique_ptr<db::Database> data_source_;
  bool tables_made_ = false;
  int dropped_ = 0;
};

}  // namespace

bool SelfTestResult::Passed() const {
  if (steps.empty()) return false;
  return std::all_of(steps.begin(), steps.end(), [](const SelfTestStep& s) { return s.ok; });
}

SelfTestResult RunSelfTest(SelfTestKind kind, const db::ConnectOptions& how, const RunServices& services) {
  return SelfTest(kind, how, services).Run();
}

}  // namespace cimport::run
