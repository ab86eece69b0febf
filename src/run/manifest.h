#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "run/file_names.h"
#include "util/file_system.h"
#include "util/status.h"

namespace cimport::run {

// What the runs after one opening did to the files beside the target, kept next to the backup that opening
// made ("TGT.NNN.manifest"), so that the target can be put back as it was, files included (UndoImport).
//
// It is a text file of tab-separated lines, appended to as the runs go: the target's name, a line per run,
// then a line per file operation, and a closing line per run with the target's identity, size and digest as
// the run left it. A line that a killed run must not lose reaches the operating system before the run goes
// on: a file's "creating" line before the file is made, a move as soon as it is made; the lines saying how a
// file was finished (created, identical, removed) go out with the next such line or at the run's end, since
// the "creating" line already names the file. A manifest begun by this version also records, before its
// first run, the backup's size and digest and the target's as that run began, so that an undo can tell that
// the backup is still the one made. Paths are relative to the target's folder and '/'-separated; a field's
// tabs, line ends, other control characters and '%' are written as %XX.
//
// The manifest lies in a folder other people may write to, and an undo moves the files it names, so it may
// name only what an import makes (see CheckRecordedName): a manifest that names anything else is refused
// whole.
struct ManifestRun {
  std::string when;            // the date and time the run began, in the host's general date form
  std::string from, to, user;  // the accounts and the user; an undo's from is "undo of " + the backup's name
};

struct ManifestOp {
  enum class Kind {
    kCreated,  // the run created the file `path`
    kMoved,    // the run moved the file `path` (which it did not create) to `to`, a name that was free
    kRemoved,  // the run removed the file `path` it had created (a group whose rows were lost)
    // The run was about to create the file `path`, whose name was free, and no later line names that file
    // or ends the run: it was killed while the file was under way or before its finishing line went out.
    // Such a file may be there or not.
    kCreating,
    // The run found `path` holding the bytes it would have copied and left it: its rows name a file that
    // another run (of this or another database in the folder) may have made. An undo of that other run
    // leaves the file in place.
    kIdentical,
  };
  Kind kind = Kind::kCreated;
  std::string path;
  std::string to;
  // The file as the run left it: at `path` for kCreated and kIdentical, at `to` for kMoved; unset for
  // kRemoved and kCreating.
  FileStat stat;
  // kCreated and kIdentical: the source file whose bytes `path` then held, where the line records it (lines
  // of this version do).
  FileStat source;
};

struct Manifest {
  std::string target_name;  // the target's file name, without its folder
  std::vector<ManifestRun> runs;
  std::vector<ManifestOp> ops;
  // The target as the last run that ended left it; unset when no run ended (a run that was killed).
  std::optional<FileFingerprint> end;
  // The backup and the target when the first run began (their ids unset); unset in a manifest of an earlier
  // version, whose backup an undo cannot verify.
  std::optional<FileFingerprint> backup;
  std::optional<FileFingerprint> target_at_begin;
};

// Whether a manifest of the target named `target_name` may name the file `name` (relative to the target's
// folder, '/'-separated): ok, or why not. It may name what an import makes: a file below one of the target's
// transfer::kDocumentFolders, where runs copy files, or the same name below a backup's kept folder
// ("TGT.NNN.replaced/ScanDocs/a.pdf"; below another one's where an undo took a kept file away), where runs
// and undos keep what they take away. Folder names compare as the host's file names do (SameEntryName). So
// never the database, its journal, backups, manifests, kept folders or locks; no absolute name, no empty, "."
// or ".." component, none longer than the host's file names (EntryNameFits), no '\' and no control
// character (NUL included).
Status CheckRecordedName(const std::string& target_name, const std::string& name);

// The largest manifest read whole (ReadManifest, for callers that want every operation at once). A manifest
// holds about 175 bytes per file a run placed (its "creating" line and the line that finishes it, with the
// source's record): 128 MiB is some 760,000 files. Read whole, every operation held, it takes several times
// its size in memory; an undo reads its manifests as streams instead (ReadManifestStream, below).
inline constexpr std::size_t kMaxManifestBytes = std::size_t{128} << 20;

// The largest manifest an undo reads, as a stream. The manifest lies in a folder others may write to, so even
// a stream has a bound, against a file that never ends: 4 GiB is some 24 million files, over ten times the
// import of an account of 1,000,000 complaints (1.86 million files, a 326 MB manifest). What a reader holds
// is what it keeps of each file: an undo, about 500 bytes per file left (measured at 55,913 files), so 12 GB
// for a real manifest at the bound. A forged one of the shortest lines could ask for more memory than the
// host has; the undo then fails before it moves anything, since it moves nothing before the whole was read.
inline constexpr std::uint64_t kMaxStreamedManifestBytes = std::uint64_t{4} << 30;

// The longest line a manifest read as a stream may hold, so that a file of one endless line is not held
// either: far above any line a run writes (a name's every component as long as the host allows, each byte
// written as %XX). A longer line is damaged, unless it is the last and has no end (a run killed while
// writing it), which is left out as any such line is.
inline constexpr std::size_t kMaxManifestLineBytes = std::size_t{1} << 20;

// Reads the manifest `path` whole, up to kMaxManifestBytes; an error naming the file and line when it is not
// one, or when a line names a file no import makes (CheckRecordedName) or the target's name is not a file
// name. Refused, `manifest` is left empty.
Status ReadManifest(FileSystem& fs, const std::string& path, Manifest* manifest);

// Reads the manifest `path` as a stream, line by line, up to `max_bytes` (refused by its size before it is
// read when larger), so that memory stays with what the caller keeps of it, whatever its size. Each line is
// checked as ReadManifest checks it. What it says of the target and the runs goes into `head` as it is read
// (its ops stay empty); each operation is handed to `op`, where given, with its line number, in the
// manifest's order, but for the files still under way (kCreating): those are known to be only once the whole
// was read (no later line names them, no end of their run follows), so they come last, in their order. No
// line after one names its file, so that changes nothing of what the operations say of each file.
//
// A manifest is taken whole or not at all, and a bad line may be the last: what `op` was handed is to be
// acted on only once this returns ok. Refused, `head` is left empty.
Status ReadManifestStream(FileSystem& fs, const std::string& path, std::uint64_t max_bytes, Manifest* head,
                          const std::function<void(const ManifestOp& op, int line)>& op = nullptr);

// Writes the manifest of one opening's backup. The records of files (Created to Identical) may come from
// several threads at once, as overlapping copies make them; the rest from one. `fs` must outlive it.
class ManifestWriter {
 public:
  // `target_path`: the target database file, recorded at End; `target_folder` (ending in a separator): the
  // folder every path recorded lies below, the target's own.
  ManifestWriter(FileSystem& fs, std::string backup_file, std::string target_path, std::string target_folder);
  ~ManifestWriter();

