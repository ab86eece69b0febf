// Measures an import of a large generated account against a bulk copy of the same rows and files.
//
//   import-benchmark [--sizes 10000,100000] [--work DIR] [--keep] [--plain-text] [--phases check,import,...]
//
// --phases runs only the phases named (bulk, check, import, check-update, update, lookups, backup); the
// update phases then run on the target as the phases before them left it.
// --plain-text generates files whose text columns are plain TEXT rather than TEXT COLLATE NOCASE, to compare
// an import of either form.
//
// For each size (complaints of the account) it generates a source and a fresh target, then measures, each
// phase in a child process of its own so that its peak memory is its own:
//   check           the command line's pre-flight check of that import, on the fresh target
//   import          the command line's import into the fresh target, "Check For Updates" not ticked
//   check --update  the check of the update import, on the filled target
//   import --update the same import again into the now filled target, every row matched
//   bulk baseline   ATTACH + INSERT ... SELECT per table into a copy of the fresh target, and a plain copy of
//                   the same files
//   lookups         the update's per-row matches on the filled target, one by one: the cost of building the
//                   lookup tables that serve them, the time per match, and that no match reads a whole table
//   backup          the engine's backup of the filled target, against a plain copy of the file
//   import-odbc     the import into a copy of the fresh target with both databases opened through ODBC
//                   (the SQLite ODBC driver), against the bulk baseline as the import is
//   update-odbc     the update import through ODBC again into that copy, now filled
//
// --postgres CONNECT-FILE adds phases on a PostgreSQL cluster through psqlODBC, the generic ODBC path of a
// Jet driver (the file is the one tests/testing/postgres_cluster.sh writes: start a cluster with `bash
// tests/testing/postgres_cluster.sh start DIR`, pass DIR/connect, stop it after):
//   fill-postgres   two databases made on the cluster and filled with the generated source and target
//   import-postgres the import into that target, "Check For Updates" not ticked
//   update-postgres the same import again, every row matched: its time per row, and the rows the target's
//                   whole-table scans read meanwhile (from the cluster's statistics)
//   matches-postgres the update's complaint and document matches one by one on the filled target
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli.h"
#include "context/audit_log.h"
#include "db/engine.h"
#include "db/sqlite/sqlite_database.h"
#include "postgres_phases.h"
#include "sample/complaint_schema.h"
#include "sample/sample_generator.h"
#include "timed_matches.h"
#include "transfer/document_folders.h"

namespace fs = std::filesystem;
using namespace cimport;

