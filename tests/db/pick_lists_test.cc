/*
 * Checks the functions that fill a PickList with active accounts and users from the ccaccnts and
 * ccuser tables. Each test builds a fresh database with Db and runs the fill functions on it.
 * Where the outcome matters, the list starts out dirty (Stale), and Of reduces it to a Shown value
 * that compares entries, selection and text in one step. A further test wraps the database in a
 * recorder to pin the exact SQL, and the last one drives the failure paths.
 */
#include "db/pick_lists.h"

#include <gtest/gtest.h>

#include "db/engine.h"
#include "testing/forwarding_database.h"
#include "testing/temp_dir.h"

namespace cimport::db {
namespace {

using cimport::testing::TempDir;
using Strings = std::vector<std::string>;

constexpr char kAccountsTable[] =
    "CREATE TABLE ccaccnts (Account TEXT COLLATE NOCASE, opstatus TEXT, Credit TEXT)";
constexpr char kUsersTable[] =
    "CREATE TABLE ccuser (userid TEXT COLLATE NOCASE, account TEXT COLLATE NOCASE, opstatus TEXT)";

// An empty path gives an in-memory database, and a path that is not empty creates one there. A
// failing statement is reported with its SQL, but the statements after it still run.
std::unique_ptr<Database> Db(const std::string& path, const Strings& statements) {
  auto db = path.empty() ? OpenMemoryDatabase() : CreateSqliteDatabase(path);
  EXPECT_TRUE(db.ok()) << db.status().message();
  for (const std::string& sql : statements) EXPECT_TRUE((*db)->Execute(sql).ok()) << sql;
  return std::move(*db);
}

// What a list shows.
struct Shown {
  Strings entries;
  // -1 together with an empty text is the state in which nothing is chosen.
  int selected;
  std::string text;
  bool operator==(const Shown&) const = default;
};
Shown Of(const PickList& l) { return {l.entries, l.selected, l.text}; }
void PrintTo(const Shown& s, std::ostream* os) {
  *os << "[";
  for (const auto& e : s.entries) *os << "'" << e << "' ";
  *os << "] selected " << s.selected << " text '" << s.text << "'";
}

// A list as a previous opening and the operator left it.
PickList Stale() {
  // Entries, selection and text are each moved away from their empty state, so a fill that forgets
  // to reset one of them fails the comparison.
  PickList l;
  l.Add("from the databases before");
  l.Select(0);
  l.SetText("typed by the operator");
  return l;
}

TEST(PickLists, ListActiveRowsInTheEnginesOrderAndRebuildFromScratch) {
  struct Case {
    const char* name;
    Strings rows;
    Shown source, target, users;
  };
  // Only an opstatus of exactly one space counts as active: in the mixed case 'D', '', NULL and
  // two spaces all drop out, leaving five accounts of nine. The source list selects nothing, the
  // target list puts its extra entry first and selects it, and the user list selects its first row
  // if it has one.
  const std::vector<Case> cases = {
      {"mixed",
       {"INSERT INTO ccaccnts VALUES ('beta',' ','1'), ('ACME',' ','2'), ('Zeta',' ','3'), ('alpha',' ','4'),"
        "('!!!First',' ','5'), ('Gone','D','6'), ('Blank','','7'), ('Nul',NULL,'8'), ('Two','  ','9')",
        // Ordered by account, without regard to case: A1, b2, C3; by userid it would be amy, bob, zed.
        "INSERT INTO ccuser VALUES ('zed','A1',' '), ('amy','C3',' '), ('bob','b2',' '), ('old','A0','D'),"
        "('nul','A0',NULL)"},
       {{"!!!First", "ACME", "alpha", "beta", "Zeta"}, -1, ""},
       {{"!!New Account!!", "!!!First", "ACME", "alpha", "beta", "Zeta"}, 0, "!!New Account!!"},
       {{"zed", "bob", "amy"}, 0, "zed"}},
      {"other alphabets",
       // Ordered by the folded letters, code point by code point: accented and other letters after z.
       {"INSERT INTO ccaccnts VALUES ('émile',' ','1'), ('Zoë',' ','2'), ('Ødegaard',' ','3'), ('apple',' "
        "','4'),"
        "('ΣΟΦΊΑ Β',' ','5'), ('σοφία',' ','6'), ('Жук',' ','7'), ('ÉMILF',' ','8')",
        "INSERT INTO ccuser VALUES ('u1','жа',' '), ('u2','ÉA',' '), ('u3','éB',' '), ('u4','z',' ')"},
       {{"apple", "Zoë", "émile", "ÉMILF", "Ødegaard", "σοφία", "ΣΟΦΊΑ Β", "Жук"}, -1, ""},
       {{"!!New Account!!", "apple", "Zoë", "émile", "ÉMILF", "Ødegaard", "σοφία", "ΣΟΦΊΑ Β", "Жук"},
        0,
        "!!New Account!!"},
       {{"u4", "u2", "u3", "u1"}, 0, "u4"}},
      {"empty tables", {}, {{}, -1, ""}, {{"!!New Account!!"}, 0, "!!New Account!!"}, {{}, -1, ""}},
      {"only deleted rows",
       {"INSERT INTO ccaccnts VALUES ('Old Co','D','1')", "INSERT INTO ccuser VALUES ('ann','A1','D')"},
       {{}, -1, ""},
       {{"!!New Account!!"}, 0, "!!New Account!!"},
       {{}, -1, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Strings statements = {kAccountsTable, kUsersTable};
    statements.insert(statements.end(), c.rows.begin(), c.rows.end());
    auto db = Db("", statements);
    // Three separate dirty lists, so that no fill can profit from the clearing done by another.
    PickList source = Stale(), target = Stale(), users = Stale();
    ASSERT_TRUE(GetSourceAccounts(*db, &source).ok());
    ASSERT_TRUE(GetTargetAccounts(*db, &target).ok());
    ASSERT_TRUE(GetTargetUser(*db, &users).ok());
    EXPECT_EQ(Of(source), c.source);
    EXPECT_EQ(Of(target), c.target);
    EXPECT_EQ(Of(users), c.users);
  }
}

// Records the queries sent to a database.
class RecordingDatabase final : public cimport::testing::ForwardingDatabase {
 public:
  explicit RecordingDatabase(std::unique_ptr<Database> inner) : ForwardingDatabase(std::move(inner)) {}
  Strings queries;

  Result<std::unique_ptr<Recordset>> OpenRecordset(std::string_view sql,
                                                   const std::vector<Value>& params) override {
    // Recorded before forwarding, so a query that fails is logged as well.
    queries.emplace_back(sql);
    return ForwardingDatabase::OpenRecordset(sql, params);
  }
  Result<long> CountRows(std::string_view sql, const std::vector<Value>& params) override {
    queries.emplace_back(sql);
    return ForwardingDatabase::CountRows(sql, params);
  }
};

TEST(PickLists, SendTheirQueriesAsWritten) {
  RecordingDatabase db(Db("", {kAccountsTable, kUsersTable, "INSERT INTO ccaccnts VALUES ('A',' ','1')"}));
  PickList list;
  ASSERT_TRUE(GetSourceAccounts(db, &list).ok());
  ASSERT_TRUE(GetTargetAccounts(db, &list).ok());
  ASSERT_TRUE(GetTargetUser(db, &list).ok());
  // The comparison is exact, down to the two blanks before "where". Source and target share this
  // query, which is why it is expected twice.
  const std::string accounts = "Select account From ccaccnts  where opstatus=' ' order by account";
  EXPECT_EQ(db.queries,
            (Strings{accounts, accounts, "Select userid From ccuser  where opstatus=' ' order by account"}));
}

TEST(PickLists, AQueryThatCannotRunLeavesTheListEmptyAndNamesTheDatabase) {
  struct Case {
    const char* name;
    Strings schema;
    // A function pointer lets one loop drive the three fill functions.
    Status (*fill)(Database&, PickList*);
    const char* why;
  };
  // In the last case the table also holds a valid account 'A', yet the NULL name must fail the
  // whole fill. The target cases show too that the "!!New Account!!" entry does not survive a
  // failure.
  const std::vector<Case> cases = {
      {"no account table, source", {kUsersTable}, GetSourceAccounts, "ccaccnts"},
      {"no account table, target", {kUsersTable}, GetTargetAccounts, "ccaccnts"},
      {"no user table", {kAccountsTable}, GetTargetUser, "ccuser"},
      {"user table without account column",
       {kAccountsTable, "CREATE TABLE ccuser (userid TEXT, opstatus TEXT)"},
       GetTargetUser,
       "account"},
      {"active account without a name",
       {kAccountsTable, "INSERT INTO ccaccnts VALUES ('A',' ','1'), (NULL,' ','2')"},
       GetTargetAccounts,
       "Invalid use of Null (column Account of ccaccnts)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case, so the same file name can be created again. The database has
    // to be a file here because the error message is searched for its path.
    TempDir dir;
    const std::string path = dir.File("complain.mdb");
    auto db = Db(path, c.schema);
    PickList list = Stale();
    Status s = c.fill(*db, &list);
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.message().find(path), std::string::npos) << s.message();
    EXPECT_NE(s.message().find(c.why), std::string::npos) << s.message();
    // A failed fill must still have cleared what Stale put there, or the operator would see old
    // entries beside the error.
    EXPECT_EQ(Of(list), (Shown{{}, -1, ""}));
  }
}

}  // namespace
}  // namespace cimport::db
