// Built twice: into the SQLite backend, and (with CIMPORT_SQLITE_MODULE) as the loadable module that brings
// the same rule into a SQLite engine the program does not link, such as the SQLite ODBC driver's. The module
// reaches the engine only through the routines the engine hands it.
#ifdef CIMPORT_SQLITE_MODULE
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1
#endif

#include "db/sqlite/sqlite_case_rule.h"

#include <string>
#include <string_view>

#include "db/dialect/sqlite_dialect.h"
#include "util/text_case.h"

namespace cimport::db::sqlite {

using dialect::kCaseCollation;
using dialect::kFoldFunction;
using dialect::kUpperFunction;

namespace {

// The letter-case rule (util/text_case.h) as the translated queries name it: the collation of every text
// comparison, the folded form the lookup tables hold, and `ucase`.
int CompareFoldedText(void*, int na, const void* a, int nb, const void* b) {
  return CompareFolded(std::string_view(static_cast<const char*>(a), static_cast<std::size_t>(na)),
                       std::string_view(static_cast<const char*>(b), static_cast<std::size_t>(nb)));
}

template <std::string (*Map)(std::string_view)>
void MapText(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
    sqlite3_result_value(ctx, argv[0]);  // numbers, Null and binary values are left as they are
    return;
  }
  const char* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  std::string out =
      Map(std::string_view(text ? text : "", static_cast<std::size_t>(sqlite3_value_bytes(argv[0]))));
  sqlite3_result_text64(ctx, out.data(), out.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

}  // namespace

bool RegisterCaseRule(sqlite3* db) {
  const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  return sqlite3_create_collation(db, kCaseCollation, SQLITE_UTF8, nullptr, &CompareFoldedText) ==
             SQLITE_OK &&
         sqlite3_create_function(db, kFoldFunction, 1, flags, nullptr, &MapText<FoldCase>, nullptr,
                                 nullptr) == SQLITE_OK &&
         sqlite3_create_function(db, kUpperFunction, 1, flags, nullptr, &MapText<UpperCase>, nullptr,
                                 nullptr) == SQLITE_OK;
}

}  // namespace cimport::db::sqlite

#ifdef CIMPORT_SQLITE_MODULE
// The entry point the engine finds by the module's file name (cimport_case).
extern "C" int sqlite3_cimportcase_init(sqlite3* db, char** error, const sqlite3_api_routines* api) {
  SQLITE_EXTENSION_INIT2(api);
  if (cimport::db::sqlite::RegisterCaseRule(db)) return SQLITE_OK;
  if (error != nullptr) *error = sqlite3_mprintf("the letter-case rule could not be registered");
  return SQLITE_ERROR;
}
#endif
