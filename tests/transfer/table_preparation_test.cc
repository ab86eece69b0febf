/*
 * Checks cSetSea2, the preparation that runs before the copying steps: it makes the temporary
 * table AccountTransfer in the source and readies the target's cSetSea2 table. The tests call it,
 * let StandardPara or MasterFileRecord work on the prepared tables, and look at the result. The
 * last test damages one of the databases first and checks that the message says which preparation
 * failed and why.
 */
#include "transfer/table_preparation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "db/engine.h"
#include "testing/backend.h"
#include "testing/run_fixture.h"
#include "transfer/master_file_record.h"
#include "transfer/standard_para.h"
#include "transfer/transfer_test_util.h"

namespace cimport::transfer {
namespace {

using cimport::testing::RunFixture;
using db::Value;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::vector<std::string> TemporaryRows(RunFixture& f) {
  return RunFixture::Column(*f.source, "Select Paragraph from AccountTransfer");
}

TEST(TablePreparationTest, AccountTransferIsMadeAfreshAndEmptyEveryRun) {
  CIMPORT_SKIP_ON_POSTGRES(
      "table names are folded to lower case, so the search for AccountTransfer by its "
      "exact name finds none");
  RunFixture f;
  // The table list is refreshed before each count, so that the two counts compare the databases as
  // they are and not an earlier listing.
  ASSERT_TRUE(f.source->tableDefs().Refresh().ok());
  const int tables_before = f.source->tableDefs().Count();

  Status s = cSetSea2(f.ctx);
  ASSERT_TRUE(s.ok()) << s.message();
  auto columns = f.source->tableDefs().ColumnNames("AccountTransfer");
  ASSERT_TRUE(columns.ok()) << columns.status().message();
  EXPECT_THAT(*columns, ElementsAre("Paragraph"));

  // A run fills it; the next run's preparation starts it again from empty.
  RunFixture::Insert(*f.source, "Letters",
                     {{"Account", Value::Text("ACME Foods")},
                      {"LetterName", Value::Text("L1")},
                      {"para1", Value::Text("PARA1")}});
  // The preparation itself ran without an open audit; it is opened here for StandardPara.
  f.OpenAudit();
  ASSERT_TRUE(StandardPara(f.ctx).ok());
  // Makes sure the table really holds a row, or finding it empty after the second preparation
  // would prove nothing.
  ASSERT_EQ(TemporaryRows(f), (std::vector<std::string>{"PARA1"}));

  s = cSetSea2(f.ctx);
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_TRUE(TemporaryRows(f).empty());
  columns = f.source->tableDefs().ColumnNames("AccountTransfer");
  ASSERT_TRUE(columns.ok());
  EXPECT_THAT(*columns, ElementsAre("Paragraph"));
  ASSERT_TRUE(f.source->tableDefs().Refresh().ok());
  // One table more than at the start, although the preparation ran twice: the second run replaced
  // AccountTransfer.
  EXPECT_EQ(f.source->tableDefs().Count(), tables_before + 1);
}

TEST(TablePreparationTest, AnEmptyTaggerIsCopiedAsTheEmptyText) {
  RunFixture f;
  ASSERT_TRUE(cSetSea2(f.ctx).ok());
  f.OpenAudit();
  RunFixture::Insert(*f.source, "cSetSea2",
                     {{"Account", Value::Text("ACME Foods")},
                      {"SearchLine", Value::Text("S1")},
                      {"Tagger", Value::Text("")}});

  EXPECT_TRUE(MasterFileRecord(f.ctx, "cSetSea2", 4).ok());

  // The brackets tell empty from Null: an empty Tagger gives "[]", while joining Null with ||
  // makes the whole expression Null.
  EXPECT_EQ(RunFixture::Column(*f.target, "Select '[' || Tagger || ']' from cSetSea2"),
            (std::vector<std::string>{"[]"}));
}

TEST(TablePreparationTest, APreparationThatCannotBeMadeSaysWhatAndWhere) {
  CIMPORT_SKIP_ON_POSTGRES("its cases open the databases' files again, read-only or through a link");
  struct Case {
    const char* name;
    // Changes the databases; may open another source, which the run then uses.
    std::function<std::unique_ptr<db::Database>(RunFixture&)> setup;
    // The beginning of the message names the database or table concerned; the mention is a word
    // from the cause.
    const char* starts;
    const char* mentions;
  };
  const std::vector<Case> cases = {
      {"a target without cSetSea2",
       [](RunFixture& t) {
         // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
         // be used in a function that returns one. The null pointer keeps the fixture's own source
         // in use.
         EXPECT_TRUE(t.target->Execute("DROP TABLE cSetSea2").ok());
         return std::unique_ptr<db::Database>();
       },
       "The target database cannot be prepared", "cSetSea2"},
      {"a target cSetSea2 without Tagger",
       [](RunFixture& t) {
         EXPECT_TRUE(t.target->Execute("ALTER TABLE cSetSea2 DROP COLUMN Tagger").ok());
         return std::unique_ptr<db::Database>();
       },
       "The target database cannot be prepared", "Tagger"},
      {"a source that cannot be changed",
       [](RunFixture& t) {
         // Opens the source's file a second time, read-only, so that making the temporary table
         // fails. The expected wording depends on whether the backend goes through ODBC.
         auto read_only = db::OpenDatabase(*DefaultFileSystem(), t.source_folder + "/complain.mdb", false,
                                           true, cimport::testing::Connect());
         EXPECT_TRUE(read_only.ok()) << read_only.status().message();
         return read_only.ok() ? std::move(*read_only) : std::unique_ptr<db::Database>();
       },
       "The temporary table AccountTransfer of the source database cannot be made",
       cimport::testing::OnOdbc() ? "read-only" : "readonly"},
      {"a source table of that name in other letter case, which is not the temporary table",
       [](RunFixture& t) {
         // The preparation does not take this for its own table and leaves it in place, yet the
         // engine ignores letter case in table names, so creating AccountTransfer collides with
         // it.
         EXPECT_TRUE(t.source->Execute("CREATE TABLE accounttransfer (Paragraph TEXT)").ok());
         return std::unique_ptr<db::Database>();
       },
       "The temporary table AccountTransfer of the source database cannot be made", "already exists"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture t;
    std::unique_ptr<db::Database> other_source = c.setup(t);
    // The context receives only a raw pointer, so the local owner has to live until the call below
    // has returned.
    if (other_source) t.ctx.dbSource = other_source.get();

    Status s = cSetSea2(t.ctx);

    EXPECT_FALSE(s.ok());
    EXPECT_THAT(s.message(), StartsWith(c.starts));
    EXPECT_THAT(s.message(), HasSubstr(c.mentions));
  }
}

}  // namespace
}  // namespace cimport::transfer