namespace {

constexpr char kTargetAccount[] = "Benchmark Account";

struct Measure {
  bool ok = false;
  double seconds = 0;
  long peak_kb = 0;
  std::string note;
};

bool g_caches_dropped = false;
bool g_warm = false;  // --warm: the file cache is left as the phase before left it

void DropCaches() {
  if (g_warm) return;
  std::FILE* f = std::fopen("/proc/sys/vm/drop_caches", "w");
  if (f == nullptr) return;
  g_caches_dropped = std::fputs("3\n", f) >= 0;
  g_caches_dropped = (std::fclose(f) == 0) && g_caches_dropped;
}

// Runs `phase` in a child process; its time and the child's peak resident memory come back through a pipe.
Measure InChild(const std::function<std::string()>& phase) {
  // Each phase starts with the disk written out and, where the benchmark may (as root), with the file cache
  // emptied, so that no phase pays for the writes of the one before or profits from its reads.
  sync();
  DropCaches();
  std::fflush(stdout);  // or the child writes out the parent's buffer again
  int fds[2];
  if (pipe(fds) != 0) return {false, 0, 0, "pipe failed"};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    auto start = std::chrono::steady_clock::now();
    std::string error = phase();
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    std::ostringstream out;
    out << (error.empty() ? 1 : 0) << ' ' << secs << ' ' << ru.ru_maxrss << ' ' << error;
    std::string s = out.str();
    (void)!write(fds[1], s.data(), s.size());
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  Measure m;
  std::istringstream in(text);
  int ok = 0;
  in >> ok >> m.seconds >> m.peak_kb;
  std::getline(in, m.note);
  m.ok = ok == 1;
  return m;
}

class NoTerminal final : public app::Terminal {
 public:
  bool InputIsTerminal() override { return false; }
  bool ErrorIsTerminal() override { return false; }
  bool ReadLine(std::string*) override { return false; }
  int Columns() override { return 80; }
};

// The import, or with `check` its pre-flight check (which must predict "Import Completed").
std::string Import(const sample::SampleResult& s, const std::string& target, bool update, bool check = false,
                   bool odbc = false) {
  NoTerminal terminal;
  app::CliEnvironment env;
  env.services = {DefaultFileSystem(), SystemClock(), context::HostDateTimeFormat()};
  env.terminal = &terminal;
  env.connect = ";PWD=zurdel4";
  if (odbc) {
    env.connect.odbc_driver = CIMPORT_SQLITE_ODBC_DRIVER;
    env.connect.sqlite_module = CIMPORT_CASE_MODULE;
  }
  std::vector<std::string> args = {"--source",     s.source_path, "--target",     target,   "--from",
                                   s.main_account, "--to",        kTargetAccount, "--user", "BENCH"};
  args.push_back(check ? "--check" : "--yes");
  if (update) args.push_back("--update");
  std::ostringstream out, err;
  int rc = app::RunCommandLine(args, out, err, env);
  if (rc != 0) return "exit " + std::to_string(rc) + ": " + out.str() + err.str();
  if (check && out.str().find("The import would end: Import Completed") == std::string::npos)
    return "the check did not predict a completed import: " + out.str();
  return {};
}

// The same rows as the import, copied by the engine in bulk, and the same files copied plainly.
std::string Bulk(const sample::SampleResult& s, const std::string& target_folder) {
  auto db = db::OpenDatabase(*DefaultFileSystem(), target_folder + "/complain.mdb", false, false, "");
  if (!db.ok()) return db.status().message();
  db::Database& t = **db;
  auto run = [&](const std::string& sql, const std::vector<db::Value>& params = {}) {
    Status st = t.Execute(sql, params);
    return st.ok() ? std::string() : st.message() + " in " + sql;
  };
  if (auto e = run("ATTACH DATABASE ? AS src", {db::Value::Text(s.source_path)}); !e.empty()) return e;
  if (auto e = run("BEGIN"); !e.empty()) return e;
  const db::Value account = db::Value::Text(s.main_account);
  std::vector<std::string> tables = {"ccaccnts", "complain", "Docindx", "PhotoIndx"};
  for (auto name : sample::kLookupTables) tables.emplace_back(name);
  for (const std::string& table : tables) {
    if (auto e = run("INSERT INTO main.[" + table + "] SELECT * FROM src.[" + table + "] WHERE account = ?",
                     {account});
        !e.empty())
      return e;
  }
  if (auto e = run("INSERT INTO main.status SELECT * FROM src.status WHERE Compstatus IN "
                   "(SELECT Compstatus FROM src.complain WHERE account = ?)",
                   {account});
      !e.empty())
    return e;
  if (auto e = run("INSERT INTO main.Stanpara SELECT * FROM src.Stanpara"); !e.empty()) return e;
  if (auto e = run("COMMIT"); !e.empty()) return e;
  (void)t.Close();

  // The files the import copies: every file of the three folders that belongs to the account.
  auto copy_folder = [&](const char* sub, const std::string& prefix) -> std::string {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(s.source_folder + "/" + sub, ec)) {
      std::string name = entry.path().filename().string();
      if (name.rfind(prefix, 0) != 0) continue;
      fs::copy_file(entry.path(), target_folder + "/" + sub + "/" + name,
                    fs::copy_options::overwrite_existing, ec);
      if (ec) return ec.message();
    }
    return ec ? ec.message() : std::string();
  };
  for (std::string_view sub : transfer::kDocumentFolders) {
    if (auto e = copy_folder(std::string(sub).c_str(), "C"); !e.empty()) return e;
  }
  return {};
}

