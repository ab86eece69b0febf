// The program's settings file, whatever it holds: the store opens it, is given a few values, saves it and
// opens it again. Every value it was given must read back as given, every other value as it read before,
// and saving the same values once more must write the same bytes (no line of the file changes, nor takes in
// the lines written after it, from one save to the next).
//
// Input: the settings file's bytes. The values set are cut from it too (as UTF-8 text), and so are the keys
// read: the text before the first '=' of each line, besides the program's own keys.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/settings_store.h"
#include "util/file_system.h"
#include "util/text_case.h"

namespace {

using cimport::config::OpenIniFile;
using cimport::config::SettingsStore;

using Values = std::map<std::string, std::optional<std::string>>;

std::string Show(const std::optional<std::string>& v) {
  if (!v) return "(none)";
  std::string out = "\"";
  for (unsigned char c : *v) {
    char buf[8];
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
      out += static_cast<char>(c);
    } else {
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  return out + "\"";
}

std::string ReadAll(const std::string& path) {
  std::string text;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
  }
  return text;
}

[[noreturn]] void Fail(const std::string& why, const std::string& path) {
  std::fprintf(stderr, "settings_store_fuzz: %s\nthe file as saved: %s\n", why.c_str(),
               Show(ReadAll(path)).c_str());
  std::abort();
}

// A folder of its own for the run's file, under TMPDIR (a memory file system there keeps the saves quick),
// removed when the run ends.
std::string folder;

void RemoveFolder() {
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

const std::string& Folder() {
  if (folder.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "settings_store_fuzz.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    folder = pattern;
    std::atexit(RemoveFolder);
  }
  return folder;
}

std::unique_ptr<SettingsStore> Open(const std::string& path) {
  auto store = OpenIniFile(*cimport::DefaultFileSystem(), path, 1 << 20);
  if (!store.ok()) Fail("cannot open: " + store.status().message(), path);
  return std::move(*store);
}

void Expect(const SettingsStore& store, const Values& expected, const char* when, const std::string& path) {
  for (const auto& [key, value] : expected) {
    const std::optional<std::string> got = store.Value(key);
    if (got != value)
      Fail(std::string(when) + ": key " + Show(key) + " reads " + Show(got) + ", not " + Show(value), path);
  }
}

// A key as the program names one: letters, digits, '_', '-' and '.'.
bool IsPlainName(std::string_view key) {
  if (key.empty()) return false;
  for (char c : key) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '-' || c == '.';
    if (!plain) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = Folder() + "/settings.conf";
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (size > (1 << 20)) return 0;
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) {
      std::perror(path.c_str());
      std::abort();
    }
  }

  // The keys to read: the program's own, one no file has, and the first part of each line.
  std::vector<std::string> keys = {"databasePassword",
                                   "sourceStartFolder",
                                   "targetStartFolder",
                                   "jetOdbcDriver",
                                   "odbcDriver",
                                   "fuzzNewKey",
                                   ""};
  for (std::size_t at = 0; at < size && keys.size() < 40;) {
    std::size_t end = input.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = size;
    std::string_view line = input.substr(at, end - at);
    const std::size_t eq = line.find('=');
    if (eq != std::string_view::npos) {
      std::string_view key = line.substr(0, eq);
      while (!key.empty() && (key.front() == ' ' || key.front() == '\t')) key.remove_prefix(1);
      while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
      keys.emplace_back(key);
    }
    at = end + 1;
  }

  // The values to set: the input's three thirds as UTF-8 text, for a key of the program's, a plain key the
  // file may hold, and a new key.
  auto text = [&](std::size_t from, std::size_t to) {
    return cimport::FromUtf16(cimport::ToUtf16(input.substr(from, to - from)));
  };
  std::string existing = "sourceStartFolder";
  for (std::size_t k = 7; k < keys.size(); ++k) {
    if (IsPlainName(keys[k])) {
      existing = keys[k];
      break;
    }
  }
  const std::vector<std::pair<std::string, std::string>> changes = {
      {"databasePassword", text(0, size / 3)},
      {existing, text(size / 3, 2 * size / 3)},
      {"fuzzNewKey", text(2 * size / 3, size)},
  };

  Values expected;
  auto first = Open(path);
  for (const std::string& key : keys) expected[key] = first->Value(key);
  for (const auto& [key, value] : changes) {
    first->SetValue(key, value);
    expected[key] = value;
  }
  Expect(*first, expected, "once set", path);
  const cimport::Status synced = first->Sync();
  if (!synced.ok()) Fail("cannot save: " + synced.message(), path);

  const std::string saved = ReadAll(path);
  auto second = Open(path);
  Expect(*second, expected, "once saved and read again", path);
  const std::string& again = changes[0].first;
  second->SetValue(again, *expected[again] + "x");
  second->SetValue(again, *expected[again]);
  const cimport::Status resynced = second->Sync();
  if (!resynced.ok()) Fail("cannot save again: " + resynced.message(), path);
  if (ReadAll(path) != saved) Fail("the second save wrote other bytes than the first: " + Show(saved), path);
  return 0;
}
