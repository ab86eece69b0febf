// The queries the program sends, and variants of them in every form the dialect takes, run as a run runs
// them: on a sample database of the real form through the engine of this process, where the SQLite dialect's
// per-row matches are served by lookup tables from their second run on.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "db/database.h"
#include "db/dialect/sqlite_dialect.h"
#include "sample/complaint_schema.h"
#include "sample/sample_generator.h"
#include "testing/backend.h"
#include "testing/run_fixture.h"
#include "testing/temp_dir.h"
#include "util/file_system.h"

namespace cimport::db::dialect {
namespace {

struct Probe {
  std::string jet;
  std::vector<std::string> params;  // what each parameter is bound to: a key of Values() below
  bool rows = true;                 // the sample has rows it selects
  bool sqlite_only = false;         // the row id or numbered parameters, which only the SQLite dialect has
  bool execute = false;             // run by Execute, in a transaction taken back
};

const std::vector<Probe>& Corpus() {
  static const std::vector<Probe> probes = {
      // As the run, the transfer steps and the engine layer send them.
      {"Select * from ccaccnts where ucase(account) = ucase(?)", {"account"}},
      {"Select * from ccaccnts where opstatus = ' ' and ucase(account) = ucase(?)", {"account"}},
      {"Select * from ccaccnts where opstatus = 'D' and ucase(account) = ucase(?)", {"account"}, false},
      {"Select account From ccaccnts  where opstatus=' ' order by account", {}},
      {"Select userid From ccuser  where opstatus=' ' order by account", {}},
      {"Select * From complain  where compRef='ffffffff'", {}, false},
      {"Select * From complain  where ucase(account) = ucase(?) order by compRef", {"account"}},
      {"Select * From complain  where ucase(compRef) = ucase(?) and ucase(Account) = ucase(?)",
       {"compref", "account"}},
      {"Select distinct Compstatus from complain where ucase(account) = ucase(?)", {"account"}},
      {"Select * from status where Compstatus = ?", {"status"}},
      {"Select compref from complain where ucase(account) = ucase(?)", {"account"}},
      {"Select * from AccountTransfer where paragraph ='W'", {}, false},
      {"Select para1 as Paragraph from Letters where ucase(account) = ucase(?) and Para1 <> ''", {"account"}},
      {"Select  distinct Paragraph from AccountTransfer where Paragraph <> '' ", {}},
      {"Select * from Stanpara", {}},
      {"Select * from Stanpara where PlanName = ?", {"plan"}},
      {"Select * from Docindx where ucase(account) = ucase(?)", {"account"}},
      {"Select * from PhotoIndx where ucase(account) = ucase(?)", {"account"}},
      {"Select * from Docindx where compref = ? and ucase(account) = ucase(?) and docname = ?",
       {"doc_compref", "account", "docname"}},
      {"Select * from [cProduct] where [ProdCode] = ? and ucase(account) = ucase(?)",
       {"prodcode", "account"}},
      {"Select * from [cProduct] where ucase(account) = ucase(?)", {"account"}},
      {"Select * from [Docindx] order by _rowid_", {}, true, true},
      {"INSERT INTO [status] ([Compstatus], [Descript]) VALUES (?, ?)", {"new", "new"}, false, false, true},
      {"CREATE TABLE [Probe] ([Code] TEXT, [Count] INTEGER, [Amount] FLOAT)", {}, false, false, true},
      {"CREATE INDEX ix_status_Descript ON [status] ([Descript])", {}, false, false, true},
      {"DROP TABLE [AccountTransfer]", {}, false, false, true},
      // Other spacing and letter case, names in brackets or not.
      {"SELECT * FROM COMPLAIN WHERE UCASE(ACCOUNT)=UCASE(?) ORDER BY COMPREF", {"account"}},
      {"select*from[complain]where ucase([Account])=ucase(?)order by[compRef]", {"account"}},
      {"Select *\n\tfrom complain\r\n where ucase( account ) = ucase( ? )", {"account"}},
      {"Select * from complain where ucase(Account)=ucase(?)and ucase(compRef)=ucase(?)",
       {"account", "compref"}},
      {"Select * from ccaccnts where opstatus = \" \" and ucase(account) = ucase(?);", {"account"}},
      // Qualified stars and names.
      {"Select complain.* from complain where ucase(account) = ucase(?)", {"account"}},
      {"Select [complain].*, compRef from [complain] where ucase([Account]) = ucase(?) order by "
       "[complain].[compRef]",
       {"account"}},
      {"Select complain.compRef, complain.Account from complain where complain.Account = ?", {"account"}},
      // Numbered parameters, in and out of their order.
      {"Select * from complain where ucase(compRef) = ucase(?1) and ucase(Account) = ucase(?2)",
       {"compref", "account"},
       true,
       true},
      {"Select * from complain where ucase(Account) = ucase(?2) and ucase(compRef) = ucase(?1)",
       {"compref", "account"},
       true,
       true},
      {"Select * from Docindx where compref = ?2 and ucase(account) = ucase(?) and docname = ?1",
       {"docname", "doc_compref", "account"},
       true,
       true},
      // Signed and exponent numbers, expressions, CASE.
      {"Select * from complain where ucase(account) = ucase(?) and Quantity > -1 and ClaimValue < 1e9",
       {"account"}},
      {"Select * from complain where ucase(account) = ucase(?) and Severity>=+0 and ClaimValue>=-2.5E+3",
       {"account"}},
      {"Select * from complain where ucase(account) = ucase(?) and (Severity = -1 or Severity <> -1)",
       {"account"}},
      {"Select Quantity * 2 as twice, compRef from complain where ucase(account) = ucase(?)", {"account"}},
      {"Select * from complain where ucase(account) = ucase(?) and Compstatus = case when Severity > 2 then "
       "Compstatus else Compstatus end",
       {"account"}},
      // Subqueries in the select list and the condition.
      {"Select compRef, (Select count(*) from Docindx where Docindx.compref = complain.compRef) as docs from "
       "complain where ucase(account) = ucase(?)",
       {"account"}},
      {"Select * from complain where ucase(account) = ucase(?) and compRef in (Select compref from Docindx)",
       {"account"}},
      // The row id by its names, the order's place for Null, distinct over an expression.
      {"Select * from complain where ucase(account) = ucase(?) order by _rowid_", {"account"}, true, true},
      {"Select rowid, compRef from complain where ucase(account) = ucase(?) and rowid > 0",
       {"account"},
       true,
       true},
      {"Select * from complain where ucase(account) = ucase(?) order by CloseDate desc nulls last, compRef",
       {"account"}},
      {"Select distinct ucase(Compstatus) from complain where ucase(account) = ucase(?)", {"account"}},
  };
  return probes;
}

// The rows `jet` selects, each as its values' texts joined by |, <null> for Null, in the order they come.
Result<std::vector<std::string>> Rows(db::Database& db, const std::string& jet,
                                      const std::vector<db::Value>& params) {
  Result<std::unique_ptr<db::Recordset>> rs = db.OpenRecordset(jet, params);
  if (!rs.ok()) return rs.status();
  std::vector<std::string> rows;
  while (!(*rs)->Eof()) {
    std::string row;
    for (int c = 0; c < (*rs)->FieldCount(); ++c) {
      db::Value v;
      CIMPORT_RETURN_IF_ERROR((*rs)->GetValue(c, &v));
      std::string text;
      row += (c ? "|" : "") + (v.ToText(&text).ok() ? text : std::string("<null>"));
    }
    rows.push_back(std::move(row));
    CIMPORT_RETURN_IF_ERROR((*rs)->MoveNext());
  }
  return rows;
}

std::vector<db::Value> Bound(const Probe& p, const std::map<std::string, std::string>& values) {
  std::vector<db::Value> out;
  for (const std::string& key : p.params) out.push_back(db::Value::Text(values.at(key)));
  return out;
}

Status RunProbe(db::Database& db, const Probe& p, const std::vector<db::Value>& params,
                std::vector<std::string>* rows) {
  if (!p.execute) {
    Result<std::vector<std::string>> got = Rows(db, p.jet, params);
    if (got.ok()) *rows = std::move(*got);
    return got.status();
  }
  CIMPORT_RETURN_IF_ERROR(db.BeginTransaction());
  Status s = db.Execute(p.jet, params);
  Status back = db.Rollback();
  return s.ok() ? back : s;
}

TEST(DialectCorpus, EveryQueryRunsAndALookupSelectsTheSameRowsAsThePlainQuery) {
  testing::TempDir dir;
  if (testing::OnPostgres()) {
    // No file to hold a sample: the queries run on the empty tables of the real form, in PostgreSQL's
    // dialect, which has neither the row id nor numbered parameters.
    Result<std::unique_ptr<db::Database>> db = testing::NewDatabase(dir);
    ASSERT_TRUE(db.ok()) << db.status().message();
    ASSERT_TRUE(sample::CreateComplaintSchema(**db).ok());
    ASSERT_TRUE((*db)->Execute("CREATE TABLE [AccountTransfer] ([Paragraph] TEXT COLLATE NOCASE)").ok());
    for (const Probe& p : Corpus()) {
      if (p.sqlite_only) continue;
      std::vector<std::string> rows;
      const std::vector<db::Value> params(p.params.size(), db::Value::Text("x"));
      Status s = RunProbe(**db, p, params, &rows);
      EXPECT_TRUE(s.ok()) << p.jet << ": " << s.message();
    }
    return;
  }

  sample::SampleResult sample;
  ASSERT_TRUE(sample::GenerateSampleDatabases(*DefaultFileSystem(),
                                              testing::SmallSampleOptions(dir.File("out")), &sample)
                  .ok());
  std::map<std::string, std::string> values;
  {
    Result<std::unique_ptr<db::Database>> db = testing::OpenOn(sample.source_path);
    ASSERT_TRUE(db.ok()) << db.status().message();
    ASSERT_TRUE((*db)->Execute("CREATE TABLE [AccountTransfer] ([Paragraph] TEXT COLLATE NOCASE)").ok());
    ASSERT_TRUE((*db)->Execute("INSERT INTO [AccountTransfer] ([Paragraph]) Select para1 from Letters").ok());
    // The keys in another letter case than the file's: the matches compare text regardless of case.
    const std::vector<db::Value> account = {db::Value::Text(sample.main_account)};
    auto first = [&](const std::string& jet, const std::vector<db::Value>& params) {
      Result<std::vector<std::string>> rows = Rows(**db, jet, params);
      EXPECT_TRUE(rows.ok() && !rows->empty()) << jet;
      return rows.ok() && !rows->empty() ? rows->front() : std::string();
    };
    auto upper = [](std::string s) {
      for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
      return s;
    };
    auto lower = [](std::string s) {
      for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      return s;
    };
    values["account"] = upper(sample.main_account);
    values["compref"] =
        lower(first("Select compRef from complain where Account = ? order by compRef", account));
    const std::string doc =
        first("Select compref, docname from Docindx where Account = ? order by docname", account);
    values["doc_compref"] = doc.substr(0, doc.find('|'));
    values["docname"] = doc.substr(doc.find('|') + 1);
    values["plan"] = lower(first("Select PlanName from Stanpara order by PlanName", {}));
    values["status"] = first("Select Compstatus from complain where Account = ? order by compRef", account);
    values["prodcode"] = first("Select ProdCode from cProduct where Account = ? order by ProdCode", account);
    values["new"] = "NEW";
    ASSERT_TRUE((*db)->Close().ok());
  }

  for (const Probe& p : Corpus()) {
    SCOPED_TRACE(p.jet);
    Result<TranslatedQuery> q = TranslateJetSql(p.jet);
    ASSERT_TRUE(q.ok()) << q.status().message();
    // A connection of its own, so that a lookup table is this query's.
    Result<std::unique_ptr<db::Database>> db = testing::OpenOn(sample.source_path);
    ASSERT_TRUE(db.ok()) << db.status().message();
    const std::vector<db::Value> params = Bound(p, values);
    std::vector<std::string> plain, looked_up;
    Status s = RunProbe(**db, p, params, &plain);
    if (!s.ok()) {
      ADD_FAILURE() << s.message();
      continue;
    }
    if (p.rows) {
      EXPECT_FALSE(plain.empty());
    }
    // The second run of the same match is served by a lookup table, where the query has terms one can serve.
    s = RunProbe(**db, p, params, &looked_up);
    if (!s.ok()) {
      ADD_FAILURE() << "served by a lookup table: " << s.message();
      continue;
    }
    Result<std::vector<std::string>> lookups =
        Rows(**db, "Select name from sqlite_temp_master where type = 'table' and name like 'cimport%'", {});
    ASSERT_TRUE(lookups.ok()) << lookups.status().message();
    EXPECT_EQ(lookups->empty(), q->lookup_terms.empty() || p.execute);
    std::sort(plain.begin(), plain.end());
    std::sort(looked_up.begin(), looked_up.end());
    EXPECT_EQ(looked_up, plain);
    ASSERT_TRUE((*db)->Close().ok());
  }
}

}  // namespace
}  // namespace cimport::db::dialect
