#pragma once

#include <string>

#include "config/settings.h"
#include "db/engine.h"
#include "util/file_system.h"

namespace cimport::app {

// How the databases are reached by the settings: the connect string with the password, the ODBC drivers
// (jetOdbcDriver, odbcDriver), and the letter-case module. The module is the one beside the program in
// `program_folder` (a build folder, the Windows zip), else that of an installed program in its library folder
// (CIMPORT_INSTALLED_MODULE_DIR, relative to the program's folder), else the one beside it all the same
// (whose absence an opening through ODBC then reports). The window and the command line both reach the
// databases so.
db::ConnectOptions ConnectFromSettings(FileSystem& fs, const config::Settings& settings,
                                       const std::string& program_folder);

}  // namespace cimport::app
