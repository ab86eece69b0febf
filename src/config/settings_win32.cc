// The program's own settings on Windows: text values in the user's registry key.
//
// The parts of this file:
//   - texts between UTF-8 and the registry's wide strings (WideText, Utf8)
//   - the store over the registry key (RegistryStore, OpenPlatformStore)
//   - no file to name, and why nothing was written without a store (PlatformStorePath, NoStore)
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "config/settings.h"
#include "config/settings_platform.h"
#include "util/text_case.h"

namespace cimport::config {

// The data folder of an installed complaint application, and that of a development copy for the source.
const char* const kDefaultSourceFolder = "c:\\dev\\complain\\data\\";
const char* const kDefaultTargetFolder = "c:\\vesko\\data\\";

namespace {

constexpr wchar_t kKey[] = L"Software\\complaint-import\\complaint-import";
constexpr char kKeyName[] = "HKEY_CURRENT_USER\\Software\\complaint-import\\complaint-import";

std::wstring WideText(std::string_view utf8) {
  std::u16string w = ToUtf16(utf8);
  return std::wstring(w.begin(), w.end());
}

std::string Utf8(const std::wstring& wide) { return FromUtf16(std::u16string(wide.begin(), wide.end())); }

// The user's settings in the registry key kKey: text values, read when the store is opened; nothing there
// can block a read.
class RegistryStore final : public SettingsStore {
 public:
  RegistryStore() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    for (DWORD index = 0;; ++index) {
      wchar_t name[256];
      DWORD name_length = 256;
      DWORD type = 0;
      DWORD bytes = 0;
      if (RegEnumValueW(key, index, name, &name_length, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS)
        break;
      if (type != REG_SZ) continue;
      std::vector<wchar_t> data(bytes / sizeof(wchar_t) + 1, L'\0');
      DWORD got = static_cast<DWORD>(data.size() * sizeof(wchar_t));
      if (RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, data.data(), &got) != ERROR_SUCCESS)
        continue;
      values_[Utf8(name)] = Utf8(data.data());
    }
    RegCloseKey(key);
  }

  std::optional<std::string> Value(std::string_view key) const override {
    auto it = values_.find(std::string(key));
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }

  void SetValue(std::string_view key, std::string value) override {
    auto& slot = values_[std::string(key)];
    if (slot == value && !changed_.count(std::string(key))) return;
    slot = std::move(value);
    changed_[std::string(key)] = true;
  }

  Status Sync() override {
    if (changed_.empty()) return Status::OK();
    HKEY key = nullptr;
    LSTATUS rc = RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS) return Failed(rc);
    for (const auto& [name, unused] : changed_) {
      const std::wstring value = WideText(values_[name]);
      rc =
          RegSetValueExW(key, WideText(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
      if (rc != ERROR_SUCCESS) break;
    }
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return Failed(rc);
    changed_.clear();
    return Status::OK();
  }

  std::string Location() const override { return kKeyName; }

 private:
  static Status Failed(LSTATUS rc) {
    return Status::IOError(std::string("cannot write the settings key ") + kKeyName + " (error " +
                           std::to_string(rc) + ")");
  }

  std::map<std::string, std::string> values_;
  std::map<std::string, bool> changed_;
};

}  // namespace

std::unique_ptr<SettingsStore> OpenPlatformStore(Status* /*skipped*/) {
  return std::make_unique<RegistryStore>();
}

std::string PlatformStorePath() { return std::string(); }

Status NoStore() { return Status::IOError("no settings store is open: the settings were not written"); }

}  // namespace cimport::config
