/*
 * Generates small sample databases in a temporary folder and reads them back through the db layer
 * to check what an import would meet there. The fixture holds the options and the result. A test
 * adjusts the options if it needs to, calls Generate, then opens the paths the result names and
 * compares rows, files and counts with both. Other tests generate again into sibling folders to
 * compare seeds and column forms, or expect a refusal and check that nothing was written or
 * changed.
 */
#include "sample/sample_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "db/engine.h"
#include "sample/complaint_schema.h"
#include "testing/temp_dir.h"
#include "transfer/get_name.h"
#include "util/file_system.h"

namespace cimport::sample {
namespace {

using db::Value;

constexpr char kConnect[] = ";PWD=zurdel4";

// `path` with the host's own separator for each '/', as the generator joins the names it adds to the output
// folder.
std::string HostSeparators(std::string path) {
  // preferred_separator is a wchar_t on Windows, hence the cast. On POSIX each '/' is replaced by
  // itself and the path stays as it was.
  std::replace(path.begin(), path.end(), '/', static_cast<char>(std::filesystem::path::preferred_separator));
  return path;
}

// Works byte by byte. The lambda takes an unsigned char because toupper is undefined for the
// negative values a plain char can hold.
std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

// Records a failure and returns null when the file does not open. That does not stop the test, so
// a caller must check the pointer before it uses the database.
std::unique_ptr<db::Database> Open(const std::string& path) {
  Result<std::unique_ptr<db::Database>> db =
      db::OpenDatabase(*DefaultFileSystem(), path, false, false, kConnect);
  EXPECT_TRUE(db.ok()) << path << ": " << db.status().message();
  return db.ok() ? std::move(db).value() : nullptr;
}

// Every row a query selects, every column of it.
std::vector<std::vector<Value>> Rows(db::Database& db, const std::string& sql,
                                     const std::vector<Value>& params = {}) {
  // A failure to open the query is recorded and gives an empty list, so a caller that expects rows
  // should also check how many came back.
  std::vector<std::vector<Value>> rows;
  Result<std::unique_ptr<db::Recordset>> rs = db.OpenRecordset(sql, params);
  EXPECT_TRUE(rs.ok()) << sql << ": " << rs.status().message();
  if (!rs.ok()) return rows;
  while (!(*rs)->Eof()) {
    // Sized before the loop because GetValue writes into the existing elements.
    std::vector<Value> row((*rs)->FieldCount());
    for (int i = 0; i < (*rs)->FieldCount(); ++i) EXPECT_TRUE((*rs)->GetValue(i, &row[i]).ok());
    rows.push_back(std::move(row));
    // Without the break, a move that keeps failing could leave Eof false and the loop would never
    // end.
    if (!(*rs)->MoveNext().ok()) {
      ADD_FAILURE() << sql << ": MoveNext failed";
      break;
    }
  }
  (*rs)->Close();
  return rows;
}

// Takes the first column of each row only, so the column wanted has to come first in the Select.
std::vector<std::string> Texts(db::Database& db, const std::string& sql,
                               const std::vector<Value>& params = {}) {
  std::vector<std::string> out;
  for (const auto& row : Rows(db, sql, params)) {
    std::string text;
    EXPECT_TRUE(row.at(0).ToText(&text).ok()) << sql;
    out.push_back(text);
  }
  return out;
}

// A text of every row of a table in a fixed order, for comparing two generations.
std::string Dump(db::Database& db, const std::string& table) {
  std::string out;
  // There is no Order By, so rows are taken in the order the engine returns them, and comparing
  // two dumps compares that order as well.
  for (const auto& row : Rows(db, "Select * From " + table)) {
    for (const Value& v : row) {
      // A marker of its own keeps a null apart from an empty text, which adds nothing before the
      // '|'.
      std::string text = "<null>";
      if (!v.IsNull()) {
        EXPECT_TRUE(v.ToText(&text).ok());
      }
      out += text + "|";
    }
    out += "\n";
  }
  return out;
}

// Each test gets a new fixture, and so a new temporary folder. Nothing is generated until Generate
// is called, which leaves a test free to change options_ first.
class SampleGeneratorTest : public ::testing::Test {
 protected:
  SampleGeneratorTest() {
    // The folder is only named here, not created. The test of refused options relies on this when
    // it checks that the folder still does not exist.
    options_.out_folder = dir_.File("out");
    options_.complaints = 57;
    options_.lookup_rows = 6;
    options_.docs = 23;
    options_.photos = 14;
    options_.letters = 5;
    options_.statuses = 5;
    options_.paragraphs = 9;
    options_.seed = 42;
  }

