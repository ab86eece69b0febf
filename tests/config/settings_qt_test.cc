// The settings file is the one Qt's settings classes used before, in the same form: what either writes, the
// other reads the same. Built where Qt is at hand.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "config/settings_cases.h"
#include "testing/temp_dir.h"

namespace cimport::config {
namespace {

namespace fs = std::filesystem;

std::string Read(const std::string& path, const char* key) {
  QSettings qt(QString::fromStdString(path), QSettings::IniFormat);
  QVariant v = qt.value(QString::fromUtf8(key));
  if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(u',').toStdString();
  return v.toString().toStdString();
}

// What Qt reads for `key`, or nullopt when it finds no such key.
std::optional<std::string> ReadIfThere(const std::string& path, const std::string& key) {
  QSettings qt(QString::fromStdString(path), QSettings::IniFormat);
  if (!qt.contains(QString::fromStdString(key))) return std::nullopt;
  return Read(path, key.c_str());
}

TEST(SettingsQtTest, WhatOurStoreWritesQtReadsAndTheOtherWayRound) {
  for (const settings_cases::ValueCase& c : settings_cases::ValueCases()) {
    SCOPED_TRACE(c.what);
    const std::string& value = c.value;
    testing::TempDir dir;
    const std::string ours = dir.File("ours.conf");
    {
      auto store = OpenIniFile(*DefaultFileSystem(), ours, 1 << 20);
      ASSERT_TRUE(store.ok());
      (*store)->SetValue("databasePassword", value);
      ASSERT_TRUE((*store)->Sync().ok());
    }
    EXPECT_EQ(Read(ours, "databasePassword"), value) << testing::ReadFile(ours);
    if (!c.qt_keeps_it) continue;

    const std::string theirs = dir.File("theirs.conf");
    {
      QSettings qt(QString::fromStdString(theirs), QSettings::IniFormat);
      qt.setValue("databasePassword", QString::fromStdString(value));
      qt.setValue("otherKey", "kept");
      qt.sync();
    }
    auto store = OpenIniFile(*DefaultFileSystem(), theirs, 1 << 20);
    ASSERT_TRUE(store.ok());
    EXPECT_EQ((*store)->Value("databasePassword"), value) << testing::ReadFile(theirs);
    // A change of one key keeps the others for Qt to read.
    (*store)->SetValue("sourceStartFolder", "/data/");
    ASSERT_TRUE((*store)->Sync().ok());
    EXPECT_EQ(Read(theirs, "databasePassword"), value) << testing::ReadFile(theirs);
    EXPECT_EQ(Read(theirs, "otherKey"), "kept");
    EXPECT_EQ(Read(theirs, "sourceStartFolder"), "/data/");
  }
}

// A file typed by hand: Qt reads it as our store does, but where our store keeps what Qt would lose (each
// such case says why); once our store has saved a change to it, Qt reads every value as our store read it,
// in every section.
TEST(SettingsQtTest, HandTypedFileAsQtReadsIt) {
  for (const settings_cases::HandTypedCase& c : settings_cases::HandTypedCases()) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    const std::string path = dir.File("settings.conf");
    testing::WriteFile(path, c.file);
    std::map<std::string, std::string> expected = c.values;
    expected.erase("");  // Qt reads no value for an empty key
    if (*c.qt_differs == '\0') {
      for (const auto& [key, value] : expected) EXPECT_EQ(ReadIfThere(path, key), value) << key;
    }
    {
      auto store = OpenIniFile(*DefaultFileSystem(), path, 1 << 20);
      ASSERT_TRUE(store.ok());
      (*store)->SetValue("addedKey", "added");
      ASSERT_TRUE((*store)->Sync().ok());
    }
    expected["addedKey"] = "added";
    expected.insert(c.qt_other.begin(), c.qt_other.end());
    for (const auto& [key, value] : expected)
      EXPECT_EQ(ReadIfThere(path, key), value) << key << " in:\n" << testing::ReadFile(path);
  }
}

#ifndef _WIN32
// Settings written by Qt's native store on Linux are found: it is the same file. Each case runs in a process
// of its own, since Qt works out the native store's folder once per process.
TEST(SettingsQtTest, SameFileAsTheNativeStore) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::TempDir tmp;
  struct Case {
    const char* what;
    bool set_config_home;
  };
  for (const Case& c : {Case{"XDG_CONFIG_HOME set", true}, Case{"only HOME set", false}}) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(
        {
          setenv("HOME", tmp.File("home").c_str(), 1);
          if (c.set_config_home) {
            setenv("XDG_CONFIG_HOME", tmp.File("config").c_str(), 1);
          } else {
            unsetenv("XDG_CONFIG_HOME");
          }
          std::string native_path;
          {
            QSettings native(QSettings::NativeFormat, QSettings::UserScope, "complaint-import",
                             "complaint-import");
            native.setValue("databasePassword", "native");
            native.sync();
            native_path = native.fileName().toStdString();
          }
          auto store = Settings::OpenUserStore();
          const bool read = store != nullptr && Settings(store.get()).databasePassword() == "native";
          std::fprintf(stderr, "native store: %s\nours: %s\nour store read its value: %s\n",
                       native_path.c_str(), Settings::UserStorePath().c_str(), read ? "yes" : "no");
          const bool same = native_path == Settings::UserStorePath() && fs::is_regular_file(native_path) &&
                            read && store->Location() == native_path;
          // The child ran this test from its start and made a folder of its own, which exit() never removes.
          std::error_code ignored;
          fs::remove_all(tmp.path(), ignored);
          std::exit(same ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
  GTEST_FLAG_SET(death_test_style, style);
}
#endif

}  // namespace
}  // namespace cimport::config
