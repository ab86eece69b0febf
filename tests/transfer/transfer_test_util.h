#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "db/database.h"
#include "testing/run_fixture.h"

namespace cimport::transfer::testing {

// The regular files below `folder`, as paths relative to it with '/' between folders, sorted; empty when the
// folder is missing. Paths are UTF-8 both ways.
inline std::vector<std::string> FilesUnder(const std::string& folder) {
  std::vector<std::string> out;
  const std::filesystem::path root(std::u8string(folder.begin(), folder.end()));
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    const std::u8string rel = std::filesystem::relative(it->path(), root).generic_u8string();
    out.emplace_back(rel.begin(), rel.end());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Every column of the rows `sql` selects, joined with '|' in the query's column order ("<null>" for Null).
inline std::vector<std::string> Rows(db::Database& db, const std::string& sql,
                                     const std::vector<db::Value>& params = {}) {
  std::vector<std::string> out;
  auto rs = db.OpenRecordset(sql, params);
  if (!rs.ok()) {
    ADD_FAILURE() << rs.status().message();
    return out;
  }
  while (!(*rs)->Eof()) {
    std::string row;
    for (int i = 0; i < (*rs)->FieldCount(); ++i) {
      db::Value v;
      std::string text;
      EXPECT_TRUE((*rs)->GetValue(i, &v).ok());
      row += (i ? "|" : "") + (v.ToText(&text).ok() ? text : std::string("<null>"));
    }
    out.push_back(row);
    if (!(*rs)->MoveNext().ok()) break;
  }
  return out;
}

// The audit lines after "Audit File Opened".
inline std::vector<std::string> StepLines(const cimport::testing::RunFixture& f) {
  std::vector<std::string> lines = f.AuditLines();
  if (!lines.empty() && lines.front() == "Audit File Opened") lines.erase(lines.begin());
  return lines;
}

}  // namespace cimport::transfer::testing
