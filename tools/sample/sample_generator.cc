/*
 * Fills a source and a target database with made-up accounts, users, codes, letters, complaints
 * and files that overlap in ways an import has to handle. The options are checked first, then both
 * paths, and the source is written in full before the target. Each database has one writer, which
 * turns account descriptions into rows, sends them through a single insert method that commits in
 * batches, and writes small files for the rows that name them. Content comes from seeded number
 * streams with a number for each purpose. A failed run leaves on disk what it has written.
 */
#include "sample/sample_generator.h"

#include <array>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <numeric>
#include <string_view>
#include <utility>
#include <vector>

#include "db/engine.h"
#include "sample/complaint_schema.h"
#include "transfer/get_name.h"
#include "util/path.h"

namespace cimport::sample {
namespace {

using db::Value;

// Rows written between two commits: large enough to be fast, small enough to keep the journal short.
constexpr long kBatchRows = 5000;

// The apostrophes break any SQL in which this name is pasted between quotes instead of bound.
constexpr std::string_view kMainAccount = "O'Brien's Bakery";
constexpr std::string_view kDatabaseName = "complain.mdb";

// Formats like printf into a fixed buffer: longer text is cut to 255 bytes, and a formatting error
// gives an empty string. vsnprintf returns the length the full text would have had, so that length
// is limited before it is used. A string view meant for %s must first become a std::string,
// because it need not end in a null character.
__attribute__((format(printf, 1, 2))) std::string Format(const char* format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return std::string();
  const std::size_t length = static_cast<std::size_t>(n);
  return std::string(buffer, length < sizeof buffer ? length : sizeof buffer - 1);
}

// Changes only the ASCII letters a to z, independent of the locale; other bytes, such as those of
// accented letters, stay as they are. Lower has the same limit.
std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

Status WithContext(const Status& status, const std::string& context) {
  return status.WithMessage(context + ": " + status.message());
}

// splitmix64: the same sequence on every platform and standard library, unlike the standard distributions.
class Rng {
 public:
  // An independent stream for each purpose, so that changing one count leaves the rest of the sample as it
  // was.
  Rng(std::uint64_t seed, std::uint64_t purpose) : state_(seed ^ (purpose * 0xd1b54a32d192ed03ULL)) {
    Next();
  }

  // Advances the state by a fixed odd step, which visits every 64-bit state before repeating, and
  // returns a mixed copy; the state itself stays a plain counter.
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // 0 .. n-1; 0 when n is not positive.
  long Below(long n) { return n <= 0 ? 0 : static_cast<long>(Next() % static_cast<std::uint64_t>(n)); }
  template <std::size_t N>
  std::string_view Pick(const std::array<std::string_view, N>& items) {
    return items[static_cast<std::size_t>(Below(static_cast<long>(N)))];
  }

 private:
  std::uint64_t state_;
};

// The date text of the day `offset` days after 1 January 2022: DDMMYYYY.
std::string DateText(long offset) {
  // Days to civil date (H. Hinnant's algorithm); 18993 is 1 January 2022 counted from 1 January 1970.
  long z = 18993 + offset + 719468;
  // Years here begin on 1 March, which puts the leap day last, and are grouped in eras of 400
  // years, or 146097 days. For offset 0, z is 738461: era 5, day 7976 of the era, year 21 of the
  // era and day 306 of that year. From these come mp 10, day 1, month 1 and, as January belongs to
  // the next calendar year, 2022, so the text is 01012022. The divisions need a z that is not
  // negative.
  const long era = z / 146097;
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  const long day = doy - (153 * mp + 2) / 5 + 1;
  const long month = mp < 10 ? mp + 3 : mp - 9;
  const long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return Format("%02ld%02ld%04ld", day, month, year);
}

// Zero-padded to seven digits, so up to 9999999 the text order of the references is also their
// numeric order: ComplaintRef('C', 42) is C0000042.
std::string ComplaintRef(char prefix, long number) { return Format("%c%07ld", prefix, number); }

// A permutation of 0..n-1 that needs no memory, so that complaints are not written in the order of their
// references.
class Shuffle {
 public:
  explicit Shuffle(long n) : n_(n) {
    if (n_ <= 1) return;
    // Starts just above half of n and rises until step and n share no factor, which is what makes
    // i * step modulo n hit each number once. For n = 10 the step goes from 6 to 7 and the offset
    // is 3, so the order begins 3, 0, 7, 4.
    step_ = n_ / 2 + 1;
    while (std::gcd(step_, n_) != 1) ++step_;
    offset_ = n_ / 3;
  }
  // Valid for i from 0 to n-1; with n of 0 or 1 there is nothing to shuffle and i comes back as it
  // is.
  long operator()(long i) const { return n_ <= 1 ? i : (i * step_ + offset_) % n_; }