// Runs the complaint and document matches of an update run on the filled target, keys in other letter case:
// the second run of each builds its lookup table; the later ones must read no table through.
std::string Lookups(const std::string& target, long n) {
  auto opened = db::OpenDatabase(*DefaultFileSystem(), target, false, false, "");
  if (!opened.ok()) return opened.status().message();
  db::Database& db = **opened;
  const long lookups = std::min(n, 20000L);
  auto secs = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); };
  for (const bench::TimedMatch& m : bench::kTimedMatches) {
    std::vector<std::vector<db::Value>> params;
    const std::string keys = std::string("Select ") + m.key_columns + " from " + m.table;
    if (auto e = bench::MatchKeys(db, keys, lookups, &params); !e.empty()) return e;
    if (params.size() < 3) return std::string("too few rows in ") + m.table;
    long found = 0;
    auto run = [&](const std::vector<db::Value>& p) -> std::string {
      auto rs = db.OpenRecordset(m.sql, p);
      if (!rs.ok()) return rs.status().message();
      found += (*rs)->RecordCount() > 0 ? 1 : 0;
      return {};
    };
    auto t0 = std::chrono::steady_clock::now();
    if (auto e = run(params[0]); !e.empty()) return e;
    auto t1 = std::chrono::steady_clock::now();
    if (auto e = run(params[1]); !e.empty()) return e;
    auto t2 = std::chrono::steady_clock::now();
    // Inside a transaction, as a run's matches are.
    const long long scans = db::sqlite::FullScanSteps(db);
    if (Status st = db.BeginTransaction(); !st.ok()) return st.message();
    for (std::size_t i = 2; i < params.size(); ++i)
      if (auto e = run(params[i]); !e.empty()) return e;
    if (Status st = db.Commit(); !st.ok()) return st.message();
    auto t3 = std::chrono::steady_clock::now();
    std::printf(
        "  %-18s %-9s first match %.2f s, lookup table built in %.2f s, then %.1f us a match "
        "(%ld of %zu found); rows read by whole-table scans meanwhile: %lld\n",
        "lookups", m.table, secs(t0, t1), secs(t1, t2), secs(t2, t3) * 1e6 / (params.size() - 2), found,
        params.size(), db::sqlite::FullScanSteps(db) - scans);
  }
  std::fflush(stdout);
  return {};
}

