// The user's settings store on Windows: text values of the registry key of organisation and application
// "complaint-import" below HKEY_CURRENT_USER.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"

namespace cimport::config {
namespace {

constexpr wchar_t kSettingsKey[] = L"Software\\complaint-import\\complaint-import";
constexpr char kSettingsKeyName[] = "HKEY_CURRENT_USER\\Software\\complaint-import\\complaint-import";
constexpr wchar_t kTestsKey[] = L"Software\\complaint-import-tests";

// Each test gets a HKEY_CURRENT_USER of its own: for this process it is a fresh key below the user's real
// one, so the user's own settings are neither read nor touched, and the store finds its key below it.
class RegistryStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int serial = 0;
    private_name_ = std::wstring(kTestsKey) + L"\\" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                    std::to_wstring(++serial);
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, private_name_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &private_, nullptr),
              ERROR_SUCCESS);
    Override(private_);
  }

  void TearDown() override {
    Override(nullptr);
    if (private_ != nullptr) RegCloseKey(private_);
    RegDeleteTreeW(HKEY_CURRENT_USER, private_name_.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, kTestsKey);  // fails while another run's key is there
  }

  // Makes `key` this process's HKEY_CURRENT_USER (null: the real one again).
  static void Override(HKEY key) { ASSERT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, key), ERROR_SUCCESS); }

  // Sets `name` in the settings key to `bytes` of `type`, making the key as needed.
  void SetValue(const wchar_t* name, DWORD type, const void* bytes, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(private_, kSettingsKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(bytes), size), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  void SetText(const wchar_t* name, const std::wstring& text) {
    SetValue(name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }

  // The text value `name` of the settings key, or nothing when there is no such text value.
  std::optional<std::wstring> Text(const wchar_t* name) const {
    DWORD type = 0, size = 0;
    if (RegGetValueW(private_, kSettingsKey, name, RRF_RT_ANY, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_SZ)
      return std::nullopt;
    std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
    if (RegGetValueW(private_, kSettingsKey, name, RRF_RT_REG_SZ, nullptr, data.data(), &size) !=
        ERROR_SUCCESS)
      return std::nullopt;
    return std::wstring(data.data());
  }

  bool SettingsKeyExists() const {
    HKEY key = nullptr;
    if (RegOpenKeyExW(private_, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }

  static std::unique_ptr<SettingsStore> Open() {
    Status skipped = Status::IOError("not set");
    std::unique_ptr<SettingsStore> store = Settings::OpenUserStore(&skipped);
    EXPECT_NE(store, nullptr);
    EXPECT_TRUE(skipped.ok()) << skipped.message();
    return store;
  }

  std::wstring private_name_;
  HKEY private_ = nullptr;
};

// The file dialogs start in the complaint application's data folders unless told otherwise.
TEST_F(RegistryStoreTest, DefaultsWhenTheKeyIsMissing) {
  for (const bool with_store : {true, false}) {
    SCOPED_TRACE(with_store ? "no key" : "no store");
    std::unique_ptr<SettingsStore> store = with_store ? Open() : nullptr;
    Settings settings(store.get());
    EXPECT_EQ(settings.databasePassword(), "zurdel4");
    EXPECT_EQ(settings.sourceStartFolder(), "c:\\dev\\complain\\data\\");
    EXPECT_EQ(settings.targetStartFolder(), "c:\\vesko\\data\\");
    EXPECT_EQ(settings.odbcDriver(), "");
  }
  EXPECT_FALSE(SettingsKeyExists()) << "opening writes nothing";
}

TEST_F(RegistryStoreTest, LivesInTheKeyNotInAFile) {
  EXPECT_EQ(Settings::UserStorePath(), "");
  std::unique_ptr<SettingsStore> store = Open();
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->Location(), kSettingsKeyName);
  const Status synced = Settings(nullptr).Sync();
  EXPECT_FALSE(synced.ok());
}

TEST_F(RegistryStoreTest, ReadsTheTextValuesOfTheKey) {
  SetText(L"databasePassword", L"from the registry");
  SetText(L"sourceStartFolder", L"D:\\Beschwerden\\Z\u00fcrich\\");
  SetText(L"targetStartFolder", L"\\\\server\\\u0434\u0430\u043d\u043d\u044b\u0435\\");
  SetText(L"odbcDriver", L"SQLite3 ODBC Driver");
  SetText(L"jetOdbcDriver", L"");
  std::unique_ptr<SettingsStore> store = Open();
  Settings settings(store.get());
  EXPECT_EQ(settings.databasePassword(), "from the registry");
  EXPECT_EQ(settings.ConnectString(), ";PWD=from the registry");
  EXPECT_EQ(settings.sourceStartFolder(), "D:\\Beschwerden\\Z\xC3\xBCrich\\");
  EXPECT_EQ(settings.targetStartFolder(), "\\\\server\\\xD0\xB4\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5\\");
  EXPECT_EQ(settings.odbcDriver(), "SQLite3 ODBC Driver");
  EXPECT_EQ(settings.jetOdbcDriver(), "");
}

// A value that is no text is not a setting: the default stands in for it.
TEST_F(RegistryStoreTest, IgnoresValuesThatAreNoText) {
  const DWORD number = 42;
  SetValue(L"databasePassword", REG_DWORD, &number, sizeof number);
  SetValue(L"sourceStartFolder", REG_BINARY, "D:\\", 3);
  std::unique_ptr<SettingsStore> store = Open();
  Settings settings(store.get());
  EXPECT_EQ(settings.databasePassword(), "zurdel4");
  EXPECT_EQ(settings.sourceStartFolder(), "c:\\dev\\complain\\data\\");
}

// A sync writes what changed as text values, making the key when there is none, and leaves the others as
// they were: the password is never written by the program.
TEST_F(RegistryStoreTest, SyncWritesTheChangedValuesOnly) {
  {
    std::unique_ptr<SettingsStore> store = Open();
    Settings settings(store.get());
    settings.setSourceStartFolder("D:\\Beschwerden\\Z\xC3\xBCrich\\");
    ASSERT_TRUE(settings.Sync().ok());
  }
  EXPECT_EQ(Text(L"sourceStartFolder"), L"D:\\Beschwerden\\Z\u00fcrich\\");
  EXPECT_EQ(Text(L"databasePassword"), std::nullopt);
  EXPECT_EQ(Text(L"targetStartFolder"), std::nullopt);

  SetText(L"databasePassword", L"set by the administrator");
  {
    std::unique_ptr<SettingsStore> store = Open();
    Settings settings(store.get());
    EXPECT_EQ(settings.sourceStartFolder(), "D:\\Beschwerden\\Z\xC3\xBCrich\\");
    settings.setTargetStartFolder("E:\\target\\");
    ASSERT_TRUE(settings.Sync().ok());
  }
  EXPECT_EQ(Text(L"targetStartFolder"), L"E:\\target\\");
  EXPECT_EQ(Text(L"sourceStartFolder"), L"D:\\Beschwerden\\Z\u00fcrich\\");
  EXPECT_EQ(Text(L"databasePassword"), L"set by the administrator");
}

TEST_F(RegistryStoreTest, ASyncWithNothingChangedWritesNothing) {
  std::unique_ptr<SettingsStore> store = Open();
  Settings settings(store.get());
  ASSERT_TRUE(settings.Sync().ok());
  EXPECT_FALSE(SettingsKeyExists());
}

// A settings key that cannot be made: the sync says so, naming the key. (A lasting key cannot be made below
// one that lives only until the system stops.)
TEST_F(RegistryStoreTest, SyncReportsAKeyItCannotMake) {
  HKEY volatile_parent = nullptr;
  ASSERT_EQ(RegCreateKeyExW(private_, L"Software\\complaint-import", 0, nullptr, REG_OPTION_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &volatile_parent, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(volatile_parent);
  std::unique_ptr<SettingsStore> store = Open();
  Settings settings(store.get());
  settings.setTargetStartFolder("E:\\target\\");
  const Status synced = settings.Sync();
  ASSERT_FALSE(synced.ok());
  EXPECT_EQ(synced.code(), Status::Code::kIOError);
  EXPECT_NE(synced.message().find(kSettingsKeyName), std::string::npos) << synced.message();
  EXPECT_FALSE(SettingsKeyExists());
}

}  // namespace
}  // namespace cimport::config