 private:
  long n_;
  long step_ = 1;
  long offset_ = 0;
};

struct LookupSample {
  std::string_view table;
  std::string_view key_prefix;
  std::string_view label;  // what a row is, for its description
};

// The position in this list is the table number used below: it selects the insert statement and
// the column roles, is stored as the target of a reference column and enters the seed of the rows.
// Reordering the list therefore changes the generated content.
constexpr std::array<LookupSample, 16> kLookupSamples = {{
    {"cProdgrp", "PG", "Product group"},
    {"cProduct", "PR", "Product"},
    {"csubgrp", "SG", "Complaint sub-group"},
    {"ccGroup", "CG", "Complaint group"},
    {"csubsafe", "SS", "Safety sub-group"},
    {"ccSafety", "SF", "Safety code"},
    {"compextra", "CX", "Complaint extra"},
    {"ccSource", "SC", "Complaint source"},
    {"cFrom", "FR", "Place of purchase"},
    {"cExtact", "EA", "External action"},
    {"cIntact", "IA", "Internal action"},
    {"cExanals", "AN", "Extract analysis"},
    {"cManufac", "MF", "Manufacturer"},
    {"Letters", "LET", "Letter"},
    {"cSetSear", "SR", "Saved search"},
    {"cSetSea2", "SL", "Search line"},
}};

// -1 stands for a name that is not in the list. LookupKey needs a real position, so Code must be
// given table names from the list.
int LookupIndex(std::string_view table) {
  for (std::size_t i = 0; i < kLookupSamples.size(); ++i) {
    if (kLookupSamples[i].table == table) return static_cast<int>(i);
  }
  return -1;
}

// The key of row `number` (from 1) of a lookup table. Every account uses the same keys, so that keys meet
// across accounts and databases; one manufacturer key holds an apostrophe.
std::string LookupKey(int table, long number) {
  // The exception is made here so that references, which are built by this same function, agree
  // with the row they name. Other numbers are padded to four digits but not limited to them: row 7
  // of cProduct has the key PR0007, row 12345 the key PR12345.
  if (kLookupSamples[static_cast<std::size_t>(table)].table == "cManufac" && number == 2) return "O'Neill";
  return Format("%s%04ld", std::string(kLookupSamples[static_cast<std::size_t>(table)].key_prefix).c_str(),
                number);
}

// The name of standard paragraph `number` (from 1); the third holds an apostrophe.
std::string ParagraphName(long number) {
  if (number == 3) return "Customer's Rights";
  return Format("PARA%03ld", number);
}

// Status codes; the third holds an apostrophe and a blank.
std::string StatusCode(int number) {
  static constexpr std::array<std::string_view, 8> kCodes = {
      "OPEN", "CLOSED", "CUST'S REPLY", "PENDING", "ON HOLD", "LAB TEST", "REFUND", "ESCALATED"};
  // Numbers 1 to 8 select a name by position, so 2 is CLOSED, the one code WriteStatus marks as
  // closed; from 9 on the code is made from the number, as in ST009.
  if (number >= 1 && number <= static_cast<int>(kCodes.size())) {
    return std::string(kCodes[static_cast<std::size_t>(number - 1)]);
  }
  return Format("ST%03d", number);
}

constexpr std::array<std::string_view, 10> kFirstNames = {"Mary", "John",  "Aoife", "Peter", "Grace",
                                                          "Liam", "Sarah", "Tom",   "Niamh", "David"};
constexpr std::array<std::string_view, 10> kLastNames = {"O'Connor", "Smith", "Murphy",   "Jones",  "D'Arcy",
                                                         "Walsh",    "Brown", "McCarthy", "Taylor", "Byrne"};
constexpr std::array<std::string_view, 8> kTowns = {"Leeds", "York",   "Cork",    "Bristol",
                                                    "Derby", "Galway", "Norwich", "Bath"};
constexpr std::array<std::string_view, 8> kStreets = {"High Street",  "Mill Lane",   "Church Road",
                                                      "Station Road", "Park Avenue", "Quay Street",
                                                      "Green Lane",   "King's Road"};
constexpr std::array<std::string_view, 8> kComplaints = {"Foreign body found in product",
                                                         "Product past its best before date",
                                                         "Packaging damaged on delivery",
                                                         "Unpleasant taste reported",
                                                         "Short weight",
                                                         "Mould visible on opening",
                                                         "Allergen not declared on label",
                                                         "Customer unwell after eating"};

constexpr std::array<std::string_view, 6> kSearchFields = {"compRef",  "Compstatus", "ProdCode",
                                                           "CustName", "RecvDate",   "CustTown"};
constexpr std::array<std::string_view, 4> kComparisons = {"=", "<>", "Like", ">="};

struct AccountRow {
  std::string_view account;
  std::string_view opstatus;  // " " active, "D" deleted
  std::string_view trade_name;
  std::string_view town;
  std::string_view post_code;
  std::string_view contact;
  double credit_limit;
};

struct UserRow {
  std::string_view userid;
  std::string_view account;
  std::string_view opstatus;
  std::string_view name;
  int level;
};

// What one account holds besides its ccaccnts row.
struct AccountContent {
  std::string account;                  // as the rows write it
  char ref_prefix = 'C';                // complaint references: the prefix and seven digits
  char file_prefix = 'C';               // document and photo file names
  long complaints = 0;                  // numbered references 1..complaints
  std::vector<std::string> extra_refs;  // references of other shapes, added after the numbered ones
  int lookup_rows = 0;
  int letters = 0;
  int docs = 0;
  int photos = 0;
  int paragraph_pool = 0;   // letters name paragraphs 1..paragraph_pool
  int status_pool = 1;      // complaints use status codes 1..status_pool
  bool every_note = false;  // false: about one complaint in eight has no note file
  bool main = false;        // counts go to SampleResult
  bool every_file = false;  // false: about one index row in ten names a file that is not there
};

// Joins the columns and as many question marks: status with Compstatus and Descript gives INSERT
// INTO status (Compstatus, Descript) VALUES (?, ?). Values are bound by position, so a caller must
// pass them in the order of `columns`, one for each.
std::string InsertSql(std::string_view table, const std::vector<std::string_view>& columns) {
  std::string sql = "INSERT INTO " + std::string(table) + " (";
  std::string marks;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) {
      sql += ", ";
      marks += ", ";
    }
    sql += columns[i];
    marks += "?";
  }
  return sql + ") VALUES (" + marks + ")";
}

Status WriteSmallFile(FileSystem& fs, const std::string& path, std::string_view content) {
  Result<std::unique_ptr<WritableFile>> file = fs.NewWritableFile(path);
  if (!file.ok()) return file.status();
  CIMPORT_RETURN_IF_ERROR((*file)->Append(content));
  // The result of Close is passed on because a write error may come out only when the file is
  // closed.
  return (*file)->Close();
}

// How a column of a lookup table is filled.
enum class Role {
  kAccount,
  kLUseDate,
  kLastUser,
  kCretDate,
  kOpstatus,
  kKey,
  kPara,
  kTagger,
  kReference,
  kText,
  kInteger,
  kReal
};

struct ColumnRole {
  Role role;
  std::string_view name;
  int arg = 0;  // the slot of a para column; the table a reference column names a key of
};

// Writes the rows of one database. Rows go out one insert at a time through statements the engine keeps
// prepared, committed every kBatchRows rows, so that nothing grows with the number of rows.
class DatabaseWriter {
 public:
  // Keeps references to `fs` and `db`, which must outlive the writer; closing the database stays
  // with the caller. The column roles are worked out here from the schema list, before any
  // transaction is opened.
  DatabaseWriter(FileSystem& fs, db::Database& db, std::string folder, std::uint64_t seed, std::string user)
      : fs_(fs), db_(db), folder_(std::move(folder)), seed_(seed), user_(std::move(user)) {
    for (std::size_t t = 0; t < kLookupSamples.size(); ++t) PrepareLookup(static_cast<int>(t));
  }

  // Must run before the first Write call, because Insert commits the open transaction whenever a
  // batch is full.
  Status Begin() { return db_.BeginTransaction(); }
  Status Finish() { return db_.Commit(); }

