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
//   of that copy is written;
// - every change of a file can fail from the `fail_change_at`-th on (counted from 1), as a share that went
//   away would have it: an append to a file opened to append (a manifest), a move, a copy of a whole file, a
//   file created to be filled, a replace. The change that fails writes nothing.
class FaultyFileSystem : public FileSystemWrapper {
 public:
  FaultyFileSystem() : FileSystemWrapper(*DefaultFileSystem()) {}

  bool refuse_new_files = false;
  std::size_t bytes_left = std::numeric_limits<std::size_t>::max();
  int fail_copy_at = 0;    // 0: never
  int copies = 0;          // copies asked for so far
  int fail_change_at = 0;  // 0: never
  int changes = 0;         // changes asked for so far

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

  Result<std::unique_ptr<WritableFile>> AppendableFile(const std::string& path) override {
    Result<std::unique_ptr<WritableFile>> file = base().AppendableFile(path);
    if (!file.ok() || fail_change_at == 0) return file;
    return std::unique_ptr<WritableFile>(new ChangeCountingFile(std::move(*file), *this));
  }
  Status MoveBeneath(const Beneath& from, const Beneath& to) override {
    if (Refused()) return Status::IOError("cannot move " + from.Path() + ": the share is gone");
    return base().MoveBeneath(from, to);
  }
  Status CopyFile(const std::string& from, const std::string& to) override {
    if (Refused()) return Status::IOError("cannot copy " + from + ": the share is gone");
    return base().CopyFile(from, to);
  }
  Status CreateFileLike(const std::string& from, const std::string& to, FileId* id) override {
    if (Refused()) return Status::IOError("cannot create " + to + ": the share is gone");
    return base().CreateFileLike(from, to, id);
  }
  Status ReplaceFile(const std::string& from, const std::string& to) override {
    if (Refused()) return Status::IOError("cannot replace " + to + ": the share is gone");
    return base().ReplaceFile(from, to);
  }

  // Counts one change; true when it is to fail.
  bool Refused() { return fail_change_at > 0 && ++changes >= fail_change_at; }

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
  class ChangeCountingFile final : public WritableFileWrapper {
   public:
    ChangeCountingFile(std::unique_ptr<WritableFile> file, FaultyFileSystem& fs)
        : WritableFileWrapper(std::move(file)), fs_(fs) {}
    Status Append(std::string_view data) override {
      if (fs_.Refused()) return Status::IOError("No space left on device");
      return WritableFileWrapper::Append(data);
    }

   private:
    FaultyFileSystem& fs_;
  };
};

}  // namespace cimport::testing
