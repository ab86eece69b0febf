// Every match a run makes compares text regardless of letter case, for every alphabet, whatever the files
// declare: the account, complaint references, lookup keys, document names, status codes and paragraph names.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "run/driver.h"
#include "testing/backend.h"
#include "testing/run_fixture.h"

namespace cimport::run {
namespace {

using cimport::testing::RunFixture;
using db::Value;
using Strings = std::vector<std::string>;

Value T(const char* text) { return Value::Text(text); }

// (text columns declared NOCASE, "Check For Updates" ticked)
class LetterCaseTest : public ::testing::TestWithParam<std::tuple<bool, bool>> {
 protected:
  LetterCaseTest() : f(std::get<0>(GetParam())) {
    f.op.answers = {true, true};
    f.op.source_account = "CRÈME CAFÉ";  // the source row says "Crème Café"
    f.op.target_account = "crème café";  // the target row says "CRÈME CAFÉ"
    f.op.check_for_updates = std::get<1>(GetParam());

    db::Database& s = *f.source;
    RunFixture::Insert(s, "ccaccnts", {{"Account", T("Crème Café")}, {"opstatus", T(" ")}});
    RunFixture::Insert(s, "complain",
                       {{"compRef", T("RÉF-Ø1")}, {"Account", T("Crème Café")}, {"Compstatus", T("Жалоба")}});
    RunFixture::Insert(s, "complain",
                       {{"compRef", T("RÉF-Ø2")}, {"Account", T("crème CAFÉ")}, {"Compstatus", T("ЖАЛОБА")}});
    RunFixture::Insert(s, "cProduct", {{"Account", T("Crème Café")}, {"ProdCode", T("Σοφία")}});
    RunFixture::Insert(s, "Docindx",
                       {{"compref", T("RÉF-Ø1")}, {"Account", T("Crème Café")}, {"docname", T("Øre.pdf")}});
    RunFixture::Insert(s, "Letters",
                       {{"Account", T("Crème Café")}, {"LetterName", T("L1")}, {"para1", T("Plan É")}});
    RunFixture::Insert(s, "Stanpara", {{"PlanName", T("Plan É")}, {"ParaText", T("new text")}});
    RunFixture::Insert(s, "status", {{"Compstatus", T("Жалоба")}, {"Descript", T("new")}});
    std::ofstream(f.source_folder + "/ScanDocs/Øre.pdf") << "scan";

    db::Database& t = *f.target;
    RunFixture::Insert(t, "ccaccnts", {{"Account", T("CRÈME CAFÉ")}, {"opstatus", T(" ")}});
    RunFixture::Insert(t, "complain", {{"compRef", T("réf-ø1")}, {"Account", T("CRÈME CAFÉ")}});
    RunFixture::Insert(t, "complain", {{"compRef", T("REF-Ø2")}, {"Account", T("CRÈME CAFÉ")}});  // E, not É
    RunFixture::Insert(t, "cProduct", {{"Account", T("CRÈME CAFÉ")}, {"ProdCode", T("ΣΟΦΊΑ")}});
    RunFixture::Insert(t, "Docindx",
                       {{"compref", T("réf-ø1")}, {"Account", T("CRÈME CAFÉ")}, {"docname", T("øRE.PDF")}});
    RunFixture::Insert(t, "Stanpara", {{"PlanName", T("PLAN é")}, {"ParaText", T("old text")}});
    RunFixture::Insert(t, "status", {{"Compstatus", T("жалоба")}, {"Descript", T("old")}});
  }

  RunOutcome Import() {
    RunServices services{DefaultFileSystem(), &f.clock, &f.format};
    return cmdImport(f.Opened(f.dir.File("target/complain.mdb.001")), f.op, services);
  }
  Strings All(const std::string& sql) { return RunFixture::Column(*f.target, sql); }
  // The rows of `table`'s `column` in the order they were written (sorted on PostgreSQL, which keeps no such
  // order: compare with OrderFree(expected)).
  Strings Written(const std::string& column, const std::string& table) {
    const std::string sql = "Select " + column + " from " + table;
    if (cimport::testing::OnPostgres()) return cimport::testing::OrderFree(All(sql));
    return All(sql + " order by _rowid_");
  }

  RunFixture f;
};

TEST_P(LetterCaseTest, EveryMatchIgnoresCaseInEveryAlphabetButNotAccents) {
  const bool updates = f.op.check_for_updates;
  Import();
  ASSERT_FALSE(f.op.messages.empty());
  EXPECT_EQ(f.op.messages.back().text, "Import Completed");

  // The source account was found, and the existing target account used and left as it was.
  EXPECT_EQ(All("Select account from ccaccnts"), Strings{"CRÈME CAFÉ"});
  // "RÉF-Ø1" is "réf-ø1": updated with the box ticked. "RÉF-Ø2" is not "REF-Ø2": always added.
  using cimport::testing::OrderFree;
  const Strings refs = Written("compRef", "complain");
  EXPECT_EQ(refs, OrderFree(updates ? (Strings{"RÉF-Ø1", "REF-Ø2", "RÉF-Ø2"})
                                    : (Strings{"réf-ø1", "REF-Ø2", "RÉF-Ø1", "RÉF-Ø2"})));
  EXPECT_EQ(Written("ProdCode", "cProduct"),
            OrderFree(updates ? Strings{"Σοφία"} : (Strings{"ΣΟΦΊΑ", "Σοφία"})));
  EXPECT_EQ(Written("docname", "Docindx"),
            OrderFree(updates ? Strings{"Øre.pdf"} : (Strings{"øRE.PDF", "Øre.pdf"})));
  EXPECT_EQ(Written("ParaText", "Stanpara"),
            OrderFree(updates ? Strings{"new text"} : (Strings{"old text", "new text"})));
  // A status row is always matched; the two complaints' codes are one code.
  EXPECT_EQ(All("Select Descript from status"), Strings{"new"});
  // Every row written carries the target account as typed.
  EXPECT_EQ(All("Select distinct Account from cProduct where LastUser = 'IMPORTER'"), Strings{"crème café"});
}

INSTANTIATE_TEST_SUITE_P(FormsAndModes, LetterCaseTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()), [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "NoCase" : "PlainText") +
                                  (std::get<1>(info.param) ? "Updates" : "NoUpdates");
                         });

}  // namespace
}  // namespace cimport::run
