#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#ifdef _WIN32
#include <windows.h>

#include <random>
#else
#include <stdlib.h>
#endif

namespace cimport::testing {
namespace {

namespace fs = std::filesystem;

// The program's paths are UTF-8; a narrow path handed to the standard library is in the ANSI code page on
// Windows, so paths go through this.
fs::path Native(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string Utf8(const std::u8string& text) { return std::string(text.begin(), text.end()); }

std::string InFolder(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  return last == '/' || last == '\\' ? folder + name : folder + "/" + name;
}

#ifdef _WIN32

// A new folder of a name no other has, as mkdtemp makes one: CreateDirectoryW fails on a name that is taken.
std::string MakeUniqueFolder(const std::string& prefix) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = prefix + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(random());
    if (CreateDirectoryW(Native(path).c_str(), nullptr) != 0) return path;
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  return std::string();
}

std::string HiddenName(const std::string& name) { return name; }

bool Hide(const std::string& path) {
  const fs::path native = Native(path);
  const DWORD attributes = GetFileAttributesW(native.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         SetFileAttributesW(native.c_str(), attributes | FILE_ATTRIBUTE_HIDDEN) != 0;
}

#else

std::string MakeUniqueFolder(const std::string& prefix) {
  std::string tmpl = prefix + "XXXXXX";
  return ::mkdtemp(tmpl.data()) != nullptr ? tmpl : std::string();
}

// A name that begins with a dot is what the host hides.
std::string HiddenName(const std::string& name) { return "." + name; }

bool Hide(const std::string&) { return true; }

#endif

}  // namespace

TempDir::TempDir() {
  path_ = MakeUniqueFolder(Utf8((fs::temp_directory_path() / "cimport-test-").u8string()));
  if (path_.empty()) ADD_FAILURE() << "cannot create a temporary folder";
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(Native(path_), ec);
  if (!ec) return;
  // A test may leave a file or folder it made read-only (on Windows the attribute stops its removal too):
  // everything below, but never what a link leads to, is made writable again for a second try.
  for (fs::recursive_directory_iterator it(Native(path_), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ignored;
    if (!it->is_symlink(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(Native(path_), ec);
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(Native(path), std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(Native(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string WriteHiddenFile(const std::string& folder, const std::string& name, const std::string& content) {
  const std::string hidden = HiddenName(name);
  const std::string path = InFolder(folder, hidden);
  WriteFile(path, content);
  if (!Hide(path)) ADD_FAILURE() << "cannot hide " << path;
  return hidden;
}

std::map<std::string, std::string> Snapshot(const std::string& root, const std::string& leave_out) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(Native(root))) {
    const std::string rel = Utf8(fs::relative(entry.path(), Native(root)).generic_u8string());
    if (!leave_out.empty() && rel.rfind(leave_out, 0) == 0) continue;
    if (entry.is_symlink())
      out[rel] = "link to " + Utf8(fs::read_symlink(entry.path()).u8string());
    else if (entry.is_regular_file())
      out[rel] = ReadFile(Utf8(entry.path().u8string()));
    else
      out[rel] = entry.is_directory() ? "folder" : "other";
  }
  return out;
}

std::string JetFixturesDir() {
  std::string dir = std::string(CIMPORT_FIXTURES_DIR) + "/jet";
  return fs::is_directory(Native(dir)) ? dir : std::string();
}

}  // namespace cimport::testing
