/*
 * Settles which ODBC driver a Jet file opens through and words the refusal when none fits.
 * FindJetDriver asks the driver manager for its list through InstalledDrivers, then hands that
 * list and ThisDriverPlatform to ChooseJetDriver, which decides from its arguments alone. The
 * refusals are built in layers: ChooseJetDriver adds the file to NoJetDriverText, which itself
 * ends in JetDriverAdvice. Nothing is kept between calls, so each search lists the drivers afresh.
 */
#include "db/odbc/odbc_drivers.h"

#include <vector>

#include "db/engine.h"
#include "db/names.h"
#include "db/odbc/odbc_handles.h"

namespace cimport::db::odbc {
namespace {

// The longest driver name read whole; a longer one (no real driver has one) is left out of the list.
constexpr SQLSMALLINT kNameUnits = 512;

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

// "\"a\"", "\"a\" and \"b\"", "\"a\", \"b\" and \"c\"".
std::string QuotedList(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // With three names, i = 1 adds ", " and i = 2, the last, adds " and "; with two, i = 1 is
    // already the last.
    if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
    out += Quoted(names[i]);
  }
  return out;
}

// `named` without blanks at its ends, and without the braces a connect string would put around it.
std::string Bare(const std::string& named) {
  const std::size_t first = named.find_first_not_of(' ');
  // A name of blanks only comes back empty, which ChooseJetDriver takes as no driver named.
  if (first == std::string::npos) return {};
  std::string bare = named.substr(first, named.find_last_not_of(' ') - first + 1);
  // Blanks go first, so that braces with blanks around them are still found at the ends. One pair
  // is removed, and blanks inside it stay.
  if (bare.size() >= 2 && bare.front() == '{' && bare.back() == '}') bare = bare.substr(1, bare.size() - 2);
  return bare;
}

std::string ProgramText(const DriverPlatform& platform) {
  return "this " + std::to_string(platform.bits) + "-bit program";
}

}  // namespace

DriverPlatform ThisDriverPlatform() {
  // The one place the program's bitness is worked out: a driver of the other bitness cannot load into it.
  return DriverPlatform{UsesWindowsDriverManager(), static_cast<int>(sizeof(void*) * 8)};
}

bool IsDriverPath(const std::string& driver) {
  if (driver.empty()) return false;
  // A backslash anywhere is enough, so "C:\x.dll" is settled here and the test below is left with
  // drive letters followed by a forward slash.
  if (driver.front() == '/' || driver.find('\\') != std::string::npos) return true;
  // A drive letter: "C:/Windows/System32/odbcjt32.dll".
  return driver.size() >= 3 &&
         ((driver[0] >= 'A' && driver[0] <= 'Z') || (driver[0] >= 'a' && driver[0] <= 'z')) &&
         driver[1] == ':' && driver[2] == '/';
}

bool IsJetDriverName(const std::string& name) { return NameKey(name).find("*.mdb") != std::string::npos; }

Result<std::vector<std::string>> InstalledDrivers() {
  SQLHANDLE raw = SQL_NULL_HANDLE;
  // A failure here carries no diagnostics, because there is no environment handle to read them
  // from.
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &raw)))
    return Status::Engine("Cannot start the ODBC driver manager to list its drivers");
  Handle env(SQL_HANDLE_ENV, raw);
  // The version has to be set before the listing: ODBC refuses other calls on an environment that
  // has none.
  if (!SQL_SUCCEEDED(
          SQLSetEnvAttr(raw, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)))
    return Status::Engine("Cannot use ODBC 3 to list the ODBC drivers: " + Diagnostics(env));
  std::vector<std::string> names;
  std::vector<SQLWCHAR> name(kNameUnits);
  // The attributes are not wanted, but not every driver manager takes a null buffer for them.
  std::vector<SQLWCHAR> attributes(1024);
  // The first call asks for the start of the list and later ones for the next entry; the continue
  // below also passes through this step, so a skipped name does not restart the list.
  for (SQLUSMALLINT direction = SQL_FETCH_FIRST;; direction = SQL_FETCH_NEXT) {
    SQLSMALLINT name_units = 0, attribute_units = 0;
    // The W form counts its buffer lengths in characters, not bytes.
    SQLRETURN rc = SQLDriversW(raw, direction, name.data(), kNameUnits, &name_units, attributes.data(),
                               static_cast<SQLSMALLINT>(attributes.size()), &attribute_units);
    // Tested before the error check, since SQL_NO_DATA is not a success code either. With no
    // driver installed the first call returns it, and the result is an empty list rather than an
    // error.
    if (rc == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(rc))
      return Status::Engine("Cannot list the installed ODBC drivers: " + Diagnostics(env));
    // A cut name still counts as a success and reports its full length. The terminator needs one
    // unit, so 511 units is the longest name kept and 512 is already cut.
    if (name_units <= 0 || name_units >= kNameUnits) continue;  // cut short: it matches nothing asked for
    names.push_back(Narrow(name.data(), static_cast<std::size_t>(name_units)));
  }
  return names;
}

