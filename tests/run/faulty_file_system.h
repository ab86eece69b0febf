#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "util/file_system.h"

namespace cimport::testing {

// The host's file system, except for the files opened for writing: those can be refused outright, or share a
// budget of bytes like a disk close to full. An append that does not fit is refused whole and writes nothing,
// so a later, smaller append would still fit: whatever refuses it after a failure is the caller, not the
// disk.
class FaultyFileSystem : public FileSystem {
 public:
  bool refuse_new_files = false;
  std::size_t bytes_left = std::numeric_limits<std::size_t>::max();

  bool IsOrdinaryFile(const std::string& path) override { return base_.IsOrdinaryFile(path); }
  bool IsFolder(const std::string& path) override { return base_.IsFolder(path); }
  bool FindOrdinaryFile(const std::string& pattern) override { return base_.FindOrdinaryFile(pattern); }
  Status CopyFile(const std::string& from, const std::string& to) override {
    return base_.CopyFile(from, to);
  }
  Status CreateFolders(const std::string& path) override { return base_.CreateFolders(path); }
  Status ReadPrefix(const std::string& path, std::size_t max_bytes, std::string* out) override {
    return base_.ReadPrefix(path, max_bytes, out);
  }
  Status ReadFile(const std::string& path, std::string* out) override { return base_.ReadFile(path, out); }

  Result<std::unique_ptr<WritableFile>> NewWritableFile(const std::string& path) override {
    if (refuse_new_files) return Status::IOError("cannot create " + path + ": Permission denied");
    Result<std::unique_ptr<WritableFile>> file = base_.NewWritableFile(path);
    if (!file.ok()) return file.status();
    return std::unique_ptr<WritableFile>(new BudgetFile(std::move(*file), bytes_left));
  }

 private:
  class BudgetFile final : public WritableFile {
   public:
    BudgetFile(std::unique_ptr<WritableFile> file, std::size_t& bytes_left)
        : file_(std::move(file)), bytes_left_(bytes_left) {}
    Status Append(std::string_view data) override {
      if (data.size() > bytes_left_) return Status::IOError("No space left on device");
      bytes_left_ -= data.size();
      return file_->Append(data);
    }
    Status Flush() override { return file_->Flush(); }
    Status Sync() override { return file_->Sync(); }
    Status Close() override { return file_->Close(); }

   private:
    std::unique_ptr<WritableFile> file_;
    std::size_t& bytes_left_;
  };

  FileSystem& base_ = *DefaultFileSystem();
};

}  // namespace cimport::testing