  // Opens the manifest to append (writing its first lines when it is new: the target's name, and the backup's
  // and the target's size and digest) and records the run.
  Status Begin(const ManifestRun& run);
  // Record one operation on a file below the target's folder, as it stands now, or as `st` says it stands.
  Status Created(const Beneath& at);
  // `source`, where it exists: the source file whose bytes `at` holds.
  Status Created(const Beneath& at, const FileStat& st, const FileStat& source = {});
  Status Moved(const Beneath& from, const Beneath& to);
  Status Moved(const Beneath& from, const Beneath& to, const FileStat& st);
  Status Removed(const Beneath& at);
  // Records that the file `at`, whose name is free, is about to be created: written before it is made, so
  // that a run killed while the file is under way leaves it recorded.
  Status Creating(const Beneath& at);
  // Records that the file `at` was found holding the bytes a copy would have written, and left.
  Status Identical(const Beneath& at);
  Status Identical(const Beneath& at, const FileStat& st, const FileStat& source = {});
  // Records the target as the run leaves it and makes the manifest durable.
  Status End();

  const std::string& path() const { return path_; }
  // The target's folder as paths beneath it are given (ending in a separator).
  const std::string& target_folder() const { return target_folder_; }

 private:
  // Appends a line; with `hand_over` it reaches the operating system before this returns, together with the
  // lines that waited before it.
  Status Line(const std::vector<std::string>& fields, bool hand_over = true);
  Status Relative(const Beneath& at, std::string* rel) const;

  FileSystem& fs_;
  std::string backup_file_;
  std::string path_;
  std::string target_path_;
  std::string target_folder_;
  std::unique_ptr<WritableFile> file_;
  Status failure_;
  std::mutex mu_;  // over file_ and failure_, for the lines of copies that overlap
};

// A file system that records in `manifest` every file a run creates, moves aside or removes again through
// CopyBeneath and UndoCopy, and every file it found identical and left. A file a copy makes is recorded
// before it is created and again once it is written, and a target file it moves aside as soon as it is
// moved, so that the manifest names every file even of a run that is killed part way. A copy whose record
// cannot be written is undone and fails with that error, so the manifest never misses a file the run left.
// Both must outlive it.
class RecordingFileSystem final : public FileSystemWrapper {
 public:
  // `records`, which may be null and must outlive it, answers the copies' question whether a target file
  // still holds its source's bytes.
  RecordingFileSystem(FileSystem& base, ManifestWriter& manifest, CopyRecords* records = nullptr)
      : FileSystemWrapper(base), manifest_(manifest), records_(records) {}

  Status CopyBeneath(const Beneath& from, const Beneath& to, const Beneath& keep, const std::string& name,
                     PlacedFile* placed) override;
  Status UndoCopy(const PlacedFile& placed) override;
  // As its base's: the manifest and the records take lines and questions from several threads.
  bool CopiesMayOverlap() const override { return base().CopiesMayOverlap(); }

 private:
  ManifestWriter& manifest_;
  CopyRecords* records_;
};

// The manifest whose records an update run consults (EarlierCopies): the one of the run's own backup when
// earlier runs of the same opening wrote to it, else the most recently changed manifest of another backup of
// the target; empty when there is none. `manifest` is the run's own, before the run begins it.
std::string ManifestToConsult(FileSystem& fs, const std::string& target_path, const std::string& manifest);

// The target files that the manifest `path` records as holding their source's bytes (the lines "created"
// and "identical" that name their source), read a little ahead of the copies that ask, so that memory stays
// small whatever the number of files: an update run's copies ask about the same files in about the order
// they were recorded (the same rows, in the same order). A file asked for out of that order is answered no,
// and its copy compares the bytes. Each of the target's document folders is read on its own, as the steps
// copy them one after the other. A manifest that cannot be read answers no throughout.
//
// A record is trusted only together with the two files as they are now: identity, size, and the times of
// last change of content and of status of both must be as recorded. The manifest is read as a stream, as far
// as it reached when first opened, however large. Copies that overlap may ask from several threads, each a
// little out of the others' order: a record passed by is kept for a while. `fs` must outlive it.
class EarlierCopies final : public CopyRecords {
 public:
  EarlierCopies(FileSystem& fs, std::string manifest_path);
  ~EarlierCopies() override;
  bool RecordedSame(const Beneath& at, const FileStat& target, const FileStat& source) override;

 private:
  struct Cursor;
  Cursor* CursorFor(const std::string& folder);

  FileSystem& fs_;
  std::string path_;
  std::mutex mu_;                                                         // over cursors_
  std::vector<std::pair<std::string, std::unique_ptr<Cursor>>> cursors_;  // by document folder
};

}  // namespace cimport::run
