#pragma once

#include <memory>
#include <string>

#include "util/status.h"

class QSettings;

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

  static constexpr const char* kDefaultDatabasePassword = "zurdel4";

  // `store` is not owned and must outlive this object.
  explicit Settings(QSettings* store) : store_(store) {}

  // The settings of the current user in the platform's usual place (organisation and application
  // "complaint-import"; on Linux the file ~/.config/complaint-import/complaint-import.conf).
  static std::unique_ptr<QSettings> OpenUserStore();

  // The password that opens both complaint databases.
  std::string databasePassword() const;
  // The connect string that opens a complaint database: ";PWD=" followed by the password.
  std::string ConnectString() const;

  // The folder each file dialog starts in. Empty means the user's documents folder (see DialogFolder).
  std::string sourceStartFolder() const;
  std::string targetStartFolder() const;
  // Remember the folder last used by a dialog, for the next pick and the next start of the program.
  void setSourceStartFolder(const std::string& folder);
  void setTargetStartFolder(const std::string& folder);

  // Writes pending changes to the store's file; an error when it cannot be written.
  Status Sync();

 private:
  std::string Text(const char* key, const char* fallback) const;

  QSettings* store_;
};

// `folder`, or the user's documents folder when `folder` is empty: the folder a file dialog opens in.
std::string DialogFolder(const std::string& folder);

}  // namespace cimport::config