  Status WriteAccount(const AccountRow& a) {
    static const std::string sql = InsertSql(
        "ccaccnts", {"Account",  "opstatus", "CretDate", "LUseDate",    "LastUser", "TradeName", "Address1",
                     "Address2", "Address3", "Town",     "County",      "PostCode", "Country",   "Phone",
                     "Fax",      "Email",    "Contact",  "CreditLimit", "AccType",  "MaxUsers",  "Remarks"});
    // Account n of a writer, counted from 0, has the stream 100 + n, while users start at 200 and
    // paragraphs at 300, so one more user leaves the accounts and paragraphs as they were.
    Rng rng(seed_, 100 + accounts_++);
    std::string email = Lower(a.account);
    // Anything but a to z and 0 to 9 becomes a dot, which covers the blanks and apostrophes of the
    // account names.
    for (char& c : email) {
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) c = '.';
    }
    return Insert("ccaccnts", sql,
                  {Text(a.account),
                   Text(a.opstatus),
                   Text(DateText(rng.Below(300))),
                   Text(DateText(300 + rng.Below(300))),
                   Text(user_),
                   Text(a.trade_name),
                   Text(Format("%ld %s", 1 + rng.Below(200), std::string(rng.Pick(kStreets)).c_str())),
                   Text("Unit " + std::to_string(1 + rng.Below(20))),
                   Value::Null(),
                   Text(a.town),
                   Text("West Riding"),
                   Text(a.post_code),
                   Text("United Kingdom"),
                   Text(Format("0113 %03ld %04ld", rng.Below(1000), rng.Below(10000))),
                   Value::Null(),
                   Text("accounts@" + email + ".example"),
                   Text(a.contact),
                   Value::Real(a.credit_limit),
                   Text(a.opstatus == "D" ? "Closed" : "Trade"),
                   Value::Integer(5 + rng.Below(20)),
                   Text(a.opstatus == "D" ? "Account closed" : "")});
  }

  Status WriteUser(const UserRow& u) {
    static const std::string sql =
        InsertSql("ccuser", {"userid", "account", "opstatus", "UserName", "PassHash", "UserLevel", "Email",
                             "CretDate", "LUseDate", "LastUser"});
    Rng rng(seed_, 200 + users_++);
    // The creation date falls on days 0 to 199 and the last use on days 200 to 599, so no user is
    // used before it exists. PassHash is sixteen hexadecimal digits drawn from the stream, not
    // computed from a password.
    return Insert("ccuser", sql,
                  {Text(u.userid), Text(u.account), Text(u.opstatus), Text(u.name),
                   Text(Format("%016llx", static_cast<unsigned long long>(rng.Next()))),
                   Value::Integer(u.level), Text(Lower(u.userid) + "@example.com"),
                   Text(DateText(rng.Below(200))), Text(DateText(200 + rng.Below(400))), Text(user_)});
  }

  // Status codes 1..count; `note` marks the descriptions of this database.
  Status WriteStatus(int number, std::string_view note) {
    static const std::string sql = InsertSql(
        "status", {"Compstatus", "Descript", "IsClosed", "SortOrder", "Colour", "LUseDate", "LastUser"});
    static constexpr std::array<std::string_view, 5> kColours = {"Red", "Green", "Amber", "Blue", "Grey"};
    const std::string code = StatusCode(number);
    // Nothing is random here; the values follow from the number. Status 2 gets the code CLOSED,
    // IsClosed 1, SortOrder 20, the colour Amber and the date 07012022, six days after the start.
    return Insert("status", sql,
                  {Text(code), Text("Complaint " + Lower(code) + std::string(note)),
                   Value::Integer(code == "CLOSED" ? 1 : 0), Value::Integer(number * 10),
                   Text(kColours[static_cast<std::size_t>(number) % kColours.size()]),
                   Text(DateText(number * 3)), Text(user_)});
  }

  // Writes a code outside the numbered series, marked closed and with SortOrder 900, which puts it
  // behind the codes numbered below 90.
  Status WriteStatusCode(std::string_view code, std::string_view description) {
    static const std::string sql = InsertSql(
        "status", {"Compstatus", "Descript", "IsClosed", "SortOrder", "Colour", "LUseDate", "LastUser"});
    return Insert("status", sql,
                  {Text(code), Text(description), Value::Integer(1), Value::Integer(900), Text("Grey"),
                   Text(DateText(30)), Text(user_)});
  }

  Status WriteParagraph(std::string_view name, std::string_view text) {
    static const std::string sql =
        InsertSql("Stanpara", {"PlanName", "ParaText", "Category", "CretDate", "LUseDate", "LastUser"});
    Rng rng(seed_, 300 + paragraphs_++);
    static constexpr std::array<std::string_view, 4> kCategories = {"Opening", "Apology", "Investigation",
                                                                    "Closing"};
    return Insert("Stanpara", sql,
                  {Text(name), Text(text), Text(rng.Pick(kCategories)), Text(DateText(rng.Below(100))),
                   Text(DateText(100 + rng.Below(500))), Text(user_)});
  }

  // Everything recorded against one account: lookup rows, letters, complaints with their note files, document
  // and photo index rows with their files.
  Status WriteContent(const AccountContent& c, SampleResult* result) {
    // Leaves a hundred stream numbers for each account: the second one written has salt 1100, its
    // lookup tables use 1100 to 1115, complaints 1150, documents 1160 and photos 1170. A new
    // purpose needs a free number within the hundred.
    const std::uint64_t salt = 1000 + 100 * static_cast<std::uint64_t>(contents_++);
    for (std::size_t t = 0; t < kLookupSamples.size(); ++t) {
      const int rows = kLookupSamples[t].table == "Letters" ? c.letters : c.lookup_rows;
      Rng rng(seed_, salt + t);
      for (long i = 1; i <= rows; ++i) {
        CIMPORT_RETURN_IF_ERROR(WriteLookupRow(static_cast<int>(t), c, i, rng));
      }
    }
    // Complaints draw their codes as numbers from 1 to lookup_rows and do not read the lookup rows
    // back, so they depend on equal counts, not on the order of these calls.
    CIMPORT_RETURN_IF_ERROR(WriteComplaints(c, salt + 50, result));
    CIMPORT_RETURN_IF_ERROR(WriteDocs(c, salt + 60, result));
    return WritePhotos(c, salt + 70, result);
  }

 private:
  static Value Text(std::string_view text) { return Value::Text(std::string(text)); }
  static Value Text(std::string text) { return Value::Text(std::move(text)); }
  // Without this overload a literal would convert equally well to a string and to a string view,
  // and the call would be ambiguous.
  static Value Text(const char* text) { return Value::Text(text); }

  // The rows of a writer all pass through here, whatever their table, so a batch may span tables
  // and accounts. The 5000th row commits and opens the next transaction; with 12000 rows this
  // happens twice, and Finish commits the remaining 2000.
  Status Insert(std::string_view table, const std::string& sql, const std::vector<Value>& values) {
    Status status = db_.Execute(sql, values);
    if (!status.ok()) return WithContext(status, "writing a row of " + std::string(table));
    if (++pending_ >= kBatchRows) {
      pending_ = 0;
      CIMPORT_RETURN_IF_ERROR(db_.Commit());
      CIMPORT_RETURN_IF_ERROR(db_.BeginTransaction());
    }
    return Status::OK();
  }

  // Reads the columns of lookup table `t` from the schema, gives each a role and builds the insert
  // in the same order, so the values WriteLookupRow collects fit the question marks. The tests run
  // from the special to the general, and the column type decides only when position and name have
  // not.
  void PrepareLookup(int t) {
    const TableDef* spec = FindComplaintTable(kLookupSamples[static_cast<std::size_t>(t)].table);
    std::vector<std::string_view> names;
    std::vector<ColumnRole>& roles = lookup_roles_[static_cast<std::size_t>(t)];
    for (std::size_t i = 0; i < spec->columns.size(); ++i) {
      const FieldDef& col = spec->columns[i];
      names.push_back(col.name);
      ColumnRole role{Role::kText, col.name};
      // The key comes first because KeyOwner would otherwise find this very table and treat its
      // key as a reference.
      if (static_cast<int>(i) == kLookupKeyOrdinal) {
        role.role = Role::kKey;
      } else if (col.name == "Account") {
        role.role = Role::kAccount;
      } else if (col.name == "LUseDate") {
        role.role = Role::kLUseDate;
      } else if (col.name == "LastUser") {
        role.role = Role::kLastUser;
      } else if (col.name == "CretDate") {
        role.role = Role::kCretDate;
      } else if (col.name == "opstatus") {
        role.role = Role::kOpstatus;
      } else if (col.name == "Tagger") {
        role.role = Role::kTagger;
      } else if (col.name.size() > 4 && col.name.substr(0, 4) == "para") {
        role.role = Role::kPara;
        // The digits after "para" are the slot, so para12 gives 12.
        std::from_chars(col.name.data() + 4, col.name.data() + col.name.size(), role.arg);
      } else if (int other = KeyOwner(col.name); other >= 0) {
        // Reached for ProdGrp in cProduct, CompGroup in csubgrp, SafetyCode in csubsafe and
        // SearchName in cSetSea2. `arg` is then the number of the owning table, for example 0 for
        // ProdGrp.
        role.role = Role::kReference;
        role.arg = other;
      } else if (col.type == ColumnType::kInteger) {
        role.role = Role::kInteger;
      } else if (col.type == ColumnType::kReal) {
        role.role = Role::kReal;
      }
      roles.push_back(role);
    }
    lookup_sql_[static_cast<std::size_t>(t)] = InsertSql(spec->name, names);
  }

  // The lookup table whose key column is called `name`, or -1.
  static int KeyOwner(std::string_view name) {
    for (std::size_t t = 0; t < kLookupSamples.size(); ++t) {
      const TableDef* spec = FindComplaintTable(kLookupSamples[t].table);
      if (spec->columns[kLookupKeyOrdinal].name == name) return static_cast<int>(t);
    }
    return -1;
  }

  // The paragraph named in slot `slot` of letter `letter`: letter 1 names one paragraph twice, once more in
  // other letter case, and leaves its last two slots empty and Null; letter 2 repeats letter 1's first name.
  Value LetterSlot(const AccountContent& c, long letter, int slot, Rng& rng) {
    if (c.paragraph_pool <= 0) return Value::Null();
    if (letter == 1) {
      switch (slot) {
        case 1:
        case 2:
          return Text(ParagraphName(1));
        case 3:
          return Text(Lower(ParagraphName(1)));
        case 4:
          // Paragraph 3 is the one with an apostrophe; a smaller pool gives its last paragraph
          // instead, PARA002 for a pool of 2.
          return Text(ParagraphName(c.paragraph_pool >= 3 ? 3 : c.paragraph_pool));
        case 11:
          return Text("");
        case 12:
          return Value::Null();
        default:
          break;
      }
    }
    if (letter == 2 && slot == 1) return Text(ParagraphName(1));
    // Of the ten possible draws, 0 and 1 give the empty text, 2 gives Null and the other seven
    // name a paragraph, so about three slots in ten are unused.
    const long r = rng.Below(10);
    if (r < 2) return Text("");
    if (r == 2) return Value::Null();
    return Text(ParagraphName(1 + rng.Below(c.paragraph_pool)));
  }

  Status WriteLookupRow(int t, const AccountContent& c, long i, Rng& rng) {
    const LookupSample& sample = kLookupSamples[static_cast<std::size_t>(t)];
    // The buffer is shared with WriteComplaint and keeps its capacity between rows. It must be
    // cleared first, and Insert has to be done with it before the next row is built.
    std::vector<Value>& values = row_;
    values.clear();
    for (const ColumnRole& col : lookup_roles_[static_cast<std::size_t>(t)]) {
      switch (col.role) {
        case Role::kAccount:
          // Every fifth row writes the account upper-cased, as older versions of the application did.
          values.push_back(Text(i % 5 == 0 ? Upper(c.account) : c.account));
          break;
        case Role::kLUseDate:
          values.push_back(Text(DateText(200 + rng.Below(600))));
          break;
        case Role::kLastUser:
          values.push_back(Text(user_));
          break;
        case Role::kCretDate:
          values.push_back(Text(DateText(rng.Below(200))));
          break;
        case Role::kOpstatus:
          values.push_back(Text(" "));
          break;
        case Role::kKey:
          values.push_back(Text(LookupKey(t, i)));
          break;
        case Role::kPara:
          values.push_back(LetterSlot(c, i, col.arg, rng));
          break;
        case Role::kTagger:
          // Rows 1, 4, 7 and so on hold the empty text; row 2 holds T2.
          values.push_back(Text(i % 3 == 1 ? std::string() : "T" + std::to_string(i)));
          break;
        case Role::kReference:
          // The lookup tables other than Letters all get lookup_rows rows, and no column refers to
          // Letters, so a number from 1 to lookup_rows names a row that is written.
          values.push_back(c.lookup_rows > 0 ? Text(LookupKey(col.arg, 1 + rng.Below(c.lookup_rows)))
                                             : Value::Null());
          break;
        case Role::kText:
          // Chosen by column name: the named columns get fitting text, such as "Product 3" for
          // Descript in row 3 of cProduct, and any other gets its own name and a number from 1 to
          // 50, such as "Signatory 17".
          if (col.name == "Descript" || col.name == "ManName" || col.name == "ShopName") {
            values.push_back(Text(std::string(sample.label) + " " + std::to_string(i)));
          } else if (col.name == "Town") {
            values.push_back(Text(rng.Pick(kTowns)));
          } else if (col.name == "Phone") {
            values.push_back(Text(Format("01%03ld %06ld", rng.Below(1000), rng.Below(1000000))));
          } else if (col.name == "FieldName") {
            values.push_back(Text(rng.Pick(kSearchFields)));
          } else if (col.name == "Compare") {
            values.push_back(Text(rng.Pick(kComparisons)));
          } else {
            values.push_back(Text(std::string(col.name) + " " + std::to_string(1 + rng.Below(50))));
          }
          break;
        case Role::kInteger:
          values.push_back(Value::Integer(rng.Below(100)));
          break;
        case Role::kReal:
          values.push_back(Value::Real(static_cast<double>(rng.Below(10000)) / 100.0));
          break;
      }
    }
    return Insert(sample.table, lookup_sql_[static_cast<std::size_t>(t)], values);
  }

  // A code of lookup table `table` for a complaint of this account, or Null when the account has none.
  Value Code(std::string_view table, const AccountContent& c, Rng& rng) {
    if (c.lookup_rows <= 0) return Value::Null();
    return Text(LookupKey(LookupIndex(table), 1 + rng.Below(c.lookup_rows)));
  }

  // Writes one complaint row and, unless it is left out, its note file. The values are pushed in
  // the order of the 28 columns in the statement, so a column added there needs its value at the
  // same place here. `k` counts the complaints of the account from 0 in writing order and decides
  // the letter case of the account.
  Status WriteComplaint(const AccountContent& c, const std::string& ref, long k, Rng& rng,
                        SampleResult* result) {
    static const std::string sql = InsertSql(
        "complain",
        {"compRef",   "Account",   "Compstatus", "LUseDate",  "LastUser",   "CretDate",     "RecvDate",
         "CloseDate", "ProdGroup", "ProdCode",   "SubGroup",  "CompGroup",  "SafetyCode",   "SourceCode",
         "PurchFrom", "ManCode",   "CustName",   "CustAddr1", "CustTown",   "CustPostCode", "CustPhone",
         "Descript",  "BatchNo",   "BestBefore", "Quantity",  "ClaimValue", "Severity",     "AssignedTo"});
    // The day of receipt, 0 to 999, is the base of the other dates: the last use lies up to 59
    // days later, a closing date 10 to 59 days later and the best-before date 30 days later.
    const long received = rng.Below(1000);
    const std::string status = StatusCode(1 + static_cast<int>(rng.Below(c.status_pool)));
    const std::string customer = std::string(rng.Pick(kFirstNames)) + " " + std::string(rng.Pick(kLastNames));
    const std::string_view town = rng.Pick(kTowns);
    std::vector<Value>& v = row_;
    v.clear();
    v.push_back(Text(ref));
    // Every tenth complaint writes the account upper-cased.
    v.push_back(Text(k % 10 == 9 ? Upper(c.account) : c.account));
    v.push_back(Text(status));
    v.push_back(Text(DateText(received + rng.Below(60))));
    v.push_back(Text(user_));
    v.push_back(Text(DateText(received)));
    v.push_back(Text(DateText(received)));
    // Only the code CLOSED brings a closing date; REFUND, for example, leaves it Null.
    v.push_back(status == "CLOSED" ? Text(DateText(received + 10 + rng.Below(50))) : Value::Null());
    v.push_back(Code("cProdgrp", c, rng));
    v.push_back(Code("cProduct", c, rng));
    v.push_back(Code("csubgrp", c, rng));
    v.push_back(Code("ccGroup", c, rng));
    v.push_back(Code("ccSafety", c, rng));
    v.push_back(Code("ccSource", c, rng));
    v.push_back(Code("cFrom", c, rng));
    v.push_back(Code("cManufac", c, rng));
    v.push_back(Text(customer));
    v.push_back(Text(Format("%ld %s", 1 + rng.Below(300), std::string(rng.Pick(kStreets)).c_str())));
    v.push_back(Text(town));
    v.push_back(Text(Format("%c%c%ld %ld%c%c", 'A' + static_cast<int>(rng.Below(26)),
                            'A' + static_cast<int>(rng.Below(26)), 1 + rng.Below(20), rng.Below(10),
                            'A' + static_cast<int>(rng.Below(26)), 'A' + static_cast<int>(rng.Below(26)))));
    v.push_back(rng.Below(4) == 0 ? Value::Null() : Text(Format("07%09ld", rng.Below(1000000000))));
    v.push_back(Text(rng.Pick(kComplaints)));
    v.push_back(Text(Format("B%06ld", rng.Below(1000000))));
    v.push_back(Text(DateText(received + 30)));
    v.push_back(Value::Integer(1 + rng.Below(12)));
    v.push_back(Value::Real(static_cast<double>(rng.Below(5000)) / 100.0));
    v.push_back(Value::Integer(1 + rng.Below(5)));
    v.push_back(Text(user_));
    CIMPORT_RETURN_IF_ERROR(Insert("complain", sql, v));

    // The row is already inserted here, so a complaint without a note is still complete in the
    // database. When every_note is set no number is drawn, which shifts the draws of the
    // complaints that follow; the same seed therefore gives other rows with and without it.
    if (!c.every_note && rng.Below(8) == 0) return Status::OK();
    std::string name;
    // A reference such as AF/0001 holds a slash, which cannot stand in a file name, so the name is
    // taken from Get_Name rather than from the reference itself.
    CIMPORT_RETURN_IF_ERROR(transfer::Get_Name(ref, &name));
    const std::string note = "Complaint " + ref + " for " + c.account + "\r\nCustomer " + customer + " of " +
                             std::string(town) + " telephoned.\r\nStatus " + status + ".\r\n";
    CIMPORT_RETURN_IF_ERROR(WriteSmallFile(fs_, JoinPath(JoinPath(folder_, "Notes"), name), note));
    // Counted after the file is written, so a note that failed does not enter the total.
    if (c.main && result != nullptr) ++result->main_notes;
    return Status::OK();
  }

  Status WriteComplaints(const AccountContent& c, std::uint64_t salt, SampleResult* result) {
    Rng rng(seed_, salt);
    // The shuffle gives 0 to complaints-1, while references start at 1. With 10 complaints the
    // first one written is C0000004, then C0000001.
    const Shuffle order(c.complaints);
    for (long k = 0; k < c.complaints; ++k) {
      CIMPORT_RETURN_IF_ERROR(WriteComplaint(c, ComplaintRef(c.ref_prefix, 1 + order(k)), k, rng, result));
    }
    // `k` goes on where the numbered complaints ended, so the rule for every tenth complaint runs
    // through both loops.
    for (std::size_t k = 0; k < c.extra_refs.size(); ++k) {
      CIMPORT_RETURN_IF_ERROR(
          WriteComplaint(c, c.extra_refs[k], c.complaints + static_cast<long>(k), rng, result));
    }
    return Status::OK();
  }

  // Picks from the numbered references, never from extra_refs. It needs at least one complaint,
  // since with none it would still name reference 1; ValidateSampleOptions refuses index rows for
  // a main account without complaints.
  std::string AnyRef(const AccountContent& c, Rng& rng) {
    return ComplaintRef(c.ref_prefix, 1 + rng.Below(c.complaints));
  }

  Status WriteDocs(const AccountContent& c, std::uint64_t salt, SampleResult* result) {
    static const std::string sql =
        InsertSql("Docindx", {"Account", "compref", "LUseDate", "LastUser", "docname", "DocType", "Descript",
                              "ScanDate", "Pages", "FileBytes"});
    static constexpr std::array<std::string_view, 4> kTypes = {"Letter", "Invoice", "Lab report",
                                                               "Photo copy"};
    Rng rng(seed_, salt);
    for (long j = 1; j <= c.docs; ++j) {
      const std::string ref = AnyRef(c, rng);
      const std::string name = Format("%cD%06ld.pdf", c.file_prefix, j);
      const std::string content = "%PDF-1.4\n% scanned document " + name + " of complaint " + ref + "\n";
      // One row in ten names a file that was never scanned into the folder.
      const bool missing = !c.every_file && j % 10 == 3;
      const long scanned = rng.Below(1000);
      CIMPORT_RETURN_IF_ERROR(Insert(
          "Docindx", sql,
          {Text(c.account), Text(ref), Text(DateText(scanned + 1)), Text(user_), Text(name),
           Text(rng.Pick(kTypes)), Text("Scanned " + std::string(rng.Pick(kTypes))), Text(DateText(scanned)),
           Value::Integer(1 + rng.Below(6)), Value::Integer(static_cast<std::int64_t>(content.size()))}));
      // Tested after all the numbers of the row have been drawn, so every_file changes which files
      // exist and not the rows. Of 30 rows, 3, 13 and 23 lack a file.
      if (missing) {
        if (c.main && result != nullptr) ++result->main_docs_missing;
        continue;
      }
      CIMPORT_RETURN_IF_ERROR(WriteSmallFile(fs_, JoinPath(JoinPath(folder_, "ScanDocs"), name), content));
    }
    return Status::OK();
  }

  Status WritePhotos(const AccountContent& c, std::uint64_t salt, SampleResult* result) {
    static const std::string sql =
        InsertSql("PhotoIndx", {"Account", "compref", "LUseDate", "LastUser", "photoname", "Caption",
                                "TakenDate", "TakenBy", "WidthPx", "HeightPx"});
    static constexpr std::array<std::string_view, 4> kCaptions = {"Product as received", "Foreign body",
                                                                  "Packaging", "Batch label"};
    Rng rng(seed_, salt);
    for (long j = 1; j <= c.photos; ++j) {
      const std::string ref = AnyRef(c, rng);
      const std::string name = Format("%cP%06ld.jpg", c.file_prefix, j);
      // A JPEG start-of-image marker and a line of text: enough to tell the files apart.
      const std::string content = std::string("\xFF\xD8\xFF\xE0", 4) + " photo " + name + " of " + ref + "\n";
      // Another remainder than for documents: rows 4, 14, 24 and so on lack their file.
      const bool missing = !c.every_file && j % 10 == 4;
      const long taken = rng.Below(1000);
      CIMPORT_RETURN_IF_ERROR(Insert("PhotoIndx", sql,
                                     {Text(c.account), Text(ref), Text(DateText(taken + 2)), Text(user_),
                                      Text(name), Text(rng.Pick(kCaptions)), Text(DateText(taken)),
                                      Text(user_), Value::Integer(640), Value::Integer(480)}));
      if (missing) {
        if (c.main && result != nullptr) ++result->main_photos_missing;
        continue;
      }
      CIMPORT_RETURN_IF_ERROR(WriteSmallFile(fs_, JoinPath(JoinPath(folder_, "Photos"), name), content));
    }
    return Status::OK();
  }

  FileSystem& fs_;
  db::Database& db_;
  // The folder of the database file. Notes, ScanDocs and Photos lie beneath it, and CreateDatabase
  // has made them before a writer exists.
  std::string folder_;
  std::uint64_t seed_;
  std::string user_;  // LastUser of the rows written
  long pending_ = 0;
  // These four counters tell the streams of one writer apart, so the order of the Write calls is
  // part of what a seed stands for.
  std::uint64_t accounts_ = 0;
  std::uint64_t users_ = 0;
  std::uint64_t paragraphs_ = 0;
  std::uint64_t contents_ = 0;
  std::array<std::vector<ColumnRole>, 16> lookup_roles_;
  std::array<std::string, 16> lookup_sql_;
  std::vector<Value> row_;  // reused for every row
};

