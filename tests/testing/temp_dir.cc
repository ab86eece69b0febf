#include "testing/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace cimport::testing {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "cimport-test-XXXXXX").string();
  char* made = ::mkdtemp(tmpl.data());
  if (made == nullptr) ADD_FAILURE() << "cannot create a temporary folder";
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::map<std::string, std::string> Snapshot(const std::string& root, const std::string& leave_out) {
  std::map<std::string, std::string> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string rel = std::filesystem::relative(entry.path(), root).generic_string();
    if (!leave_out.empty() && rel.rfind(leave_out, 0) == 0) continue;
    if (entry.is_symlink())
      out[rel] = "link to " + std::filesystem::read_symlink(entry.path()).string();
    else if (entry.is_regular_file())
      out[rel] = ReadFile(entry.path().string());
    else
      out[rel] = entry.is_directory() ? "folder" : "other";
  }
  return out;
}

std::string JetFixturesDir() {
  std::string dir = std::string(CIMPORT_FIXTURES_DIR) + "/jet";
  return std::filesystem::is_directory(dir) ? dir : std::string();
}

}  // namespace cimport::testing
