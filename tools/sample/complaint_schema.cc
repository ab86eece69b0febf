/*
 * Describes the tables of a complaint database as data and turns that description into SQL
 * statements and folders. One list of tables, built on first use, serves both the search by name
 * and the creation of a schema, which walks the list in order and creates each table before its
 * indexes. Column order is part of the description, since some columns are addressed by ordinal,
 * so moving one changes what other code reads and writes. Creation joins a transaction the caller
 * holds, and otherwise commits one of its own.
 */
#include "sample/complaint_schema.h"

#include "util/path.h"

namespace cimport::sample {
namespace {

constexpr ColumnType T = ColumnType::kText;
constexpr ColumnType I = ColumnType::kInteger;
constexpr ColumnType R = ColumnType::kReal;

// Names are held as string views, so they must be literals or other text that outlives the list.
// No index is unique and no table has a primary key, so the database accepts duplicate keys; the
// sample source relies on this to hold one account name twice, active and deleted.
std::vector<TableDef> BuildTables() {
  std::vector<TableDef> t;

  // Accounts. Ordinals 0 to 4 are set by name when an account is created in the target; everything from
  // ordinal 5 on is copied by position, so both databases must share this order from there.
  t.push_back({"ccaccnts",
               {{"Account", T},   {"opstatus", T}, {"CretDate", T},    {"LUseDate", T}, {"LastUser", T},
                {"TradeName", T}, {"Address1", T}, {"Address2", T},    {"Address3", T}, {"Town", T},
                {"County", T},    {"PostCode", T}, {"Country", T},     {"Phone", T},    {"Fax", T},
                {"Email", T},     {"Contact", T},  {"CreditLimit", R}, {"AccType", T},  {"MaxUsers", I},
                {"Remarks", T}},
               {{{"Account"}}}});

  // Two separate indexes, ix_ccuser_userid and ix_ccuser_account, where the lookup tables have one
  // index over two columns.
  t.push_back({"ccuser",
               {{"userid", T},
                {"account", T},
                {"opstatus", T},
                {"UserName", T},
                {"PassHash", T},
                {"UserLevel", I},
                {"Email", T},
                {"CretDate", T},
                {"LUseDate", T},
                {"LastUser", T}},
               {{{"userid"}}, {{"account"}}}});

  // Complaints. The codes refer to the keys of the lookup tables of the same account.
  t.push_back(
      {"complain",
       {{"compRef", T},    {"Account", T},   {"Compstatus", T}, {"LUseDate", T},   {"LastUser", T},
        {"CretDate", T},   {"RecvDate", T},  {"CloseDate", T},  {"ProdGroup", T},  {"ProdCode", T},
        {"SubGroup", T},   {"CompGroup", T}, {"SafetyCode", T}, {"SourceCode", T}, {"PurchFrom", T},
        {"ManCode", T},    {"CustName", T},  {"CustAddr1", T},  {"CustTown", T},   {"CustPostCode", T},
        {"CustPhone", T},  {"Descript", T},  {"BatchNo", T},    {"BestBefore", T}, {"Quantity", I},
        {"ClaimValue", R}, {"Severity", I},  {"AssignedTo", T}},
       {{{"compRef", "Account"}}}});

  // The lookup tables. Account, LUseDate and LastUser stand among the first four columns in varying order;
  // the key is always at ordinal 4.
  t.push_back({"cProdgrp",
               {{"Account", T},
                {"LUseDate", T},
                {"LastUser", T},
                {"opstatus", T},
                {"ProdGrp", T},
                {"Descript", T},
                {"SortOrder", I}},
               {{{"ProdGrp", "Account"}}}});
  // ProdGrp at ordinal 6 has the name of the key column of cProdgrp. The sample generator finds
  // references between lookup tables by such equal names, so renaming one side alone turns the
  // column into plain text there.
  t.push_back({"cProduct",
               {{"Account", T},
                {"opstatus", T},
                {"LUseDate", T},
                {"LastUser", T},
                {"ProdCode", T},
                {"Descript", T},
                {"ProdGrp", T},
                {"Barcode", T},
                {"UnitPrice", R},
                {"PackSize", I}},
               {{{"ProdCode", "Account"}}}});
  // CretDate takes the place of opstatus at ordinal 3, which keeps SubGroup at ordinal 4.
  // CompGroup repeats the key name of ccGroup.
  t.push_back({"csubgrp",
               {{"Account", T},
                {"LUseDate", T},
                {"LastUser", T},
                {"CretDate", T},
                {"SubGroup", T},
                {"Descript", T},
                {"CompGroup", T}},
               {{{"SubGroup", "Account"}}}});
  // Account stands at ordinal 1 here, not 0, so code that needs the account has to find the column
  // by name, while the key can be taken by ordinal.
  t.push_back({"ccGroup",
               {{"CretDate", T},
                {"Account", T},
                {"LastUser", T},
                {"LUseDate", T},
                {"CompGroup", T},
                {"Descript", T},
                {"Category", T}},
               {{{"CompGroup", "Account"}}}});
  // SafetyCode refers to a key of ccSafety, which is created later. The order is free because no
  // foreign key is declared.
  t.push_back({"csubsafe",
               {{"Account", T},
                {"LUseDate", T},
                {"LastUser", T},
                {"opstatus", T},
                {"SubSafe", T},
                {"Descript", T},
                {"SafetyCode", T}},
               {{{"SubSafe", "Account"}}}});
  t.push_back({"ccSafety",
               {{"Account", T},
                {"LUseDate", T},
                {"LastUser", T},
                {"opstatus", T},
                {"SafetyCode", T},
                {"Descript", T},
                {"RiskLevel", I},
                {"Reportable", I}},
               {{{"SafetyCode", "Account"}}}});
  t.push_back({"compextra",
               {{"Account", T},
                {"LUseDate", T},
                {"LastUser", T},
                {"CretDate", T},
                {"ExtraCode", T},
                {"Descript", T},
                {"Prompt", T},
                {"Required", I}},
               {{{"ExtraCode", "Account"}}}});
  t.push_back({"ccSource",
               {{"LastUser", T},
                {"LUseDate", T},
                {"Account", T},
                {"opstatus", T},
                {"SourceCode", T},
                {"Descript", T}},
               {{{"SourceCode", "Account"}}}});
  t.push_back({"cFrom",
               {{"Account", T},
                {"LUseDate", T},
                {"LastUser", T},
                {"opstatus", T},
                {"FromCode", T},
                {"ShopName", T},
                {"Town", T},
                {"Phone", T}},
               {{{"FromCode", "Account"}}}});
  t.push_back({"cExtact",
               {{"Account", T},
                {"LUseDate", T},
                {"LastUser", T},
                {"opstatus", T},
                {"ExtAction", T},
                {"Descript", T},
                {"DaysAllowed", I}},
               {{{"ExtAction", "Account"}}}});
  t.push_back({"cIntact",
               {{"Account", T},
                {"LUseDate", T},
                {"LastUser", T},
                {"opstatus", T},
                {"IntAction", T},
                {"Descript", T},
                {"Dept", T}},
               {{{"IntAction", "Account"}}}});
  t.push_back({"cExanals",
               {{"Account", T},
                {"LUseDate", T},
                {"LastUser", T},
                {"opstatus", T},
                {"Analysis", T},
                {"Descript", T},
                {"LabName", T},
                {"Cost", R}},
               {{{"Analysis", "Account"}}}});
  t.push_back({"cManufac",
               {{"Account", T},
                {"LUseDate", T},
                {"LastUser", T},
                {"opstatus", T},
                {"ManCode", T},
                {"ManName", T},
                {"Address1", T},
                {"Town", T},
                {"PostCode", T},
                {"Phone", T},
                {"Contact", T}},
               {{{"ManCode", "Account"}}}});
  // A letter names up to twelve standard paragraphs (Stanpara.PlanName) in para1 to para12; an unused slot
  // holds the empty text or Null.
  t.push_back({"Letters",
               {{"Account", T},  {"LUseDate", T},   {"LastUser", T}, {"opstatus", T}, {"LetterName", T},
                {"Descript", T}, {"Salutation", T}, {"para1", T},    {"para2", T},    {"para3", T},
                {"para4", T},    {"para5", T},      {"para6", T},    {"para7", T},    {"para8", T},
                {"para9", T},    {"para10", T},     {"para11", T},   {"para12", T},   {"Signatory", T}},
               {{{"LetterName", "Account"}}}});
  t.push_back({"cSetSear",
               {{"Account", T},
                {"LUseDate", T},
                {"LastUser", T},
                {"opstatus", T},
                {"SearchName", T},
                {"Descript", T},
                {"SortField", T}},
               {{{"SearchName", "Account"}}}});
  // The lines of a saved search; Tagger may hold the empty text.
  t.push_back({"cSetSea2",
               {{"Account", T},
                {"LUseDate", T},
                {"LastUser", T},
                {"opstatus", T},
                {"SearchLine", T},
                {"SearchName", T},
                {"FieldName", T},
                {"Compare", T},
                {"SeekValue", T},
                {"Tagger", T}},
               {{{"SearchLine", "Account"}}}});

  // Document and photo indexes: one row per file in ScanDocs or Photos beside the database. The file name
  // stands at ordinal 4, where the progress text reads it.
  t.push_back({"Docindx",
               {{"Account", T},
                {"compref", T},
                {"LUseDate", T},
                {"LastUser", T},
                {"docname", T},
                {"DocType", T},
                {"Descript", T},
                {"ScanDate", T},
                {"Pages", I},
                {"FileBytes", I}},
               {{{"compref", "Account", "docname"}}}});
  // The index covers three columns, as in Docindx, because one complaint may have several files,
  // so reference and account alone do not pick out a row.
  t.push_back({"PhotoIndx",
               {{"Account", T},
                {"compref", T},
                {"LUseDate", T},
                {"LastUser", T},
                {"photoname", T},
                {"Caption", T},
                {"TakenDate", T},
                {"TakenBy", T},
                {"WidthPx", I},
                {"HeightPx", I}},
               {{{"compref", "Account", "photoname"}}}});

  // Complaint status codes and standard letter paragraphs belong to no account.
  t.push_back({"status",
               {{"Compstatus", T},
                {"Descript", T},
                {"IsClosed", I},
                {"SortOrder", I},
                {"Colour", T},
                {"LUseDate", T},
                {"LastUser", T}},
               {{{"Compstatus"}}}});
  t.push_back(
      {"Stanpara",
       {{"PlanName", T}, {"ParaText", T}, {"Category", T}, {"CretDate", T}, {"LUseDate", T}, {"LastUser", T}},
       {{{"PlanName"}}}});
  return t;
}

// Maps a column type to its SQL declaration. A collation declared on the column makes comparisons
// and the indexes on it ignore the case of the letters A to Z, so "para001" equals "PARA001" in a
// query; with plain TEXT they differ.
const char* TypeName(ColumnType type, bool nocase_columns) {
  const char* text = nocase_columns ? "TEXT COLLATE NOCASE" : "TEXT";
  switch (type) {
    case ColumnType::kText:
      return text;
    case ColumnType::kInteger:
      return "INTEGER";
    case ColumnType::kReal:
      return "REAL";
  }
  // Reached only by a value outside the enumerators, which is treated as text.
  return text;
}

// Builds the index name from the table and its columns, because SQLite keeps index names in one
// namespace for the whole database. For complain with compRef and Account this gives CREATE INDEX
// ix_complain_compRef_Account ON complain (compRef, Account). Names go in unquoted, so they must
// be plain identifiers.
std::string CreateIndexSql(const TableDef& table, const IndexDef& index) {
  std::string name = "ix_" + std::string(table.name);
  std::string columns;
  for (std::string_view c : index.columns) {
    name += "_";
    name += c;
    if (!columns.empty()) columns += ", ";
    columns += c;
  }
  return "CREATE INDEX " + name + " ON " + std::string(table.name) + " (" + columns + ")";
}

}  // namespace

// The list is allocated on the first call and never deleted, so references and pointers into it
// stay valid even while static objects are destroyed at exit.
const std::vector<TableDef>& ComplaintTables() {
  static const std::vector<TableDef>* const tables = new std::vector<TableDef>(BuildTables());
  return *tables;
}

// A linear search that compares exactly, although SQL ignores case in table names: "letters" finds
// nothing where "Letters" finds the table. The pointer leads into the shared list and must not be
// deleted.
const TableDef* FindComplaintTable(std::string_view name) {
  for (const TableDef& t : ComplaintTables()) {
    if (t.name == name) return &t;
  }
  return nullptr;
}

// Joins name and type of each column in list order, so a position in `columns` becomes the ordinal
// in the database; status begins CREATE TABLE status (Compstatus TEXT COLLATE NOCASE, and so on.
// SQLite rejects an empty column list.
std::string CreateTableSql(const TableDef& table, bool nocase_columns) {
  std::string sql = "CREATE TABLE " + std::string(table.name) + " (";
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += table.columns[i].name;
    sql += " ";
    sql += TypeName(table.columns[i].type, nocase_columns);
  }
  sql += ")";
  return sql;
}

