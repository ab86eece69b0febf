#pragma once

// The per-row matches of an update run that the benchmark times one by one, on either engine.

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "db/database.h"

namespace cimport::bench {

// A match as the update run sends it, and the columns of its table that are its keys, in the order of its
// `?`s (the account second).
struct TimedMatch {
  const char* table;
  const char* sql;
  const char* key_columns;
};

inline constexpr TimedMatch kTimedMatches[] = {
    {"complain", "Select * From complain  where ucase(compRef) = ucase(?) and ucase(Account) = ucase(?)",
     "compRef, Account"},
    {"Docindx", "Select * from Docindx where compref = ? and ucase(account) = ucase(?) and docname = ?",
     "compref, account, docname"},
};

// The keys of up to `count` rows that `keys_sql` selects, spread evenly over them, in lower case with the
// account in capitals, as parameters of the match: other letter case than the rows hold, as an import of
// another database's rows brings. The empty text, or what went wrong.
inline std::string MatchKeys(db::Database& db, const std::string& keys_sql, long count,
                             std::vector<std::vector<db::Value>>* out) {
  // A recordset counts the rows it has read so far; the rows selected are counted on their own.
  Result<long> rows = db.CountRows(keys_sql);
  if (!rows.ok()) return rows.status().message();
  const long every = std::max(1L, *rows / std::max(1L, count));
  auto rs = db.OpenRecordset(keys_sql);
  if (!rs.ok()) return rs.status().message();
  for (long i = 0; !(*rs)->Eof(); ++i) {
    if (i % every == 0 && static_cast<long>(out->size()) < count) {
      std::vector<db::Value> params;
      for (int c = 0; c < (*rs)->FieldCount(); ++c) {
        db::Value v;
        std::string text;
        if (Status st = (*rs)->GetValue(c, &v); !st.ok()) return st.message();
        if (Status st = v.ToText(&text); !st.ok()) return st.message();
        for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        params.push_back(db::Value::Text(c == 1 ? "BENCHMARK ACCOUNT" : text));
      }
      out->push_back(std::move(params));
    }
    if (Status st = (*rs)->MoveNext(); !st.ok()) return st.message();
  }
  return {};
}

}  // namespace cimport::bench
