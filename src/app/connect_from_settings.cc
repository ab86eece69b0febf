/*
 * Gathers the connection settings into one options value, probing the file system only to choose
 * between two places for the module.
 */
#include "app/connect_from_settings.h"

#include "util/path.h"

namespace cimport::app {

db::ConnectOptions ConnectFromSettings(FileSystem& fs, const config::Settings& settings,
                                       const std::string& program_folder) {
  db::ConnectOptions how(settings.ConnectString());
  how.jet_driver = settings.jetOdbcDriver();  // empty: the Jet driver installed is searched for
  how.odbc_driver = settings.odbcDriver();
  how.sqlite_module = db::CaseModuleIn(program_folder);
  // An empty folder skips both probes, as the installed module's relative path would have no
  // program folder to start from.
  if (!program_folder.empty() && !fs.IsOrdinaryFile(how.sqlite_module)) {
    const std::string installed = db::CaseModuleIn(JoinPath(program_folder, CIMPORT_INSTALLED_MODULE_DIR));
    if (fs.IsOrdinaryFile(installed)) how.sqlite_module = installed;
  }
  return how;
}

}  // namespace cimport::app
