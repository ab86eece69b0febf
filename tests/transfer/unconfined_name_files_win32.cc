/*
 * Makes the scratch folder the process's current folder while the object lives, and checks that
 * Windows then resolves "c:secret" to the file there.
 */
#include "transfer/unconfined_name_files.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <system_error>

namespace cimport::transfer::testing {
namespace {

namespace fs = std::filesystem;

fs::path Native(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

}  // namespace

UnconfinedNameFiles::UnconfinedNameFiles(const std::string&, const std::string& scratch) {
  std::error_code ec;
  saved_ = fs::current_path(ec);
  const fs::path folder = Native(scratch);
  if (SetCurrentDirectoryW(folder.c_str()) == 0) {
    ADD_FAILURE() << "cannot make " << scratch << " the current folder: error " << GetLastError();
    return;
  }
  // The system's own reading of the name, which is what a program that followed it would open.
  wchar_t full[MAX_PATH];
  const DWORD n = GetFullPathNameW(L"c:secret", MAX_PATH, full, nullptr);
  // GetFullPathNameW returns 0 on failure and the size it needs when the buffer is too small, so
  // in both cases the buffer must not be read.
  if (n == 0 || n >= MAX_PATH || !fs::equivalent(fs::path(full), folder / "secret", ec))
    ADD_FAILURE() << "c:secret does not name the secret in " << scratch << ", which must be on drive C";
}

UnconfinedNameFiles::~UnconfinedNameFiles() {
  // Empty when the earlier folder could not be determined.
  if (!saved_.empty()) SetCurrentDirectoryW(saved_.c_str());
}

}  // namespace cimport::transfer::testing