void Report(const char* what, const Measure& m, long rows, double baseline) {
  if (!m.ok) {
    std::printf("  %-18s FAILED: %s\n", what, m.note.c_str());
    std::fflush(stdout);
    return;
  }
  std::printf("  %-18s %8.2f s %10.0f rows/s  %6.2fx baseline  peak %6.1f MB\n", what, m.seconds,
              rows / std::max(m.seconds, 1e-9), baseline > 0 ? m.seconds / baseline : 0.0,
              m.peak_kb / 1024.0);
  std::fflush(stdout);  // each line as soon as its phase has run
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<long> sizes = {10000, 100000};
  std::string work = (fs::temp_directory_path() / "cimport-bench").string();
  bool keep = false;
  bool nocase_columns = true;
  std::string postgres;  // the cluster's connect file
  bool phases_named = false;
  std::set<std::string> phases = {"bulk",    "check",  "import",      "check-update", "update",
                                  "lookups", "backup", "import-odbc", "update-odbc"};
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--sizes" && i + 1 < argc) {
      sizes.clear();
      std::stringstream list(argv[++i]);
      for (std::string n; std::getline(list, n, ',');) sizes.push_back(std::stol(n));
    } else if (a == "--work" && i + 1 < argc) {
      work = argv[++i];
    } else if (a == "--keep") {
      keep = true;
    } else if (a == "--plain-text") {
      nocase_columns = false;
    } else if (a == "--warm") {
      g_warm = true;
    } else if (a == "--postgres" && i + 1 < argc) {
      postgres = argv[++i];
    } else if (a == "--phases" && i + 1 < argc) {
      phases_named = true;
      phases.clear();
      std::stringstream list(argv[++i]);
      for (std::string p; std::getline(list, p, ',');) phases.insert(p);
    } else {
      std::cerr << "usage: import-benchmark [--sizes N,N,...] [--work DIR] [--keep] [--plain-text] [--warm] "
                   "[--phases P,P,...] [--postgres CONNECT-FILE]\n";
      return 2;
    }
  }
  std::string postgres_connect;
  if (!postgres.empty()) {
    postgres_connect = bench::ReadConnectFile(postgres);
    if (postgres_connect.empty()) {
      std::cerr << "cannot read the connect string from " << postgres << "\n";
      return 2;
    }
    if (!phases_named)
      phases.insert({"fill-postgres", "import-postgres", "update-postgres", "matches-postgres"});
  }

  std::printf("text columns of the generated files: %s\n",
              nocase_columns ? "TEXT COLLATE NOCASE" : "plain TEXT (no collation)");
  for (long n : sizes) {
    std::string dir = work + "/" + std::to_string(n);
    fs::remove_all(dir);
    sample::SampleOptions o;
    o.out_folder = dir;
    o.complaints = n;
    o.lookup_rows = 1000;
    o.docs = static_cast<int>(n);
    o.photos = static_cast<int>(n / 10);
    o.letters = 1000;
    o.statuses = 50;
    o.paragraphs = 200;
    o.every_file = true;
    o.nocase_columns = nocase_columns;
    sample::SampleResult s;
    auto gen_start = std::chrono::steady_clock::now();
    if (Status st = sample::GenerateSampleDatabases(*DefaultFileSystem(), o, &s); !st.ok()) {
      std::cerr << "generating failed: " << st.message() << "\n";
      return 1;
    }
    double gen = std::chrono::duration<double>(std::chrono::steady_clock::now() - gen_start).count();
    // The baseline works on its own copy of the fresh target and its folders.
    std::string bulk_folder = dir + "/bulk";
    fs::copy(s.target_folder, bulk_folder, fs::copy_options::recursive);
    // So does the import through ODBC.
    std::string odbc_folder = dir + "/odbc";
    if (phases.count("import-odbc") || phases.count("update-odbc"))
      fs::copy(s.target_folder, odbc_folder, fs::copy_options::recursive);

    long rows = 1 + n + 16L * 1000 + o.docs + o.photos + o.statuses + o.paragraphs;
    long files = n + o.docs + o.photos;
    std::printf("%ld complaints: %ld rows and %ld files to import (generated in %.1f s)\n", n, rows, files,
                gen);
    std::fflush(stdout);

    // Each line as soon as its phase has run: the large case takes a while.
    Measure bulk;
    if (phases.count("bulk")) {
      bulk = InChild([&] { return Bulk(s, bulk_folder); });
      std::printf("  (file cache %s before each phase)\n", g_warm             ? "kept warm (--warm)"
                                                           : g_caches_dropped ? "emptied"
                                                                              : "not emptied: not root");
      Report("bulk baseline", bulk, rows, bulk.seconds);
    }
    auto phase = [&](const char* name, const char* label, bool update, bool check) {
      if (!phases.count(name)) return;
      Measure m = InChild([&] { return Import(s, s.target_path, update, check); });
      Report(label, m, rows, bulk.seconds);
    };
    if (phases.count("import-odbc")) {
      Measure m =
          InChild([&] { return Import(s, odbc_folder + "/complain.mdb", false, false, /*odbc=*/true); });
      Report("import via ODBC", m, rows, bulk.seconds);
    }
    if (phases.count("update-odbc")) {
      Measure m =
          InChild([&] { return Import(s, odbc_folder + "/complain.mdb", true, false, /*odbc=*/true); });
      Report("--update via ODBC", m, rows, bulk.seconds);
    }
    if (!postgres_connect.empty()) {
      bench::PostgresPair pg;
      pg.connect = postgres_connect;
      const std::string stem = "bench_" + std::to_string(getpid()) + "_" + std::to_string(n);
      pg.source_name = stem + "_source";
      pg.target_name = stem + "_target";
      pg.source_folder = s.source_folder;
      pg.target_folder = dir + "/postgres-target";
      if (phases.count("fill-postgres")) {
        Measure m = InChild([&] { return bench::FillPostgres(pg, s); });
        if (m.ok)
          std::printf("  %-18s %8.2f s (databases %s and %s)\n", "fill (pg)", m.seconds,
                      pg.source_name.c_str(), pg.target_name.c_str());
        else
          Report("fill (pg)", m, rows, 0);
      }
      if (phases.count("import-postgres")) {
        Measure m = InChild([&] { return bench::ImportOnPostgres(pg, s.main_account, false, nullptr); });
        Report("import (pg)", m, rows, bulk.seconds);
      }
      if (phases.count("update-postgres")) {
        // The rows read by scans come back through a file: the phase runs in a child.
        const std::string scans_file = dir + "/postgres-scans";
        Measure m = InChild([&] {
          long long scans = -1;
          std::string e = bench::ImportOnPostgres(pg, s.main_account, true, &scans);
          std::ofstream(scans_file) << scans;
          return e;
        });
        Report("--update (pg)", m, rows, bulk.seconds);
        long long scans = -1;
        std::ifstream(scans_file) >> scans;
        if (m.ok)
          std::printf("  %-18s %8.1f us a row; rows read by whole-table scans of the target: %lld\n",
                      "--update (pg)", m.seconds * 1e6 / static_cast<double>(rows), scans);
      }
      if (phases.count("matches-postgres")) {
        Measure m = InChild([&] { return bench::MatchesOnPostgres(pg, 2000); });
        if (!m.ok) std::printf("  matches (pg) FAILED: %s\n", m.note.c_str());
      }
      if (!keep) bench::DropPostgres(pg);
      std::fflush(stdout);
    }
    phase("check", "check", false, true);
    phase("import", "import", false, false);
    phase("check-update", "check --update", true, true);
    phase("update", "import --update", true, false);
    if (phases.count("lookups")) {
      Measure lookups = InChild([&] { return Lookups(s.target_path, n); });
      if (!lookups.ok) std::printf("  lookups FAILED: %s\n", lookups.note.c_str());
    }
    if (!phases.count("backup")) {
      if (!keep) fs::remove_all(dir);
      continue;
    }
    std::string copy_to = s.target_path + ".plain";
    Measure plain = InChild([&] {
      std::error_code ec;
      fs::copy_file(s.target_path, copy_to, fs::copy_options::overwrite_existing, ec);
      return ec ? ec.message() : std::string();
    });
    std::string backup_to = s.target_path + ".bench-backup";
    fs::remove(backup_to);
    Measure backup = InChild([&] {
      Status st = db::BackupDatabaseFile(*DefaultFileSystem(), s.target_path, backup_to);
      return st.ok() ? std::string() : st.message();
    });
    std::printf("  %-18s %8.2f s (plain copy of the %.0f MB file: %.2f s, %.2fx)\n", "target backup",
                backup.seconds, fs::file_size(s.target_path) / 1048576.0, plain.seconds,
                plain.seconds > 0 ? backup.seconds / plain.seconds : 0.0);
    if (!keep) fs::remove_all(dir);
  }
  return 0;
}