Status Fail(const std::string& context, const Status& status) { return WithContext(status, context); }

// Creates the database file, its schema and its folders, and opens the first transaction.
Result<std::unique_ptr<db::Database>> CreateDatabase(FileSystem& fs, const std::string& folder,
                                                     const std::string& path, bool nocase_columns) {
  // The folders come first because SQLite does not create the folder a database file is to stand
  // in.
  CIMPORT_RETURN_IF_ERROR(CreateComplaintFolders(fs, folder));
  Result<std::unique_ptr<db::Database>> db = db::CreateSqliteDatabase(path);
  if (!db.ok()) return Fail("creating " + path, db.status());
  // This opens and commits a transaction of its own, so the rows that follow need the writer's
  // Begin.
  Status status = CreateComplaintSchema(**db, nocase_columns);
  if (!status.ok()) return Fail("creating the tables of " + path, status);
  return db;
}

// Writes accounts, users, statuses and paragraphs, then the content of each account, the main one
// first. An error returns at once without Finish, and batches committed before it stay in the
// file.
Status WriteSource(FileSystem& fs, const SampleOptions& o, SampleResult* result) {
  Result<std::unique_ptr<db::Database>> created =
      CreateDatabase(fs, result->source_folder, result->source_path, o.nocase_columns);
  if (!created.ok()) return created.status();
  // `created` owns the database and is declared before the writer, so it is destroyed after the
  // writer that refers to it.
  db::Database& db = **created;
  DatabaseWriter w(fs, db, result->source_folder, o.seed, "SOBRIEN");
  CIMPORT_RETURN_IF_ERROR(w.Begin());

  // Two accounts differ only in letter case from names in the target, one name stands twice (active and
  // deleted), one account has nothing recorded against it.
  static constexpr std::array<AccountRow, 7> kAccounts = {{
      {kMainAccount, " ", "O'Brien's Bakery Ltd", "Leeds", "LS1 4AB", "Siobhan O'Brien", 5000.0},
      {"ACME Foods", " ", "Acme Foods plc", "York", "YO1 7HH", "Ann Archer", 25000.0},
      {"Acme Gardens", " ", "Acme Gardens Ltd", "Bath", "BA1 1AA", "Gary Green", 1500.0},
      {"Harbour Fish Co", " ", "Harbour Fish Company", "Cork", "T12 X2Y3", "Sean Walsh", 8000.0},
      {"Harbour Fish Co", "D", "Harbour Fish (old ledger)", "Cork", "T12 X2Y3", "Sean Walsh", 0.0},
      {"Old Mill Dairy", "D", "Old Mill Dairy Ltd", "Derby", "DE1 2AB", "Martha Mills", 0.0},
      {"Zeta Traders", " ", "Zeta Traders", "Norwich", "NR1 3QQ", "Zoe Zeller", 100.0},
  }};
  for (const AccountRow& a : kAccounts) CIMPORT_RETURN_IF_ERROR(w.WriteAccount(a));

  static constexpr std::array<UserRow, 5> kUsers = {{
      {"ADMIN", kMainAccount, " ", "Administrator", 9},
      {"SOBRIEN", kMainAccount, " ", "Siobhan O'Brien", 5},
      {"JMURPHY", kMainAccount, "D", "Joe Murphy", 3},
      {"ACME1", "ACME Foods", " ", "Ann Archer", 5},
      {"GARDEN1", "Acme Gardens", "D", "Gary Green", 3},
  }};
  for (const UserRow& u : kUsers) CIMPORT_RETURN_IF_ERROR(w.WriteUser(u));

  for (int s = 1; s <= o.statuses; ++s) CIMPORT_RETURN_IF_ERROR(w.WriteStatus(s, ""));
  for (int p = 1; p <= o.paragraphs; ++p) {
    CIMPORT_RETURN_IF_ERROR(
        w.WriteParagraph(ParagraphName(p), "We refer to your complaint. Standard paragraph " +
                                               std::to_string(p) + " of the letters sent to our customers."));
  }

  // With two or more statuses the last one is held back, so it is a code no complaint refers to: 3
  // statuses leave OPEN and CLOSED in use.
  const int status_pool = o.statuses > 1 ? o.statuses - 1 : 1;
  AccountContent main;
  main.account = std::string(kMainAccount);
  main.ref_prefix = 'C';
  main.file_prefix = 'C';
  main.complaints = o.complaints;
  main.lookup_rows = o.lookup_rows;
  main.letters = o.letters;
  main.docs = o.docs;
  main.photos = o.photos;
  main.paragraph_pool = o.paragraphs;
  main.status_pool = status_pool;
  main.main = true;
  // One option drives both flags: when it is set, each complaint of the main account has its note
  // and each index row its file.
  main.every_note = o.every_file;
  main.every_file = o.every_file;
  CIMPORT_RETURN_IF_ERROR(w.WriteContent(main, result));

  const int pool = o.paragraphs;
  // Filled by position in the order of the fields of AccountContent, so a field added in the
  // middle shifts the values after it. The last two give every_note and main; every_file is left
  // at false, yet these accounts lack no file, as their at most 2 documents and 1 photo stop
  // before rows 3 and 4.
  const std::array<AccountContent, 4> others = {{
      {"ACME Foods",
       'F',
       'F',
       4,
       {"AF/0001", "ab cd"},
       3,
       pool > 0 ? 2 : 0,
       2,
       1,
       pool,
       status_pool,
       true,
       false},
      {"Acme Gardens", 'G', 'G', 3, {}, 2, pool > 0 ? 1 : 0, 0, 0, pool, status_pool, false, false},
      {"Harbour Fish Co", 'H', 'H', 2, {}, 1, 0, 0, 0, pool, status_pool, true, false},
      {"Old Mill Dairy", 'M', 'M', 2, {}, 1, 0, 0, 0, pool, status_pool, true, false},
  }};
  for (const AccountContent& c : others) CIMPORT_RETURN_IF_ERROR(w.WriteContent(c, nullptr));

  CIMPORT_RETURN_IF_ERROR(w.Finish());
  return db.Close();
}