Result<std::string> ChooseJetDriver(const std::string& named, const std::vector<std::string>& installed,
                                    const DriverPlatform& platform, const std::string& file) {
  // Gives back the list's own entry, so the caller gets the driver manager's spelling and not the
  // setting's.
  auto find = [&](const std::string& wanted) -> const std::string* {
    for (const std::string& name : installed)
      if (EqualsNoCase(name, wanted)) return &name;
    return nullptr;
  };
  // Gathered up front because both the refusal of a named driver and the last fallback need it.
  std::vector<std::string> jet_drivers;
  for (const std::string& name : installed)
    if (IsJetDriverName(name)) jet_drivers.push_back(name);

  const std::string wanted = Bare(named);
  // Comes before the name search, as a path would not be in the list; whether the library exists
  // is not checked here.
  if (IsDriverPath(wanted)) return wanted;
  if (!wanted.empty()) {
    // Any installed name is accepted, even one that IsJetDriverName would not recognise.
    if (const std::string* found = find(wanted)) return *found;
    std::string message =
        "File " + file + " is a Jet (Access) database, to be opened through the ODBC driver " +
        Quoted(wanted) +
        " that the setting jetOdbcDriver (or --jet-driver) names, but that driver is not installed for " +
        ProgramText(platform) + ". ";
    if (jet_drivers.empty()) {
      message += "No other Jet database driver is installed for it either. " + JetDriverAdvice(platform);
    } else {
      message += std::string(jet_drivers.size() == 1 ? "The Jet driver" : "The Jet drivers") +
                 " installed for it: " + QuotedList(jet_drivers) +
                 ". Name one of those, or leave jetOdbcDriver empty so that the program finds one.";
    }
    return Status::NotADatabase(message);
  }

  for (const char* known : {kAccessDriver, kJetDriver})
    if (const std::string* found = find(known)) return *found;
  // Reached by a list holding, say, only "Microsoft Access-Treiber (*.mdb)", which equals neither
  // known name but does name the file type.
  if (!jet_drivers.empty()) return jet_drivers.front();
  return Status::NotADatabase("File " + file + " is a Jet (Access) database, and " +
                              NoJetDriverText(platform));
}

// Starts in lower case because ChooseJetDriver puts it after "and" in its own sentence.
std::string NoJetDriverText(const DriverPlatform& platform) {
  return "no Jet database driver is available to " + ProgramText(platform) + ": neither " +
         Quoted(kAccessDriver) + " nor " + Quoted(kJetDriver) + " is installed for it. " +
         JetDriverAdvice(platform);
}

Result<std::string> FindJetDriver(const std::string& named, const std::string& file) {
  Result<std::vector<std::string>> installed = InstalledDrivers();
  // Only a failed listing comes this way. A listing that succeeds but is empty goes on to
  // ChooseJetDriver, which refuses it unless a path is named.
  if (!installed.ok()) return named.empty() ? std::string(kAccessDriver) : named;
  return ChooseJetDriver(named, *installed, ThisDriverPlatform(), file);
}

std::string JetDriverAdvice(const DriverPlatform& platform) {
  // Tested first, so the bitness plays no part in the advice outside Windows.
  if (!platform.windows) {
    return "On Linux, mdbtools' ODBC driver (the Debian package odbc-mdbtools) reads Jet files, but cannot "
           "write them: register it in odbcinst.ini as " +
           Quoted(kJetDriver) +
           ", or name its library (libmdbodbcW.so) with the setting jetOdbcDriver or --jet-driver. An import "
           "from or into a Jet file runs on Windows.";
  }
  if (platform.bits == 64) {
    return "Install the Microsoft Access Database Engine 2016 Redistributable, 64-bit, from Microsoft's "
           "download centre: its driver is " +
           Quoted(kAccessDriver) +
           ". It will not install beside a 32-bit Office (nor its 32-bit form beside a 64-bit Office); on a "
           "machine with a 32-bit Office use the 32-bit build of this program, which works with the " +
           Quoted(kJetDriver) + " driver of Windows' own 32-bit part.";
  }
  // Reached on Windows for any bitness other than 64.
  return "The " + Quoted(kJetDriver) +
         " driver that every Windows has in its 32-bit part (SysWOW64 on a 64-bit Windows) works with this "
         "32-bit program; where it is missing, install the Microsoft Access Database Engine 2016 "
         "Redistributable, 32-bit, from Microsoft's download centre (it will not install beside a 64-bit "
         "Office), whose driver is " +
         Quoted(kAccessDriver) + ".";
}

std::string Jet3Explanation() {
  return "The file is in the Access 97 format (Jet 3), which the newer Access Database Engine drivers (2013 "
         "and later) cannot open. What opens it: the 32-bit build of this program with Windows' own 32-bit "
         "driver " +
         Quoted(kJetDriver) +
         " (set jetOdbcDriver to that name), or the file converted to a newer Access format with Access (a "
         "version that still opens Access 97 files, 2010 or earlier), once every program that uses the file "
         "can open that format.";
}

}  // namespace cimport::db::odbc
