#pragma once

// Internal to the settings: where the platform keeps them. One form per platform.

#include <memory>
#include <string>

#include "config/settings_store.h"
#include "util/status.h"

namespace cimport::config {

// The start folders of the two file dialogs when the settings hold none.
extern const char* const kDefaultSourceFolder;
extern const char* const kDefaultTargetFolder;

// The user's store, or null with the reason in `skipped` (when given) when it is not to be used.
std::unique_ptr<SettingsStore> OpenPlatformStore(Status* skipped);

// The user's settings file; empty where the settings are not in a file.
std::string PlatformStorePath();

// Why there is no store to write to.
Status NoStore();

}  // namespace cimport::config