Status WriteTarget(FileSystem& fs, const SampleOptions& o, SampleResult* result) {
  Result<std::unique_ptr<db::Database>> created =
      CreateDatabase(fs, result->target_folder, result->target_path, o.nocase_columns);
  if (!created.ok()) return created.status();
  db::Database& db = **created;
  // Another seed, because the same stream numbers are used again and would otherwise repeat the
  // source's random content.
  DatabaseWriter w(fs, db, result->target_folder, o.seed ^ 0x7a7a7a7aULL, "ADMIN");
  CIMPORT_RETURN_IF_ERROR(w.Begin());

  // "acme foods" is the source's "ACME Foods", "ACME GARDENS" its deleted "Acme Gardens".
  static constexpr std::array<AccountRow, 3> kAccounts = {{
      {"acme foods", " ", "Acme Foods plc", "York", "YO1 7HH", "Ann Archer", 20000.0},
      {"ACME GARDENS", "D", "Acme Gardens Ltd", "Bath", "BA1 1AA", "Gary Green", 0.0},
      {"Northern Retail", " ", "Northern Retail Group", "Leeds", "LS2 9JT", "Nora North", 12000.0},
  }};
  for (const AccountRow& a : kAccounts) CIMPORT_RETURN_IF_ERROR(w.WriteAccount(a));

  static constexpr std::array<UserRow, 3> kUsers = {{
      {"ADMIN", "Northern Retail", " ", "Administrator", 9},
      {"IMPORTER", "acme foods", " ", "Import Clerk", 5},
      {"LEFTCO", "Northern Retail", "D", "Left Company", 3},
  }};
  for (const UserRow& u : kUsers) CIMPORT_RETURN_IF_ERROR(w.WriteUser(u));

  // The first two source statuses with the target's own descriptions, and one of the target's own.
  for (int s = 1; s <= 2 && s <= o.statuses; ++s) CIMPORT_RETURN_IF_ERROR(w.WriteStatus(s, " (target)"));
  CIMPORT_RETURN_IF_ERROR(w.WriteStatusCode("ARCHIVED", "Archived in the target"));

  // The first three source paragraphs with other texts, and one of the target's own.
  const int shared = o.paragraphs < 3 ? o.paragraphs : 3;
  // `shared` is at most 3, so from 4 paragraphs on the source has names the target lacks, PARA004
  // being the first. It also serves as the paragraph pool of the target's letters, which keeps
  // them to paragraphs written here.
  for (int p = 1; p <= shared; ++p) {
    CIMPORT_RETURN_IF_ERROR(
        w.WriteParagraph(ParagraphName(p), "The target's own wording of this paragraph."));
  }
  CIMPORT_RETURN_IF_ERROR(w.WriteParagraph("TGT001", "A paragraph only the target has."));

  // Northern Retail holds references and keys that the source's main account uses too; acme foods holds the
  // first complaint and lookup rows of the source's ACME Foods.
  const std::array<AccountContent, 2> contents = {{
      {"Northern Retail", 'C', 'N', 3, {}, 2, shared > 0 ? 1 : 0, 1, 1, shared, 1, true, false},
      {"acme foods", 'F', 'A', 1, {}, 1, 0, 0, 0, shared, 1, true, false},
  }};
  for (const AccountContent& c : contents) CIMPORT_RETURN_IF_ERROR(w.WriteContent(c, nullptr));

  CIMPORT_RETURN_IF_ERROR(w.Finish());
  return db.Close();
}

}  // namespace

