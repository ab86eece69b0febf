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

// A file of many keys opens and reads as a small one does: a key given twice counts its last value at its
// first place, keys of another section stay apart, and a save keeps every key where it was.
TEST(SettingsTest, AFileOfManyKeysReadsAndSavesInItsOrder) {
  constexpr int kKeys = 200000;
  std::string file = "[General]\n";
  for (int i = 0; i < kKeys; ++i) file += "k" + std::to_string(i) + "=" + std::to_string(i) + "\n";
  file += "k5=again\n[Other]\nk1=other\n";
  TempDir tmp;
  const std::string path = tmp.File("settings.conf");
  WriteFile(path, file);
  {
    Result<std::unique_ptr<SettingsStore>> store = OpenIniFile(*DefaultFileSystem(), path, 16 << 20);
    ASSERT_TRUE(store.ok()) << store.status().message();
    for (int i : {0, 1, 7, kKeys / 2, kKeys - 1})
      EXPECT_EQ((*store)->Value("k" + std::to_string(i)), std::to_string(i));
    EXPECT_EQ((*store)->Value("k5"), "again");
    EXPECT_EQ((*store)->Value("k" + std::to_string(kKeys)), std::nullopt);
    (*store)->SetValue("k7", "seven");
    (*store)->SetValue("added", "new");
    ASSERT_TRUE((*store)->Sync().ok());
  }
  std::string saved = "[General]\n";
  for (int i = 0; i < kKeys; ++i)
    saved += "k" + std::to_string(i) + "=" + (i == 5 ? "again" : i == 7 ? "seven" : std::to_string(i)) + "\n";
  saved += "added=new\n\n[Other]\nk1=other\n";
  EXPECT_TRUE(testing::ReadFile(path) == saved) << "the saved file differs";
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
