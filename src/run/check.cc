#include "run/check.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "db/engine.h"
#include "run/file_names.h"
#include "run/manifest.h"
#include "util/key_set.h"
#include "util/path.h"

namespace cimport::run {
namespace {

// The file system of a check: everything is read as usual, but a copy is only looked at, and the audit file
// and the manifest, once their real places are found writable, go to the scratch folder. What the run would
// have copied is remembered, so a second row naming the same file finds it there, as it would after a real
// copy.
class DryFileSystem final : public FileSystemWrapper {
 public:
  DryFileSystem(FileSystem& base, const std::string& scratch, std::string audit_path,
                std::string manifest_path)
      : FileSystemWrapper(base),
        scratch_(scratch),
        audit_path_(std::move(audit_path)),
        manifest_path_(std::move(manifest_path)) {}

  Status CopyBeneath(const Beneath& from, const Beneath& to, const Beneath& keep, const std::string& name,
                     PlacedFile* placed) override {
    CIMPORT_RETURN_IF_ERROR(base().ProbeBeneath(from, to, keep, name, placed));
    if (placed->outcome == CopyOutcome::kCopied) {
      if (!copied_.Insert(Key(placed->path))) {
        // Copied by this run already: the target holds the source's bytes by now.
        placed->outcome = CopyOutcome::kUnchanged;
        placed->path.clear();
        placed->kept_path.clear();
      }
    }
    return Status::OK();
  }
  Status UndoCopy(const PlacedFile& placed) override {
    if (placed.outcome == CopyOutcome::kCopied) copied_.Erase(Key(placed.path));
    return Status::OK();
  }

  Result<std::unique_ptr<WritableFile>> NewWritableFile(const std::string& path) override {
    if (path != audit_path_) return Refused(path);
    CIMPORT_RETURN_IF_ERROR(base().ProbeWritableFile(path));
    return base().NewWritableFile(scratch_ + kAuditFileName);
  }
  Result<std::unique_ptr<WritableFile>> AppendableFile(const std::string& path) override {
    if (path != manifest_path_) return Refused(path);
    CIMPORT_RETURN_IF_ERROR(base().ProbeWritableFile(path));
    return base().AppendableFile(scratch_ + "manifest");
  }
  Status CopyFile(const std::string&, const std::string& to) override { return Refused(to); }
  Status CreateFileLike(const std::string&, const std::string& to, FileId*) override { return Refused(to); }
  Status RemoveFile(const std::string& path) override { return Refused(path); }
  Status WriteAt(const std::string& path, const FileId&, std::uint64_t, std::string_view) override {
    return Refused(path);
  }
  Status ReplaceFile(const std::string&, const std::string& to) override { return Refused(to); }
  Status CreateFolders(const std::string& path) override { return Refused(path); }
  Status MoveBeneath(const Beneath&, const Beneath& to) override { return Refused(to.Path()); }

 private:
  // A large account names millions of files: each is remembered by a 64-bit digest of its path, 8 bytes
  // instead of the whole path. Two paths of one run sharing a digest (about one chance in 10^9
  // at a million files) would count a copy as identical; nothing is written either way.
  static std::uint64_t Key(const std::string& path) { return std::hash<std::string>{}(path); }

  static Status Refused(const std::string& path) {
    return Status::NotSupported("a check writes nothing, but was asked to write " + path);
  }

  std::string scratch_;
  std::string audit_path_;
  std::string manifest_path_;
  KeySet copied_;
};

// The operator of a check: the choices, progress and stop request are the real operator's; both
// confirmations are answered Yes, and what the run would show is kept instead of shown.
class CheckOperator final : public context::Operator {
 public:
  CheckOperator(context::Operator& op, CheckResult* result) : op_(op), result_(result) {}

