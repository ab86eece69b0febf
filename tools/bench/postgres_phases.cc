#include "postgres_phases.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "context/audit_log.h"
#include "db/engine.h"
#include "run/driver.h"
#include "sample/complaint_schema.h"
#include "timed_matches.h"

namespace cimport::bench {
namespace {

namespace fs = std::filesystem;

// The cluster's connect string with `database` in place of the database it names.
std::string WithDatabase(const std::string& connect, const std::string& database) {
  const std::string key = "Database=";
  const std::size_t at = connect.find(key);
  if (at == std::string::npos) return connect + ";Database=" + database;
  const std::size_t end = connect.find(';', at);
  return connect.substr(0, at + key.size()) + database +
         (end == std::string::npos ? "" : connect.substr(end));
}

Result<std::unique_ptr<db::Database>> Open(const std::string& connect, const std::string& database) {
  db::ConnectOptions how;
  how.odbc_connect = WithDatabase(connect, database);
  return db::OpenConnectString("PostgreSQL database " + database, how, false);
}

// A new database of the cluster, with the collation the program's PostgreSQL dialect gives every text column
// (the same set-up as the tests' NewPostgresDatabase); what had the name goes first.
std::string MakeDatabase(const std::string& connect, const std::string& name) {
  {
    // The database the cluster script makes, there to connect to.
    auto cluster = Open(connect, "cimport");
    if (!cluster.ok()) return cluster.status().message();
    (void)(*cluster)->Execute("DROP DATABASE IF EXISTS " + name);
    if (Status st = (*cluster)->Execute("CREATE DATABASE " + name); !st.ok()) return st.message();
    (void)(*cluster)->Close();
  }
  auto db = Open(connect, name);
  if (!db.ok()) return db.status().message();
  Status st = (*db)->Execute(
      "CREATE COLLATION cimport_nocase (provider = icu, locale = 'und-u-ks-level2', deterministic = false)");
  if (st.ok()) st = (*db)->Close();
  return st.ok() ? std::string() : st.message();
}

// Every table and index of the complaint form in `name` (opened anew, so the collation is found), and every
// row of the SQLite file `from`.
std::string Fill(const std::string& connect, const std::string& name, const std::string& from) {
  auto to = Open(connect, name);
  if (!to.ok()) return to.status().message();
  if (Status st = sample::CreateComplaintSchema(**to); !st.ok()) return st.message();
  auto source = db::OpenDatabase(*DefaultFileSystem(), from, false, true, "");
  if (!source.ok()) return source.status().message();
  for (const sample::TableDef& table : sample::ComplaintTables()) {
    std::string columns, marks;
    for (const sample::FieldDef& c : table.columns) {
      columns += (columns.empty() ? "[" : ", [") + std::string(c.name) + "]";
      marks += marks.empty() ? "?" : ", ?";
    }
    const std::string insert =
        "INSERT INTO [" + std::string(table.name) + "] (" + columns + ") VALUES (" + marks + ")";
    auto rs = (*source)->OpenRecordset("Select " + columns + " from [" + std::string(table.name) + "]");
    if (!rs.ok()) return rs.status().message();
    if (Status st = (*to)->BeginTransaction(); !st.ok()) return st.message();
    std::vector<db::Value> row(table.columns.size());
    for (long n = 1; !(*rs)->Eof(); ++n) {
      for (int c = 0; c < static_cast<int>(row.size()); ++c)
        if (Status st = (*rs)->GetValue(c, &row[static_cast<std::size_t>(c)]); !st.ok()) return st.message();
      if (Status st = (*to)->Execute(insert, row); !st.ok()) return st.message();
      if (n % 20000 == 0) {
        if (Status st = (*to)->Commit(); !st.ok()) return st.message();
        if (Status st = (*to)->BeginTransaction(); !st.ok()) return st.message();
      }
      if (Status st = (*rs)->MoveNext(); !st.ok()) return st.message();
    }
    if (Status st = (*to)->Commit(); !st.ok()) return st.message();
  }
  if (Status st = (*to)->Execute("ANALYZE"); !st.ok()) return st.message();
  Status st = (*to)->Close();
  return st.ok() ? std::string() : st.message();
}

// The rows the whole-table scans of `name`'s tables have read, from the cluster's statistics; -1 when they
// cannot be read.
long long RowsReadByScans(const std::string& connect, const std::string& name) {
  auto db = Open(connect, name);
  if (!db.ok()) return -1;
  auto rs = (*db)->OpenRecordset(
      "SELECT CAST(coalesce(sum(seq_tup_read), 0) AS bigint) AS n FROM pg_stat_user_tables");
  long long n = -1;
  db::Value v;
  std::string text;
  if (rs.ok() && !(*rs)->Eof() && (*rs)->GetValue(0, &v).ok() && v.ToText(&text).ok()) n = std::stoll(text);
  if (rs.ok()) (*rs)->Close();
  (void)(*db)->Close();
  return n;
}

// The statistics once a closed connection's server process has handed its counts in (it does so as it ends).
long long SettledRowsReadByScans(const std::string& connect, const std::string& name) {
  long long last = RowsReadByScans(connect, name);
  for (int i = 0; i < 10; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long long now = RowsReadByScans(connect, name);
    if (now == last) return now;
    last = now;
  }
  return last;
}

// Answers Yes, and says nothing but a failed run's cause.
class Operator final : public context::Operator {
 public:
  Operator(std::string source, bool update) : source_(std::move(source)), update_(update) {}
  bool Confirm(const std::string&) override { return true; }
  void Message(const std::string& text, context::MessageStyle) override { last_ = text; }
  void Closing(const std::string& text, context::MessageStyle style,
               const context::RunReport& report) override {
    cause_ = report.cause;
    Message(text, style);
  }
  void Progress(const std::string&, bool) override {}
  std::string SourceAccount() override { return source_; }
  std::string TargetAccount() override { return "Benchmark Account"; }
  std::string ImportUser() override { return "BENCH"; }
  bool CheckForUpdates() override { return update_; }
  std::string Said() const { return last_ + (cause_.empty() ? "" : " (" + cause_ + ")"); }

