#pragma once

// The benchmark's phases on a PostgreSQL cluster reached through psqlODBC: the generic ODBC path a Jet driver
// gets (keyset cursors, positioned changes, the system's query texts as they are but for PostgreSQL's names),
// with the generated account copied into databases of the cluster.

#include <string>

#include "sample/sample_generator.h"

namespace cimport::bench {

// The cluster and the two databases of one size on it.
struct PostgresPair {
  std::string connect;  // the connect string to the cluster, as tests/testing/postgres_cluster.sh writes it
  std::string source_name, target_name;      // databases of the cluster
  std::string source_folder, target_folder;  // their ScanDocs, Photos and Notes, and the audit file
};

// The first line of `file`: the connect string postgres_cluster.sh writes. Empty when it cannot be read.
std::string ReadConnectFile(const std::string& file);

// Each returns the empty text on success, else what went wrong.

// Makes the two databases of `pair` afresh (dropping what has the names), each with the case-insensitive
// collation, the complaint tables and their indexes, and copies every row of the generated source and target
// files into them. `pair.target_folder` is made afresh with its ScanDocs, Photos and Notes folders.
std::string FillPostgres(const PostgresPair& pair, const sample::SampleResult& s);

// An import of the generated account into the target, as a run makes it (both confirmations answered Yes),
// with "Check For Updates" ticked when `update`. `*rows_read_by_scans` (may be null) gets the rows the
// target's whole-table scans read meanwhile, from the cluster's statistics.
std::string ImportOnPostgres(const PostgresPair& pair, const std::string& source_account, bool update,
                             long long* rows_read_by_scans);

// The update's complaint and document matches run one by one on the filled target (up to `count` of each,
// keys in other letter case), with the time per match printed.
std::string MatchesOnPostgres(const PostgresPair& pair, long count);

// Drops the two databases.
void DropPostgres(const PostgresPair& pair);

}  // namespace cimport::bench