  bool Confirm(const std::string&) override { return true; }
  void Message(const std::string& text, context::MessageStyle) override { result_->messages.push_back(text); }
  void Closing(const std::string& text, context::MessageStyle, const context::RunReport& report) override {
    result_->message = text;
    result_->report = report;
  }
  void Progress(const std::string& text, bool repaint) override { op_.Progress(text, repaint); }
  void StepStarted(int index, int count, const std::string& name) override {
    op_.StepStarted(index, count, name);
  }
  void RowProgress(long done, long total) override { op_.RowProgress(done, total); }
  std::string SourceAccount() override { return op_.SourceAccount(); }
  std::string TargetAccount() override { return op_.TargetAccount(); }
  std::string ImportUser() override { return op_.ImportUser(); }
  bool CheckForUpdates() override { return op_.CheckForUpdates(); }
  bool StopRequested() override { return op_.StopRequested(); }

 private:
  context::Operator& op_;
  CheckResult* result_;
};

// Opens a working copy of `real` in the scratch folder under `name`, as `real` was opened (`how`).
Result<std::unique_ptr<db::Database>> WorkingCopy(FileSystem& fs, const ScratchFolder& scratch,
                                                  const db::Database& real, const std::string& name,
                                                  const db::ConnectOptions& how) {
  const std::string copy = scratch.path() + name;
  Status copied = db::BackupDatabaseFile(fs, real.path(), copy);
  if (!copied.ok())
    return copied.WithMessage("Cannot make a working copy of " + real.path() + ": " + copied.message());
  Result<std::unique_ptr<db::Database>> db =
      db::OpenDatabase(fs, copy, /*exclusive=*/true, /*read_only=*/false, how);
  if (!db.ok())
    return db.status().WithMessage("Cannot open the working copy of " + real.path() + ": " +
                                   db.status().message());
  (*db)->PreferSpeedOverDurability();
  return db;
}

// `text` with every mention of `from` replaced by `to`.
void ReplaceAll(std::string* text, const std::string& from, const std::string& to) {
  for (std::size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size()))
    text->replace(at, from.size(), to);
}

}  // namespace

Result<CheckResult> CheckImport(const OpenedPair& open, context::Operator& op, const RunServices& services) {
  CheckResult result;
  CheckOperator check_op(op, &result);
  if (open.dbSource == nullptr || open.dbTarget == nullptr) {
    // The run says why it cannot start; nothing is copied.
    result.outcome = cmdImport(open, check_op, services);
    return result;
  }
  FileSystem& fs = *services.fs;
  Result<std::unique_ptr<ScratchFolder>> scratch = fs.NewScratchFolder();
  if (!scratch.ok()) return scratch.status();

  Result<std::unique_ptr<db::Database>> source =
      WorkingCopy(fs, **scratch, *open.dbSource, "source.db", open.connect);
  if (!source.ok()) return source.status();
  (*source)->PreferLowMemory();
  Result<std::unique_ptr<db::Database>> target =
      WorkingCopy(fs, **scratch, *open.dbTarget, "target.db", open.connect);
  if (!target.ok()) return target.status();

  // The real folders, never empty: an empty folder would mean the working copies' own.
  auto folder_of = [](const std::string& given, const db::Database& db) {
    if (!given.empty()) return given;
    std::string folder = FolderOf(db.path());
    return folder.empty() ? std::string("./") : folder;
  };
  const OpenedPair copies(source->get(), target->get(), open.backupFile,
                          folder_of(open.sourceFolder, *open.dbSource),
                          folder_of(open.targetFolder, *open.dbTarget), open.connect);

  DryFileSystem dry(fs, (*scratch)->path(), copies.sourceFolder + kAuditFileName,
                    open.backupFile.empty() ? std::string() : ManifestFileName(open.backupFile));
  RunServices dry_services = services;
  dry_services.fs = &dry;
  result.outcome = cmdImport(copies, check_op, dry_services);

  // The texts name the real databases, as a real run's would, not their working copies.
  std::vector<std::string*> texts = {&result.message, &result.report.cause};
  for (std::string& text : result.messages) texts.push_back(&text);
  for (std::string* text : texts) {
    ReplaceAll(text, (*source)->path(), open.dbSource->path());
    ReplaceAll(text, (*target)->path(), open.dbTarget->path());
  }

  Status closed = (*source)->Close();
  Status closed_target = (*target)->Close();
  (void)closed, (void)closed_target;  // working copies: what they hold is thrown away
  return result;
}

}  // namespace cimport::run
