#pragma once

// Which ODBC driver a Jet file opens through: the drivers the driver manager has installed, and the choice
// among them. The choice is a pure function of the setting and the installed list, so that it is tested
// without a driver manager.

#include <string>
#include <vector>

#include "util/result.h"

namespace cimport::db::odbc {

// The driver manager a program talks to and the bitness of the program: what decides which drivers it can
// load (only those of its own bitness) and what to install when there is none.
struct DriverPlatform {
  bool windows = false;  // Windows' driver manager (odbc32); else unixODBC
  int bits = 64;         // 32 or 64
};

// This program's: its bitness is the size of a pointer.
DriverPlatform ThisDriverPlatform();
// Whether this program talks to Windows' driver manager: one form per platform.
bool UsesWindowsDriverManager();

// Whether `driver` names a driver's library by its path ("/usr/lib/.../libmdbodbcW.so", "C:\...\x.dll",
// "\\server\share\x.dll") rather than by a name the driver manager knows. A path is taken as it is, without a
// search.
bool IsDriverPath(const std::string& driver);

// Whether `name` is the name of a driver for Jet files: it names "*.mdb" among its file types, as the Access
// database engine's driver and Windows' own do, in every language Windows is made in ("Microsoft
// Access-Treiber (*.mdb)").
bool IsJetDriverName(const std::string& name);

// The names of the ODBC drivers the driver manager of this process lists as installed (SQLDriversW on an ODBC
// 3 environment), in its order. They are the drivers of this program's bitness only. An error when the
// driver manager cannot be started or refuses the listing, with its diagnostics.
Result<std::vector<std::string>> InstalledDrivers();

// The driver the Jet file `file` opens through, given the driver `named` by the settings or the command line
// (empty: none) and the drivers `installed` for a program of `platform`:
//  - `named`, when it is given: a path as it is; a name when it is installed (as the driver manager spells
//    it). A name that is not installed is refused, with the Jet drivers that are, and never replaced by
//    another: the administrator asked for that one.
//  - otherwise the first installed of "Microsoft Access Driver (*.mdb, *.accdb)" (the Access database
//    engine's), "Microsoft Access Driver (*.mdb)" (Windows' own, 32-bit only) and any other Jet driver (see
//    IsJetDriverName) in the listed order.
// Names match regardless of letter case. An error names `file`, the drivers looked for and, when none is
// installed, what to install for `platform`.
Result<std::string> ChooseJetDriver(const std::string& named, const std::vector<std::string>& installed,
                                    const DriverPlatform& platform, const std::string& file);

// ChooseJetDriver on this program's installed drivers. When the driver manager cannot list them, the driver
// `named`, else the Access database engine's, is tried as it is, so that the connection's own error shows.
Result<std::string> FindJetDriver(const std::string& named, const std::string& file);

// Why a program of `platform` with no Jet driver installed cannot open a Jet file, and what to install: "no
// Jet database driver is available to this 64-bit program: neither ... nor ... is installed for it. " and
// JetDriverAdvice.
std::string NoJetDriverText(const DriverPlatform& platform);

// What a program of `platform` that finds no Jet driver should install, or use, to open Jet files.
std::string JetDriverAdvice(const DriverPlatform& platform);

// Said after a driver's own diagnostics when it could not open a Jet 3 (Access 97) file: what that format
// needs.
std::string Jet3Explanation();

}  // namespace cimport::db::odbc
