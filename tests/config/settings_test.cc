// The settings in an INI file, as every platform keeps them; the user's own store is in
// settings_<platform>_test.cc.
#include "config/settings.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/settings_cases.h"
#include "testing/temp_dir.h"

namespace cimport::config {
namespace {

using testing::TempDir;
using testing::WriteFile;

std::unique_ptr<SettingsStore> IniStore(const std::string& path) {
  Result<std::unique_ptr<SettingsStore>> store = OpenIniFile(*DefaultFileSystem(), path, 1 << 20);
  EXPECT_TRUE(store.ok()) << store.status().message();
  return store.ok() ? std::move(*store) : nullptr;
}

// The start folders' defaults are the platform's (see settings_<platform>_test.cc); a store without them
// gives those, as no store at all does.
TEST(SettingsTest, DefaultsWhenStoreIsEmpty) {
  TempDir tmp;
  auto store = IniStore(tmp.File("settings.conf"));
  Settings settings(store.get());
  const Settings no_store(nullptr);
  EXPECT_EQ(settings.databasePassword(), "zurdel4");
  EXPECT_EQ(settings.ConnectString(), ";PWD=zurdel4");
  EXPECT_EQ(settings.sourceStartFolder(), no_store.sourceStartFolder());
  EXPECT_EQ(settings.targetStartFolder(), no_store.targetStartFolder());
  EXPECT_EQ(settings.jetOdbcDriver(), "");
  EXPECT_EQ(settings.odbcDriver(), "");
}

TEST(SettingsTest, PasswordFromTheFile) {
  struct Case {
    std::string line;
    std::string password;
  };
  for (const Case& c : std::vector<Case>{{"databasePassword=secret", "secret"},
                                         {"databasePassword=\"a,b;c\"", "a,b;c"},
                                         {"databasePassword=a,b", "a,b"},
                                         {"databasePassword=\"\"", ""}}) {
    TempDir tmp;
    WriteFile(tmp.File("settings.conf"), "[General]\n" + c.line + "\n");
    auto store = IniStore(tmp.File("settings.conf"));
    Settings settings(store.get());
    EXPECT_EQ(settings.databasePassword(), c.password) << c.line;
    EXPECT_EQ(settings.ConnectString(), ";PWD=" + c.password) << c.line;
  }
}

TEST(SettingsTest, RemembersStartFoldersWithoutWritingThePassword) {
  TempDir tmp;
  const std::string path = tmp.File("settings.conf");
  {
    auto store = IniStore(path);
    Settings settings(store.get());
    settings.setSourceStartFolder("/home/admin/source data/");
    settings.setTargetStartFolder("c:\\vesko\\data\\");
    ASSERT_TRUE(settings.Sync().ok());
  }
  EXPECT_EQ(testing::ReadFile(path).find("zurdel4"), std::string::npos);

  auto store = IniStore(path);
  Settings settings(store.get());
  EXPECT_EQ(settings.sourceStartFolder(), "/home/admin/source data/");
  EXPECT_EQ(settings.targetStartFolder(), "c:\\vesko\\data\\");
  EXPECT_EQ(settings.databasePassword(), "zurdel4");
}

// What the store writes, it reads back the same, and a key written after it stays a key of its own.
TEST(SettingsTest, ValuesReadBackAsWritten) {
  for (const settings_cases::ValueCase& c : settings_cases::ValueCases()) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const std::string path = tmp.File("settings.conf");
    {
      auto store = IniStore(path);
      store->SetValue("databasePassword", c.value);
      EXPECT_EQ(store->Value("databasePassword"), c.value);
      ASSERT_TRUE(store->Sync().ok());
    }
    {
      auto store = IniStore(path);
      EXPECT_EQ(store->Value("databasePassword"), c.value) << testing::ReadFile(path);
      store->SetValue("sourceStartFolder", "/after/");
      ASSERT_TRUE(store->Sync().ok());
    }
    auto store = IniStore(path);
    EXPECT_EQ(store->Value("databasePassword"), c.value) << testing::ReadFile(path);
    EXPECT_EQ(store->Value("sourceStartFolder"), "/after/") << testing::ReadFile(path);
  }
}

// A file typed by hand is read as its writer meant, and saving a change to it writes it so that it reads the
// same: no line of it takes in the lines written after it. A second save of the same values writes the same
// bytes.
TEST(SettingsTest, HandTypedFileReadAndSavedSound) {
  const std::vector<std::string> program_keys = {"databasePassword", "sourceStartFolder",
                                                 "targetStartFolder"};
  for (const settings_cases::HandTypedCase& c : settings_cases::HandTypedCases()) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const std::string path = tmp.File("settings.conf");
    WriteFile(path, c.file);
    std::map<std::string, std::string> expected = c.values;
    auto check = [&](const char* when) {
      SCOPED_TRACE(when);
      auto store = IniStore(path);
      for (const auto& [key, value] : expected)
        EXPECT_EQ(store->Value(key), value) << key << " in:\n" << testing::ReadFile(path);
      for (const std::string& key : program_keys) {
        if (expected.count(key) == 0) {
          EXPECT_EQ(store->Value(key), std::nullopt) << key;
        }
      }
    };
    check("as typed");
    {
      auto store = IniStore(path);
      store->SetValue("addedKey", "added");
      ASSERT_TRUE(store->Sync().ok());
    }
    expected["addedKey"] = "added";
    check("after a key was added");
    const std::string saved = testing::ReadFile(path);
    {
      auto store = IniStore(path);
      store->SetValue("addedKey", "changed");
      store->SetValue("addedKey", "added");
      ASSERT_TRUE(store->Sync().ok());
    }
    EXPECT_EQ(testing::ReadFile(path), saved);
  }
}

TEST(SettingsTest, SyncReportsUnwritableFile) {
  TempDir tmp;
  WriteFile(tmp.File("blocker"), "");
  auto store = IniStore(tmp.File("blocker/settings.conf"));  // its folder is a file
  Settings settings(store.get());
  settings.setTargetStartFolder("/data");
  Status s = settings.Sync();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.code(), Status::Code::kIOError);
  EXPECT_NE(s.message().find("blocker"), std::string::npos) << s.message();
}

}  // namespace
}  // namespace cimport::config
