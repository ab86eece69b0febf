#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "config/settings_store.h"
#include "util/status.h"

namespace cimport::config {

// The program's own settings: the password of the complaint databases and the start folders of the two file
// dialogs. Texts are UTF-8. A setting the store does not hold reads as its default.
//
// The password is secret: no method of this class logs it, and callers must not put it, or the connect
// string, into any message, audit line or error description.
class Settings {
 public:
  // The keys under which the store holds the settings.
  static constexpr const char* kDatabasePasswordKey = "databasePassword";
  static constexpr const char* kSourceStartFolderKey = "sourceStartFolder";
  static constexpr const char* kTargetStartFolderKey = "targetStartFolder";
  static constexpr const char* kJetOdbcDriverKey = "jetOdbcDriver";
  static constexpr const char* kOdbcDriverKey = "odbcDriver";

  static constexpr const char* kDefaultDatabasePassword = "zurdel4";

  // The largest settings file that is read. A real one holds a few short lines.
  static constexpr std::int64_t kMaxFileSize = 1 << 20;

  // `store` is not owned and must outlive this object. It may be null (see OpenUserStore): then every setting
  // reads as its default, the setters do nothing and Sync says why there is no store.
  explicit Settings(SettingsStore* store) : store_(store) {}

  // The settings of the current user in the platform's usual place: on Windows the registry key of
  // organisation and application "complaint-import"; elsewhere the INI file UserStorePath() and nothing else
  // (no organisation-wide or system-wide fallback file).
  //
  // The file is read only when it is a regular file (or a symbolic link to one) of at most kMaxFileSize
  // bytes, or when nothing is there yet (it is created on the first Sync). Anything else there (a folder,
  // FIFO, socket, device, dangling link, an over-large or unreadable file) is left alone: the result is null,
  // and `skipped`, when given, receives the reason, which names the file. Never blocks on opening the file.
  static std::unique_ptr<SettingsStore> OpenUserStore();
  static std::unique_ptr<SettingsStore> OpenUserStore(Status* skipped);

  // The user's settings file: $XDG_CONFIG_HOME (by default ~/.config) +
  // "/complaint-import/complaint-import.conf", the file Qt's native store used on Linux. Empty on Windows,
  // where the settings are in the registry.
  static std::string UserStorePath();

  // The password that opens both complaint databases.
  std::string databasePassword() const;
  // The connect string that opens a complaint database: ";PWD=" followed by the password.
  std::string ConnectString() const;

  // The ODBC driver Jet files open through; empty means the one the engine layer finds installed.
  std::string jetOdbcDriver() const;
  // The ODBC driver every database file opens through, SQLite files included; empty means SQLite files open
  // through the built-in engine and Jet files through jetOdbcDriver().
  std::string odbcDriver() const;

  // The folder each file dialog starts in. Empty means the user's documents folder (see app::DialogFolder).
  std::string sourceStartFolder() const;
  std::string targetStartFolder() const;
  // Remember the folder last used by a dialog, for the next pick and the next start of the program.
  void setSourceStartFolder(const std::string& folder);
  void setTargetStartFolder(const std::string& folder);

  // Writes pending changes to the store's file; an error when it cannot be written, or, without a store, an
  // error that names the user's settings file and why it is not used.
  Status Sync();

 private:
  std::string Text(const char* key, const char* fallback) const;

  SettingsStore* store_;
};

}  // namespace cimport::config