Status CreateComplaintSchema(db::Database& db, bool nocase_columns) {
  // Asked before anything is opened, because it decides both whether to begin here and whether to
  // commit at the end.
  const bool own_transaction = !db.InTransaction();
  if (own_transaction) CIMPORT_RETURN_IF_ERROR(db.BeginTransaction());
  Status status;
  for (const TableDef& table : ComplaintTables()) {
    status = db.Execute(CreateTableSql(table, nocase_columns));
    // A failed CREATE TABLE skips its indexes, and a failed index skips the remaining ones; the
    // check below then ends the walk.
    for (std::size_t i = 0; status.ok() && i < table.indexes.size(); ++i) {
      status = db.Execute(CreateIndexSql(table, table.indexes[i]));
    }
    if (!status.ok()) break;
  }
  // The engine has no rollback: what was created before a failure is committed, and the first error is
  // reported.
  if (own_transaction) {
    // Needed on the failure path too, because returning without it would leave a transaction open
    // that the caller never began.
    Status committed = db.Commit();
    if (status.ok()) status = committed;
  }
  return status;
}

// Stops at the first folder that cannot be created and leaves the earlier ones in place. `folder`
// itself is not created separately; it appears as the parent of the first subfolder.
Status CreateComplaintFolders(FileSystem& fs, const std::string& folder) {
  for (std::string_view sub : kComplaintFolders) {
    CIMPORT_RETURN_IF_ERROR(fs.CreateFolders(JoinPath(folder, sub)));
  }
  return Status::OK();
}

}  // namespace cimport::sample