  // ASSERT_TRUE leaves this method but not the test that called it, so a test goes on after a
  // failed generation and must rely on its own checks of what it opens.
  void Generate() {
    Status status = GenerateSampleDatabases(fs_, options_, &result_);
    ASSERT_TRUE(status.ok()) << status.message();
  }

  // The queries compare ucase(account) with this value, so it has to be in upper case already or
  // no row would match.
  std::string MainAccountUpper() const { return Upper(result_.main_account); }

  FileSystem& fs_ = *DefaultFileSystem();
  // Databases opened in a test body are locals and close before the fixture goes. This matters on
  // Windows, where a file still open can keep the folder from being removed.
  testing::TempDir dir_;
  SampleOptions options_;
  SampleResult result_;
};

TEST_F(SampleGeneratorTest, BothDatabasesAreSqliteFilesUnderTheMdbNameWithTheirFolders) {
  Generate();
  // The generator joins these names with the host's separator, so the expected text is converted
  // before it is compared.
  EXPECT_EQ(result_.source_path, dir_.File("out") + HostSeparators("/source/complain.mdb"));
  EXPECT_EQ(result_.target_path, dir_.File("out") + HostSeparators("/target/complain.mdb"));
  EXPECT_EQ(result_.source_folder, dir_.File("out") + HostSeparators("/source"));
  EXPECT_EQ(result_.target_folder, dir_.File("out") + HostSeparators("/target"));
  for (const auto& [path, folder] : {std::pair{result_.source_path, result_.source_folder},
                                     std::pair{result_.target_path, result_.target_folder}}) {
    // The files keep the .mdb extension, so their name does not show that they are SQLite.
    EXPECT_EQ(db::DetectFormat(fs_, path), db::FileFormat::kSqlite) << path;
    EXPECT_NE(Open(path), nullptr);
    for (const char* sub : {"ScanDocs", "Photos", "Notes"}) {
      EXPECT_TRUE(fs_.IsFolder(folder + "/" + sub)) << folder << "/" << sub;
    }
  }
}

// The columns the import names, where it relies on their ordinals, and that both databases share each table's
// columns in the same order.
TEST_F(SampleGeneratorTest, NamedColumnsStandWhereTheImportLooksForThem) {
  Generate();
  struct Expect {
    const char* table;
    std::map<int, std::string> at;  // ordinal -> column
    std::vector<std::string> has;   // anywhere in the table
  };
  // Columns that most of the tables below must have besides their key, at no fixed ordinal.
  const std::vector<std::string> stamp = {"Account", "LUseDate", "LastUser"};
  std::vector<Expect> expects = {
      {"ccaccnts", {{0, "Account"}, {1, "opstatus"}, {2, "CretDate"}, {3, "LUseDate"}, {4, "LastUser"}}, {}},
      {"ccuser", {}, {"userid", "account", "opstatus"}},
      {"complain", {{0, "compRef"}}, {"Account", "Compstatus", "LUseDate", "LastUser"}},
      {"Docindx", {{4, "docname"}}, {"Account", "compref", "LUseDate", "LastUser"}},
      {"PhotoIndx", {{4, "photoname"}}, {"Account", "compref", "LUseDate", "LastUser"}},
      {"status", {{0, "Compstatus"}}, {"LUseDate", "LastUser"}},
      {"Stanpara", {{0, "PlanName"}}, {"LUseDate"}},
      {"cProdgrp", {{4, "ProdGrp"}}, stamp},
      {"cProduct", {{4, "ProdCode"}}, stamp},
      {"csubgrp", {{4, "SubGroup"}}, stamp},
      {"ccGroup", {{4, "CompGroup"}}, stamp},
      {"csubsafe", {{4, "SubSafe"}}, stamp},
      {"ccSafety", {{4, "SafetyCode"}}, stamp},
      {"compextra", {{4, "ExtraCode"}}, stamp},
      {"ccSource", {{4, "SourceCode"}}, stamp},
      {"cFrom", {{4, "FromCode"}}, stamp},
      {"cExtact", {{4, "ExtAction"}}, stamp},
      {"cIntact", {{4, "IntAction"}}, stamp},
      {"cExanals", {{4, "Analysis"}}, stamp},
      {"cManufac", {{4, "ManCode"}}, stamp},
      {"Letters", {{4, "LetterName"}}, stamp},
      {"cSetSear", {{4, "SearchName"}}, stamp},
      {"cSetSea2", {{4, "SearchLine"}}, {"Account", "LUseDate", "LastUser", "Tagger"}},
  };
  // Index 20 is the Letters entry, counted from 0. An entry added or removed above it shifts the
  // index, and the para columns would then be demanded of another table.
  for (int n = 1; n <= 12; ++n) expects[20].has.push_back("para" + std::to_string(n));

  std::unique_ptr<db::Database> source = Open(result_.source_path);
  std::unique_ptr<db::Database> target = Open(result_.target_path);
  ASSERT_TRUE(source && target);
  for (const Expect& e : expects) {
    SCOPED_TRACE(e.table);
    Result<std::vector<std::string>> columns = source->tableDefs().ColumnNames(e.table);
    ASSERT_TRUE(columns.ok()) << columns.status().message();
    for (const auto& [ordinal, name] : e.at) {
      // Guards the index in the next check: ordinal 4 needs at least five columns.
      ASSERT_GT(columns->size(), static_cast<std::size_t>(ordinal));
      EXPECT_EQ((*columns)[ordinal], name) << "ordinal " << ordinal;
    }
    for (const std::string& name : e.has) {
      EXPECT_NE(std::find(columns->begin(), columns->end(), name), columns->end()) << name;
    }
    Result<std::vector<std::string>> target_columns = target->tableDefs().ColumnNames(e.table);
    ASSERT_TRUE(target_columns.ok()) << target_columns.status().message();
    EXPECT_EQ(*target_columns, *columns);
  }
}

// The import shows and matches the key at ordinal 4 as a text, so every row must hold a non-empty one.
TEST_F(SampleGeneratorTest, MainAccountHasLookupRowsWithTextKeys) {
  Generate();
  std::unique_ptr<db::Database> source = Open(result_.source_path);
  ASSERT_NE(source, nullptr);
  // Letters is one of these tables too, which is why the row count below has a case of its own.
  for (std::string_view table : kLookupTables) {
    SCOPED_TRACE(std::string(table));
    const auto rows =
        Rows(*source, "Select * From " + std::string(table) + " where ucase(account) = ucase(?)",
             {Value::Text(result_.main_account)});
    // With the fixture's options this is 5 rows for Letters and 6 for each other table.
    EXPECT_EQ(static_cast<long>(rows.size()), table == "Letters" ? options_.letters : options_.lookup_rows);
    std::set<std::string> keys;
    for (const auto& row : rows) {
      // Stops the test before the bytes of a value that is not a text are read as a key.
      ASSERT_EQ(row.at(kLookupKeyOrdinal).type(), Value::Type::kText);
      EXPECT_FALSE(row.at(kLookupKeyOrdinal).bytes().empty());
      // Keys go in upper case, so two that differ only in letter case count as one and leave the
      // set smaller than the rows.
      keys.insert(Upper(row.at(kLookupKeyOrdinal).bytes()));
    }
    EXPECT_EQ(keys.size(), rows.size()) << "keys repeat within the account";
  }
}

TEST_F(SampleGeneratorTest, MostMainComplaintsHaveANoteFileNamedByGetName) {
  Generate();
  std::unique_ptr<db::Database> source = Open(result_.source_path);
  ASSERT_NE(source, nullptr);
  // Only the main account's complaints are read, since options_.complaints and main_notes are
  // compared with that account alone.
  const std::vector<std::string> refs = Texts(
      *source, "Select compRef From complain where ucase(account) = ?", {Value::Text(MainAccountUpper())});
  ASSERT_EQ(static_cast<long>(refs.size()), options_.complaints);
  long notes = 0;
  for (const std::string& ref : refs) {
    std::string name;
    ASSERT_TRUE(transfer::Get_Name(ref, &name).ok()) << ref;
    const std::string path = result_.source_folder + "/Notes/" + name;
    // A complaint without a note is allowed. It is left out of the count, which must then agree
    // with what the generator reported.
    if (!fs_.IsOrdinaryFile(path)) continue;
    ++notes;
    // The note must contain its own complaint's reference, which shows that the file was written
    // for this complaint and not merely under a fitting name.
    EXPECT_NE(testing::ReadFile(path).find(ref), std::string::npos) << path;
  }
  EXPECT_EQ(notes, result_.main_notes);
  // For 57 complaints the division gives 28, so from 29 to 56 notes pass: more than half, but not
  // all, so that a missing note occurs too.
  EXPECT_GT(notes, options_.complaints / 2);
  EXPECT_LT(notes, options_.complaints);
}

TEST_F(SampleGeneratorTest, IndexRowsNameFilesOfTheirFolderAndAFewAreMissing) {
  Generate();
  std::unique_ptr<db::Database> source = Open(result_.source_path);
  ASSERT_NE(source, nullptr);
  // What is expected of one index table: the subfolder its files are in, its row count for the
  // main account, and how many files the generator says it left out.
  struct Case {
    const char* table;
    const char* folder;
    int rows;
    long missing;
  };
  for (const Case& c : {Case{"Docindx", "ScanDocs", options_.docs, result_.main_docs_missing},
                        Case{"PhotoIndx", "Photos", options_.photos, result_.main_photos_missing}}) {
    SCOPED_TRACE(c.table);
    const auto rows = Rows(*source, std::string("Select * From ") + c.table + " where ucase(account) = ?",
                           {Value::Text(MainAccountUpper())});
    ASSERT_EQ(static_cast<int>(rows.size()), c.rows);
    // References are taken from all accounts, so the check below finds an index row whose
    // complaint does not exist at all, not one that belongs to another account.
    const std::vector<std::string> all_refs = Texts(*source, "Select compRef From complain");
    const std::set<std::string> refs(all_refs.begin(), all_refs.end());
    long missing = 0;
    for (const auto& row : rows) {
      std::string ref, name;
      // The row comes from Select *, so values are found by ordinal: 1 is the complaint's
      // reference and 4 the file name.
      ASSERT_TRUE(row.at(1).ToText(&ref).ok());
      ASSERT_TRUE(row.at(4).ToText(&name).ok());
      EXPECT_TRUE(refs.count(ref)) << "index row of an unknown complaint " << ref;
      if (!fs_.IsOrdinaryFile(result_.source_folder + "/" + c.folder + "/" + name)) ++missing;
    }
    EXPECT_EQ(missing, c.missing);
    EXPECT_GT(missing, 0);
    // For 23 docs the limit is 11, so 1 to 10 may be missing; for 14 photos it is 7, so 1 to 6.
    EXPECT_LT(missing, c.rows / 2);
  }
}

TEST_F(SampleGeneratorTest, LettersNameExistingParagraphsWithEmptySlotsAndRepeats) {
  Generate();
  std::unique_ptr<db::Database> source = Open(result_.source_path);
  ASSERT_NE(source, nullptr);
  const auto letters =
      Rows(*source, "Select * From Letters where ucase(account) = ?", {Value::Text(MainAccountUpper())});
  Result<std::vector<std::string>> columns = source->tableDefs().ColumnNames("Letters");
  ASSERT_TRUE(columns.ok());
  // Only para1 is looked up by name. The loop takes the twelve slots as neighbours from there on,
  // so the para columns must stay together and in order.
  const int para1 = static_cast<int>(std::find(columns->begin(), columns->end(), "para1") - columns->begin());
  std::map<std::string, int> uses;
  int unused_slots = 0;
  for (const auto& letter : letters) {
    for (int slot = 0; slot < 12; ++slot) {
      const Value& v = letter.at(para1 + slot);
      // A null and an empty text both count as an unused slot.
      if (v.IsNull() || v.bytes().empty()) {
        ++unused_slots;
        continue;
      }
      // Counted in upper case, so a paragraph named in two letter cases is one paragraph used
      // twice.
      ++uses[Upper(v.bytes())];
      Result<long> found = source->CountRows("Select * From Stanpara where PlanName = ?", {v});
      ASSERT_TRUE(found.ok());
      // None would be a dangling name, and two would leave open which paragraph the letter means.
      EXPECT_EQ(*found, 1) << "paragraph " << v.bytes();
    }
  }
  EXPECT_GT(unused_slots, 0);
  // A repeat may be within one letter or across several, since the uses are counted over all of
  // them.
  EXPECT_TRUE(std::any_of(uses.begin(), uses.end(), [](const auto& u) { return u.second > 1; }));
}

TEST_F(SampleGeneratorTest, EveryStatusTheComplaintsUseIsDescribed) {
  Generate();
  std::unique_ptr<db::Database> source = Open(result_.source_path);
  ASSERT_NE(source, nullptr);
  // Taken over every account in the source, not just the main one.
  const std::vector<std::string> codes = Texts(*source, "Select distinct Compstatus From complain");
  // With a single code in use, the lookup below would be tried on one status only.
  EXPECT_GT(codes.size(), 1u);
  for (const std::string& code : codes) {
    Result<long> n = source->CountRows("Select * From status where Compstatus = ?", {Value::Text(code)});
    ASSERT_TRUE(n.ok());
    EXPECT_EQ(*n, 1) << code;
  }
}

// The accounts and users that let one sample exercise every case of the account set-up and the pick lists.
TEST_F(SampleGeneratorTest, AccountsAndUsersCoverActiveDeletedAndLetterCase) {
  Generate();
  std::unique_ptr<db::Database> source = Open(result_.source_path);
  std::unique_ptr<db::Database> target = Open(result_.target_path);
  ASSERT_TRUE(source && target);
  // A blank opstatus marks an active account and 'D' a deleted one; the users below follow the
  // same rule.
  const char* kActive = "Select account From ccaccnts  where opstatus=' ' order by account";
  const std::vector<std::string> source_active = Texts(*source, kActive);
  const std::vector<std::string> target_active = Texts(*target, kActive);
  const std::vector<std::string> target_deleted =
      Texts(*target, "Select account From ccaccnts where opstatus='D'");
  // The first name holds apostrophes, which would end a quoted SQL text early if pasted in
  // unescaped. The other two begin with the same word in different letter case.
  for (const char* name : {"O'Brien's Bakery", "ACME Foods", "Acme Gardens"}) {
    EXPECT_NE(std::find(source_active.begin(), source_active.end(), name), source_active.end()) << name;
  }
  EXPECT_FALSE(Texts(*source, "Select account From ccaccnts where opstatus='D'").empty());
  ASSERT_FALSE(target_deleted.empty());

  // True for a target account that equals an active source account in all but letter case. An
  // identical name does not count: "ACME Foods" matches "Acme Foods" but not itself.
  auto same_but_case = [&](const std::string& t) {
    return std::any_of(source_active.begin(), source_active.end(),
                       [&](const std::string& s) { return s != t && Upper(s) == Upper(t); });
  };
  // Both kinds are needed in the target: an active account and a deleted one, each with a source
  // account that differs from it only in case.
  EXPECT_TRUE(std::any_of(target_active.begin(), target_active.end(), same_but_case));
  EXPECT_TRUE(std::any_of(target_deleted.begin(), target_deleted.end(), same_but_case));

  for (db::Database* db : {source.get(), target.get()}) {
    EXPECT_FALSE(Texts(*db, "Select userid From ccuser  where opstatus=' ' order by account").empty());
    EXPECT_FALSE(Texts(*db, "Select userid From ccuser where opstatus='D'").empty());
  }
}

TEST_F(SampleGeneratorTest, TheSameSeedGivesTheSameContent) {
  Generate();
  // This copy changes only the folder, so any difference in content would come from something
  // other than the options. The other copy also takes the next seed, 43 instead of 42.
  SampleOptions again = options_;
  again.out_folder = dir_.File("again");
  SampleOptions other = options_;
  other.out_folder = dir_.File("other");
  other.seed = options_.seed + 1;
  SampleResult again_result, other_result;
  ASSERT_TRUE(GenerateSampleDatabases(fs_, again, &again_result).ok());
  ASSERT_TRUE(GenerateSampleDatabases(fs_, other, &other_result).ok());

  std::unique_ptr<db::Database> first = Open(result_.source_path);
  std::unique_ptr<db::Database> second = Open(again_result.source_path);
  std::unique_ptr<db::Database> third = Open(other_result.source_path);
  ASSERT_TRUE(first && second && third);
  for (const char* table : {"complain", "Letters", "Docindx", "cProduct"}) {
    EXPECT_EQ(Dump(*first, table), Dump(*second, table)) << table;
  }
  // Shows that the seed has an effect; without this, a generator that ignored it would pass the
  // comparisons above.
  EXPECT_NE(Dump(*first, "complain"), Dump(*third, "complain"));
  EXPECT_EQ(again_result.main_notes, result_.main_notes);
  const std::string note = "/Notes/C0000001.---";
  // Not every complaint has a note, so the two runs must first agree on whether this one exists.
  // The bytes are compared only if it does.
  EXPECT_EQ(fs_.IsOrdinaryFile(result_.source_folder + note),
            fs_.IsOrdinaryFile(again_result.source_folder + note));
  if (fs_.IsOrdinaryFile(result_.source_folder + note)) {
    EXPECT_EQ(testing::ReadFile(result_.source_folder + note),
              testing::ReadFile(again_result.source_folder + note));
  }
}

TEST_F(SampleGeneratorTest, RefusesToOverwriteAnExistingDatabase) {
  Generate();
  const std::string before = testing::ReadFile(result_.source_path);
  // The same options lead to the same paths, which now exist. No result is wanted, so a null
  // pointer is passed for it.
  Status again = GenerateSampleDatabases(fs_, options_, nullptr);
  EXPECT_FALSE(again.ok());
  EXPECT_NE(again.message().find(result_.source_path), std::string::npos) << again.message();
  // Comparing the bytes shows that the refused run did not truncate or rewrite the file.
  EXPECT_EQ(testing::ReadFile(result_.source_path), before);

  // Only the target there: refused before the source is written.
  SampleOptions fresh = options_;
  fresh.out_folder = dir_.File("fresh");
  ASSERT_TRUE(fs_.CreateFolders(fresh.out_folder + "/target").ok());
  // The content is not a database at all, so the refusal has to come from a file being there and
  // not from what it holds.
  testing::WriteFile(fresh.out_folder + "/target/complain.mdb", "someone's database");
  Status refused = GenerateSampleDatabases(fs_, fresh, nullptr);
  EXPECT_FALSE(refused.ok());
  EXPECT_NE(refused.message().find(fresh.out_folder + HostSeparators("/target/complain.mdb")),
            std::string::npos)
      << refused.message();
  EXPECT_FALSE(fs_.IsOrdinaryFile(fresh.out_folder + "/source/complain.mdb"));
  EXPECT_EQ(testing::ReadFile(fresh.out_folder + "/target/complain.mdb"), "someone's database");
}

TEST_F(SampleGeneratorTest, RefusesOptionsItCannotHonourBeforeWritingAnything) {
  struct Case {
    const char* what;
    void (*change)(SampleOptions&);
  };
  // Each case spoils one thing in options that are otherwise valid. The last three depend on the
  // fixture's other counts: with complaints at 0 there are still 23 docs, with paragraphs at 0
  // still 5 letters, and with statuses at 0 still 57 complaints.
  const Case cases[] = {
      {"no folder", [](SampleOptions& o) { o.out_folder.clear(); }},
      {"negative complaints", [](SampleOptions& o) { o.complaints = -1; }},
      {"references too long", [](SampleOptions& o) { o.complaints = kMaxSampleComplaints + 1; }},
      {"negative docs", [](SampleOptions& o) { o.docs = -3; }},
      {"docs without complaints", [](SampleOptions& o) { o.complaints = 0; }},
      {"letters without paragraphs", [](SampleOptions& o) { o.paragraphs = 0; }},
      {"complaints without statuses", [](SampleOptions& o) { o.statuses = 0; }},
  };
  for (const Case& c : cases) {
    // A new copy for each case, so that one change does not carry over into the next.
    SampleOptions o = options_;
    c.change(o);
    Status status = GenerateSampleDatabases(fs_, o, nullptr);
    EXPECT_EQ(status.code(), Status::Code::kInvalidArgument) << c.what << ": " << status.message();
    // Looks at the fixture's folder rather than o.out_folder, which the first case has emptied.
    EXPECT_FALSE(fs_.IsFolder(options_.out_folder)) << c.what;
  }
}

// Number of times `needle` occurs in `text`, letter case ignored.
std::size_t Occurrences(const std::string& text, const std::string& needle) {
  const std::string hay = Upper(text);
  const std::string upper = Upper(needle);
  std::size_t n = 0;
  // The search resumes after the whole match, so matches do not overlap: "aa" is found twice in
  // "aaaa". The needle must not be empty, or the position would never advance.
  for (std::size_t at = hay.find(upper); at != std::string::npos; at = hay.find(upper, at + upper.size()))
    ++n;
  return n;
}

// Name -> CREATE statement of every table and index the file declares.
std::map<std::string, std::string> Declarations(const std::string& path) {
  std::map<std::string, std::string> out;
  std::unique_ptr<db::Database> db = Open(path);
  if (db == nullptr) return out;
  for (const auto& row : Rows(*db, "Select name, sql From sqlite_master")) {
    std::string name, sql;
    EXPECT_TRUE(row.at(0).ToText(&name).ok());
    // SQLite stores no statement for the indexes it makes itself for a key or unique constraint.
    // Those keep an empty text but stay in the map by name.
    if (!row.at(1).IsNull()) {
      EXPECT_TRUE(row.at(1).ToText(&sql).ok());
    }
    out[name] = sql;
  }
  return out;
}

// Both forms declare the same tables, columns and indexes; only the collation of the text columns differs.
TEST_F(SampleGeneratorTest, PlainTextFormDiffersOnlyInTheCollationOfTextColumns) {
  Generate();
  SampleOptions plain_options = options_;
  plain_options.out_folder = dir_.File("plain");
  plain_options.nocase_columns = false;
  SampleResult plain;
  ASSERT_TRUE(GenerateSampleDatabases(fs_, plain_options, &plain).ok());

  for (const auto& [nocase_path, plain_path] : {std::pair{result_.source_path, plain.source_path},
                                                std::pair{result_.target_path, plain.target_path}}) {
    SCOPED_TRACE(plain_path);
    const std::map<std::string, std::string> nocase = Declarations(nocase_path);
    const std::map<std::string, std::string> bare = Declarations(plain_path);
    // At least as many, not exactly as many, because the map holds the indexes as well as the
    // tables.
    ASSERT_GE(nocase.size(), ComplaintTables().size());
    std::vector<std::string> nocase_names, bare_names;
    for (const auto& entry : nocase) nocase_names.push_back(entry.first);
    for (const auto& entry : bare) bare_names.push_back(entry.first);
    // Both lists come out of a map and so are sorted, which makes the comparison independent of
    // the order of declaration.
    EXPECT_EQ(bare_names, nocase_names);

    for (const auto& [name, sql] : bare) {
      SCOPED_TRACE(name);
      EXPECT_EQ(Occurrences(sql, "COLLATE"), 0u) << sql;
      auto it = nocase.find(name);
      // A name found in one form only has already been reported by the comparison of names, so it
      // is passed over here.
      if (it == nocase.end()) continue;
      std::string stripped = it->second;
      // Each pass removes one clause with its leading space, so "x COLLATE NOCASE, y" becomes "x,
      // y". What remains must equal the plain statement to the letter.
      for (std::size_t at; (at = stripped.find(" COLLATE NOCASE")) != std::string::npos;) {
        stripped.erase(at, std::string(" COLLATE NOCASE").size());
      }
      EXPECT_EQ(stripped, sql);
    }
    for (const TableDef& table : ComplaintTables()) {
      SCOPED_TRACE(std::string(table.name));
      auto it = nocase.find(std::string(table.name));
      ASSERT_NE(it, nocase.end());
      const auto text_columns =
          std::count_if(table.columns.begin(), table.columns.end(),
                        [](const FieldDef& c) { return c.type == ColumnType::kText; });
      // Removing the clauses cannot show that one was lacking, so they are counted: as many as the
      // table has text columns.
      EXPECT_EQ(Occurrences(it->second, "COLLATE NOCASE"), static_cast<std::size_t>(text_columns))
          << it->second;
    }
  }
}

TEST_F(SampleGeneratorTest, AnEmptyMainAccountStillGivesBothDatabases) {
  // Docs and photos go to 0 along with the complaints, because docs without complaints are
  // refused. Statuses and paragraphs keep their counts.
  options_.complaints = 0;
  options_.docs = 0;
  options_.photos = 0;
  options_.letters = 0;
  options_.lookup_rows = 0;
  Generate();
  std::unique_ptr<db::Database> source = Open(result_.source_path);
  ASSERT_NE(source, nullptr);
  Result<long> n =
      source->CountRows("Select * From complain where ucase(account) = ?", {Value::Text(MainAccountUpper())});
  ASSERT_TRUE(n.ok());
  // The count itself must succeed, so the table has to exist even though the main account has no
  // rows in it.
  EXPECT_EQ(*n, 0);
  EXPECT_EQ(result_.main_notes, 0);
  EXPECT_NE(Open(result_.target_path), nullptr);
}

}  // namespace
}  // namespace cimport::sample