 private:
  std::string source_, last_, cause_;
  bool update_;
};

}  // namespace

std::string ReadConnectFile(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

std::string FillPostgres(const PostgresPair& pair, const sample::SampleResult& s) {
  std::error_code ec;
  fs::remove_all(pair.target_folder, ec);
  if (Status st = sample::CreateComplaintFolders(*DefaultFileSystem(), pair.target_folder); !st.ok())
    return st.message();
  if (auto e = MakeDatabase(pair.connect, pair.source_name); !e.empty()) return e;
  if (auto e = MakeDatabase(pair.connect, pair.target_name); !e.empty()) return e;
  if (auto e = Fill(pair.connect, pair.source_name, s.source_path); !e.empty()) return e;
  return Fill(pair.connect, pair.target_name, s.target_path);
}

std::string ImportOnPostgres(const PostgresPair& pair, const std::string& source_account, bool update,
                             long long* rows_read_by_scans) {
  const long long scans_before = SettledRowsReadByScans(pair.connect, pair.target_name);
  std::string outcome;
  {
    auto source = Open(pair.connect, pair.source_name);
    if (!source.ok()) return source.status().message();
    auto target = Open(pair.connect, pair.target_name);
    if (!target.ok()) return target.status().message();
    // The run makes the source's AccountTransfer afresh, dropping the one it finds by its name as written;
    // PostgreSQL lists it in lower case, so the one the import left would stand in the way.
    if (Status st = (*source)->Execute("DROP TABLE IF EXISTS AccountTransfer"); !st.ok()) return st.message();
    // As a run is handed them: no backup (a database of a server is no file to copy), the audit file and the
    // files beside the generated source, the files copied into a folder of the benchmark's own.
    run::OpenedPair open{
        source->get(), target->get(), "", pair.source_folder + "/", pair.target_folder + "/", {}};
    Operator op(source_account, update);
    const run::RunOutcome ended =
        run::cmdImport(open, op, {DefaultFileSystem(), SystemClock(), context::HostDateTimeFormat()});
    if (ended != run::RunOutcome::kCompleted) outcome = "the run did not complete: " + op.Said();
    (void)(*source)->Close();
    (void)(*target)->Close();
  }
  if (rows_read_by_scans != nullptr) {
    const long long after = SettledRowsReadByScans(pair.connect, pair.target_name);
    *rows_read_by_scans = scans_before < 0 || after < 0 ? -1 : after - scans_before;
  }
  return outcome;
}

std::string MatchesOnPostgres(const PostgresPair& pair, long count) {
  auto opened = Open(pair.connect, pair.target_name);
  if (!opened.ok()) return opened.status().message();
  db::Database& db = **opened;
  for (const TimedMatch& m : kTimedMatches) {
    // The keys of the benchmark account's rows, spread over it.
    std::vector<std::vector<db::Value>> params;
    const std::string keys =
        std::string("Select ") + m.key_columns + " from " + m.table + " where account = 'Benchmark Account'";
    if (std::string e = MatchKeys(db, keys, count, &params); !e.empty()) return e;
    if (params.empty()) return std::string("no rows of the account in ") + m.table;
    long found = 0;
    auto start = std::chrono::steady_clock::now();
    for (const auto& p : params) {
      auto rs = db.OpenRecordset(m.sql, p);
      if (!rs.ok()) return rs.status().message();
      found += (*rs)->RecordCount() == 1 ? 1 : 0;
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("  %-18s %-9s %.1f us a match (%ld of %zu found)\n", "matches (pg)", m.table,
                secs * 1e6 / static_cast<double>(params.size()), found, params.size());
    if (found != static_cast<long>(params.size()))
      return std::string("a match of ") + m.table + " did not find its one row";
  }
  std::fflush(stdout);
  Status st = db.Close();
  return st.ok() ? std::string() : st.message();
}

void DropPostgres(const PostgresPair& pair) {
  auto cluster = Open(pair.connect, "cimport");
  if (!cluster.ok()) return;
  for (const std::string& name : {pair.source_name, pair.target_name})
    (void)(*cluster)->Execute("DROP DATABASE IF EXISTS " + name);
  (void)(*cluster)->Close();
}

}  // namespace cimport::bench
