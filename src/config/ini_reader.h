#pragma once

#include <string>

#include "util/file_system.h"
#include "util/result.h"

namespace cimport::config {

// Every value that ReadINI works out from the complaint application's settings file. A key the file does not
// hold leaves its member at the default shown. Of these, the window keeps only workingPath, privatePath,
// importPath, exportPath and parametersPath; the others are worked out so that they can be checked, and are
// otherwise unused.
struct IniSettings {
  // [PATHS]. All but privatePath and owner follow the path rule (see ReadINI).
  std::string executePath;     // EXECUTE
  std::string workingPath;     // WORKING, kept
  std::string privatePath;     // PRIVATE, kept, as written
  std::string importPath;      // IMPORT, kept
  std::string exportPath;      // EXPORT, kept
  std::string parametersPath;  // PARAMETERS, kept
  std::string iconsPath;       // ICONS
  std::string osdFormsPath;    // OSD FORMS
  std::string lettersPath;     // LETTERS
  std::string owner;           // OWNER, as written

  // [DATABASE]
  std::string defaultUser;  // DEFAULTUSER, as written
  std::string connection;   // CONNECTION, as written
  // TIMEOUT: the number the value starts with (sign, digits, fraction, exponent); 0 when it starts with none.
  double timeout = 0;
  // NOBACKUPMESSAGE: true once a line gives "TRUE" in any letter case; no later line clears it.
  bool noBackupMessage = false;

  // [LETTERS]
  std::string firstPage;   // FIRST PAGE, as written
  std::string otherPages;  // OTHER PAGES, as written

  // [EMAIL]
  bool emailId = false;       // EMAILID: true when the value is "NAME" in any letter case
  bool emailVisible = false;  // EMAILVISIBLE: true when the value is "TRUE" in any letter case
  std::string emailClient;    // EMAILCLIENT, as written

  bool operator==(const IniSettings&) const = default;
};

// The name of the settings file inside the program's folder.
inline constexpr const char* kIniFileName = "complain.INI";

// The base folder that the path rule puts in front of a value: `program_folder` less its last seven
// characters (UTF-8 characters, not bytes). Empty when the folder has seven characters or fewer.
std::string BaseFolder(const std::string& program_folder);

// The folder to read kIniFileName from: `program_folder` when the file there is an ordinary file, otherwise
// `system_folder` when it is not empty and holds one, otherwise `program_folder` (where nothing is then
// read). An installed program's own folder (/usr/bin) never holds the file, so it falls back to a folder the
// administrator can write; a program unpacked in a folder of its own keeps the file beside itself.
std::string IniFolder(FileSystem& fs, const std::string& program_folder, const std::string& system_folder);

// Reads kIniFileName from `program_folder` (a full path without a trailing separator) and works out every
// value it recognises. Lines end in CR LF, LF or CR. A section line is one whose first non-blank character is
// "["; a key line is any other line holding "=". Section and key names are trimmed of blanks, upper-cased and
// compared whole; a key counts only in its own section, and a later line replaces an earlier one.
//
// The path rule: when fs.FindOrdinaryFile(value) finds a file the value is kept as written, otherwise
// BaseFolder(program_folder) is put directly in front of it.
//
// Never fails: a missing or unreadable file, one that is not an ordinary file (a folder, FIFO or device,
// which is never opened in a way that could block) or one larger than 1 MiB yields a default IniSettings, as
// the program starts without these values.
IniSettings ReadINI(FileSystem& fs, const std::string& program_folder);

// The folder that holds the running program's executable file, as a full path without a trailing separator
// (empty for the root folder). Fails when the operating system does not tell.
Result<std::string> ProgramFolder();

}  // namespace cimport::config
