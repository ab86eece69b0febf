/*
 * Answers a setting from the store when one is attached and holds the key, and from a fallback
 * otherwise. Reads go through Text; the setters change only the store, and Sync writes those
 * changes out. Opening a store and explaining its absence are left to the platform functions.
 */
#include "config/settings.h"

#include <string>
#include <utility>

#include "config/settings_platform.h"

namespace cimport::config {

std::unique_ptr<SettingsStore> Settings::OpenUserStore() { return OpenUserStore(nullptr); }

std::unique_ptr<SettingsStore> Settings::OpenUserStore(Status* skipped) {
  // Cleared first because the platform code sets a reason only when it yields no store; an old
  // error would otherwise outlive a successful open.
  if (skipped != nullptr) *skipped = Status::OK();
  return OpenPlatformStore(skipped);
}

std::string Settings::UserStorePath() { return PlatformStorePath(); }

std::string Settings::Text(const char* key, const char* fallback) const {
  if (store_ == nullptr) return fallback;
  std::optional<std::string> value = store_->Value(key);
  // A stored empty text counts as a value; only a missing key gives the fallback.
  return value ? *value : std::string(fallback);
}

std::string Settings::databasePassword() const {
  return Text(kDatabasePasswordKey, kDefaultDatabasePassword);
}

std::string Settings::ConnectString() const { return ";PWD=" + databasePassword(); }

std::string Settings::jetOdbcDriver() const { return Text(kJetOdbcDriverKey, ""); }
std::string Settings::odbcDriver() const { return Text(kOdbcDriverKey, ""); }

std::string Settings::sourceStartFolder() const { return Text(kSourceStartFolderKey, kDefaultSourceFolder); }

std::string Settings::targetStartFolder() const { return Text(kTargetStartFolderKey, kDefaultTargetFolder); }

void Settings::setSourceStartFolder(const std::string& folder) {
  if (store_ != nullptr) store_->SetValue(kSourceStartFolderKey, folder);
}

void Settings::setTargetStartFolder(const std::string& folder) {
  if (store_ != nullptr) store_->SetValue(kTargetStartFolderKey, folder);
}

Status Settings::Sync() {
  if (store_ == nullptr) return NoStore();
  return store_->Sync();
}

}  // namespace cimport::config