// Checks ranges first and then how the counts depend on each other: complaints draw a status,
// index rows draw a complaint and letters draw a paragraph. So 0 complaints pass only together
// with 0 documents and 0 photos.
Status ValidateSampleOptions(const SampleOptions& o) {
  if (o.out_folder.empty()) return Status::InvalidArgument("no output folder given");
  if (o.complaints < 0 || o.complaints > kMaxSampleComplaints) {
    return Status::InvalidArgument("the number of complaints must lie between 0 and " +
                                   std::to_string(kMaxSampleComplaints));
  }
  const std::array<std::pair<const char*, int>, 6> counts = {{{"lookup rows", o.lookup_rows},
                                                              {"docs", o.docs},
                                                              {"photos", o.photos},
                                                              {"letters", o.letters},
                                                              {"statuses", o.statuses},
                                                              {"paragraphs", o.paragraphs}}};
  for (const auto& [what, n] : counts) {
    // Index rows grow with the complaints; the other counts stay small.
    const bool per_complaint = std::string_view(what) == "docs" || std::string_view(what) == "photos";
    const long limit = per_complaint ? kMaxSampleComplaints : 999'999;
    if (n < 0 || n > limit) {
      return Status::InvalidArgument(std::string("the number of ") + what + " must lie between 0 and " +
                                     std::to_string(limit));
    }
  }
  if (o.complaints > 0 && o.statuses < 1) {
    return Status::InvalidArgument("complaints need at least one status");
  }
  if ((o.docs > 0 || o.photos > 0) && o.complaints < 1) {
    return Status::InvalidArgument("document and photo rows need at least one complaint to belong to");
  }
  if (o.letters > 0 && o.paragraphs < 1) {
    return Status::InvalidArgument("letters need at least one standard paragraph to name");
  }
  return Status::OK();
}

