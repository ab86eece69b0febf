#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "util/file_system.h"

namespace cimport::testing {

// The host's file system, with faults a disk close to full or a refusing share would give:
// - files opened for writing can be refused outright, or share a budget of bytes. An append that does not
//   fit is refused whole and writes nothing, so a later, smaller append would still fit: whatever refuses it
//   after a failure is the caller, not the disk;
// - the file copies into the target can fail from the `fail_copy_at`-th on (counted from 1), before anything
//   of that copy is written.
class FaultyFileSystem : public FileSystemWrapper {
 public:
  FaultyFileSystem() : FileSystemWrapper(*DefaultFileSystem()) {}

  bool refuse_new_files = false;
  std::size_t bytes_left = std::numeric_limits<std::size_t>::max();
  int fail_copy_at = 0;  // 0: never
  int copies = 0;        // copies asked for so far

  Result<std::unique_ptr<WritableFile>> NewWritableFile(const std::string& path) override {
    if (refuse_new_files) return Status::IOError("cannot create " + path + ": Permission denied");
    Result<std::unique_ptr<WritableFile>> file = base().NewWritableFile(path);
    if (!file.ok()) return file.status();
    return std::unique_ptr<WritableFile>(new BudgetFile(std::move(*file), bytes_left));
  }

  Status CopyBeneath(const Beneath& from, const Beneath& to, const Beneath& keep, const std::string& name,
                     PlacedFile* placed) override {
    if (fail_copy_at > 0 && ++copies >= fail_copy_at) {
      *placed = PlacedFile();
      return Status::IOError("cannot copy " + from.Path() + "/" + name + ": No space left on device");
    }
    return base().CopyBeneath(from, to, keep, name, placed);
  }

 private:
  class BudgetFile final : public WritableFileWrapper {
   public:
    BudgetFile(std::unique_ptr<WritableFile> file, std::size_t& bytes_left)
        : WritableFileWrapper(std::move(file)), bytes_left_(bytes_left) {}
    Status Append(std::string_view data) override {
      if (data.size() > bytes_left_) return Status::IOError("No space left on device");
      bytes_left_ -= data.size();
      return WritableFileWrapper::Append(data);
    }
    Status Reserve(std::size_t bytes) override {
      if (bytes > bytes_left_) return Status::IOError("No space left on device");
      return WritableFileWrapper::Reserve(bytes);
    }

   private:
    std::size_t& bytes_left_;
  };
};

}  // namespace cimport::testing
