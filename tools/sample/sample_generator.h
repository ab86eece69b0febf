#pragma once

#include <cstdint>
#include <string>

#include "util/file_system.h"
#include "util/status.h"

namespace cimport::sample {

// What to generate. The counts apply to the main source account; the other accounts get a few rows of each
// kind whatever the counts say.
struct SampleOptions {
  std::string out_folder;   // receives source/ and target/; created when missing
  long complaints = 40;     // 0 .. kMaxSampleComplaints
  int lookup_rows = 10;     // rows per lookup table (Letters excepted)
  int docs = 30;            // Docindx rows; about one in ten names a file that is not there
  int photos = 20;          // PhotoIndx rows; likewise
  int letters = 8;          // Letters rows, each naming standard paragraphs
  int statuses = 6;         // status codes; the complaints use all but the last
  int paragraphs = 20;      // Stanpara rows
  std::uint64_t seed = 1;   // the same options and seed give the same databases and files
  bool every_file = false;  // the main account: a note file for every complaint, a file for every index row
  bool nocase_columns = true;  // text columns TEXT COLLATE NOCASE, as the application creates them; else TEXT
};

// Options for a small pair in `out_folder`: `complaints` complaints and a few rows of every other kind, so
// that a whole import runs in about a second, even through a slow driver.
SampleOptions SmallSampleOptions(const std::string& out_folder, long complaints);

// Complaint references are "C" and seven digits, so a note file name exists for every one.
inline constexpr long kMaxSampleComplaints = 9'999'999;

struct SampleResult {
  std::string source_path;       // <out>/source/complain.mdb
  std::string target_path;       // <out>/target/complain.mdb
  std::string source_folder;     // <out>/source
  std::string target_folder;     // <out>/target
  std::string main_account;      // the source account that holds options.complaints complaints
  long main_notes = 0;           // note files written for the main account's complaints
  long main_docs_missing = 0;    // Docindx rows of the main account whose file was not written
  long main_photos_missing = 0;  // PhotoIndx rows of the main account whose file was not written
};

// The whole of the checks GenerateSampleDatabases makes on its options: the invalid-argument error naming the
// option at fault, or ok.
Status ValidateSampleOptions(const SampleOptions& options);

// Writes a source and a target complaint database (SQLite content under the name complain.mdb) with their
// ScanDocs, Photos and Notes folders into options.out_folder.
//
// Source: several accounts, active and deleted, with names that hold an apostrophe or differ only in letter
// case; the main account with options.complaints complaints, most with a note file; document and photo index
// rows, a few naming absent files; letters naming existing standard paragraphs, some slots empty, some names
// repeated; every status the complaints use; users, active and deleted. Target: an active account whose name
// matches a source account in other letter case, a deleted one, users, some statuses and standard paragraphs,
// little else.
//
// Refuses, before writing anything, when either database file exists already: the error names the file. Rows
// are streamed and committed in batches, so memory does not grow with the counts. On failure, what was
// written so far stays on disk, and `out` (which may be null) still receives the paths.
Status GenerateSampleDatabases(FileSystem& fs, const SampleOptions& options, SampleResult* out);

}  // namespace cimport::sample
