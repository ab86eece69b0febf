#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "util/file_system.h"
#include "util/status.h"

namespace cimport::sample {

// The SQLite form of a complaint database, as the sample generator and the tests create it.
// docs/database-form.md describes it for people; this is the same description for code.

enum class ColumnType { kText, kInteger, kReal };

struct FieldDef {
  std::string_view name;
  ColumnType type = ColumnType::kText;
};

struct IndexDef {
  std::vector<std::string_view> columns;  // non-unique, in this order
};

struct TableDef {
  std::string_view name;
  std::vector<FieldDef> columns;  // in the table's own order: ordinals from 0
  std::vector<IndexDef> indexes;
};

// The sixteen lookup tables, in the order an import copies them. In each one the column at ordinal
// kLookupKeyOrdinal is the text key that identifies a row within an account.
inline constexpr std::array<std::string_view, 16> kLookupTables = {
    "cProdgrp", "cProduct", "csubgrp", "ccGroup",  "csubsafe", "ccSafety", "compextra", "ccSource",
    "cFrom",    "cExtact",  "cIntact", "cExanals", "cManufac", "Letters",  "cSetSear",  "cSetSea2"};
inline constexpr int kLookupKeyOrdinal = 4;

// The folders beside a database file that hold its scanned documents, photos and note files.
inline constexpr std::array<std::string_view, 3> kComplaintFolders = {"ScanDocs", "Photos", "Notes"};

// Every table of a complaint database, in the order CreateComplaintSchema creates them. Lives for the whole
// program.
const std::vector<TableDef>& ComplaintTables();

// The table of that exact name, or nullptr.
const TableDef* FindComplaintTable(std::string_view name);

// The CREATE TABLE statement of `table`: every text column TEXT COLLATE NOCASE (plain TEXT when
// `nocase_columns` is false), no INTEGER PRIMARY KEY, so rows are keyed by the implicit rowid.
std::string CreateTableSql(const TableDef& table, bool nocase_columns = true);

// Creates every table and index of ComplaintTables() in an empty database, its text columns declared as
// CreateTableSql declares them. Runs in one transaction of its own unless the caller already holds one.
// Fails, with the engine's description, when a table exists already.
Status CreateComplaintSchema(db::Database& db, bool nocase_columns = true);

// Creates the folders ScanDocs, Photos and Notes in `folder` (the folder of the database file), and `folder`
// itself when it is missing. Folders that exist already are kept with what they hold.
Status CreateComplaintFolders(FileSystem& fs, const std::string& folder);

}  // namespace cimport::sample