// Works on a local result, which is handed out once writing has been tried, even when it failed,
// so the caller can see the paths and the counts reached. When the options or the paths are
// refused, `*out` keeps what it had. `out` may be null.
Status GenerateSampleDatabases(FileSystem& fs, const SampleOptions& options, SampleResult* out) {
  CIMPORT_RETURN_IF_ERROR(ValidateSampleOptions(options));
  SampleResult result;
  result.source_folder = JoinPath(options.out_folder, "source");
  result.target_folder = JoinPath(options.out_folder, "target");
  result.source_path = JoinPath(result.source_folder, kDatabaseName);
  result.target_path = JoinPath(result.target_folder, kDatabaseName);
  result.main_account = std::string(kMainAccount);

  // Both paths are tested before either is written, so an existing target stops the run before a
  // source is made. A database file left by a failed run is found here too, and the same folder is
  // refused until that file is removed.
  for (const std::string* path : {&result.source_path, &result.target_path}) {
    if (fs.IsOrdinaryFile(*path) || fs.IsFolder(*path)) {
      return Status::IOError(*path +
                             " exists already; the sample generator never overwrites a database: "
                             "remove it or choose another output folder");
    }
  }

  Status status = WriteSource(fs, options, &result);
  if (status.ok()) status = WriteTarget(fs, options, &result);
  if (out != nullptr) *out = std::move(result);
  return status;
}

// Small counts that still reach special cases: 2 lookup rows include the manufacturer key with an
// apostrophe, document 3 lacks its file unless every_file is set, and 4 paragraphs are one more
// than the target shares. As there are documents, `complaints` must be at least 1 to pass
// ValidateSampleOptions.
SampleOptions SmallSampleOptions(const std::string& out_folder, long complaints) {
  SampleOptions options;
  options.out_folder = out_folder;
  options.complaints = complaints;
  options.lookup_rows = 2;
  options.docs = 3;
  options.photos = 2;
  options.letters = 2;
  options.statuses = 3;
  options.paragraphs = 4;
  return options;
}

}  // namespace cimport::sample
