// The manifest reader and the undo, on a manifest that anyone who can write the target's folder could have
// written. The input is the bytes of "complain.mdb.001.manifest", beside a small SQLite target, its backup
// and a file of the forger's, in a folder of its own. What the reader takes must name only what an import
// makes (checked here by a rule of this file's own); the undo is then run on it, through a file system that
// holds every file the manifest says the runs left, as they left them, so that it goes as far as moving them.
// What must hold:
// - no call reaches outside the target's folder, and every file the undo moves is below a document folder or
//   a backup's kept folder there;
// - the backup, the manifest and the forger's file are never changed, and the target only by the undo
//   putting the backup's bytes back (its own copy of the target kept as the next backup);
// - an undo that puts the database back goes on to the end: what it refuses, it refuses before that;
// - a folder beside the target's gets nothing;
// - the records of copies an update consults (EarlierCopies) are the reader's, answered in their order.

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "db/sqlite/sqlite_database.h"
#include "run/manifest.h"
#include "run/undo.h"
#include "util/file_system.h"

namespace {

using namespace cimport;
namespace stdfs = std::filesystem;

constexpr char kTarget[] = "complain.mdb";

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "manifest_fuzz: %s\n", why.c_str());
  std::abort();
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Spill(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) Fail("cannot write " + path);
}

std::string NewFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string name = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/manifest-fuzz.XXXXXX";
  if (::mkdtemp(name.data()) == nullptr) Fail("cannot make a folder in " + name);
  return name + "/";
}

std::vector<std::string_view> Parts(std::string_view name) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t slash = name.find('/', start);
    parts.push_back(
        name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

// The target `base`'s name, ".NNN", then `suffix`.
bool IsBackupOf(std::string_view name, std::string_view suffix, std::string_view base = kTarget) {
  if (name.size() != base.size() + 4 + suffix.size() || name.substr(0, base.size()) != base ||
      name[base.size()] != '.' || name.substr(base.size() + 4) != suffix)
    return false;
  for (char c : name.substr(base.size() + 1, 3))
    if (c < '0' || c > '9') return false;
  return true;
}

// The rule, written apart from the reader's: below any number of the target `base`'s kept folders, a document
// folder, then at least one more plain component; no control character or backslash anywhere.
bool WhatAnImportMakes(std::string_view name, std::string_view base = kTarget) {
  for (char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == '\\') return false;
  const std::vector<std::string_view> parts = Parts(name);
  for (std::string_view part : parts)
    if (part.empty() || part == "." || part == "..") return false;
  std::size_t at = 0;
  while (at < parts.size() && IsBackupOf(parts[at], ".replaced", base)) ++at;
  if (at >= parts.size() || (parts[at] != "ScanDocs" && parts[at] != "Photos" && parts[at] != "Notes"))
    return false;
  return at + 1 < parts.size();
}

// Two small SQLite files: the backup's bytes and the target's, which differ.
struct Databases {
  std::string backup, target;
};

const Databases& Templates() {
  static const Databases made = [] {
    const std::string folder = NewFolder();
    Databases d;
    for (auto [name, rows] : {std::pair<const char*, int>{"backup", 1}, {"target", 2}}) {
      const std::string path = folder + name;
      auto db = db::sqlite::CreateSqliteFile(path);
      if (!db.ok()) Fail(db.status().message());
      if (!(*db)->Execute("CREATE TABLE complain (compref TEXT)").ok()) Fail("cannot make a table");
      for (int i = 0; i < rows; ++i)
        if (!(*db)->Execute("INSERT INTO complain VALUES ('F000000" + std::to_string(i) + "')").ok())
          Fail("cannot add a row");
      if (!(*db)->Close().ok()) Fail("cannot close " + path);
      (name == std::string("backup") ? d.backup : d.target) = Slurp(path);
    }
    stdfs::remove_all(folder);
    if (d.backup == d.target) Fail("the two databases are alike");
    return d;
  }();
  return made;
}

// The files the runs left, where they are now, as the manifest records them.
std::map<std::string, FileStat> FilesLeft(const run::Manifest& m) {
  std::map<std::string, FileStat> left;
  for (const run::ManifestOp& op : m.ops) {
    switch (op.kind) {
      case run::ManifestOp::Kind::kCreated:
        left[op.path] = op.stat;
        break;
      case run::ManifestOp::Kind::kMoved:
        left.erase(op.path);
        left[op.to] = op.stat;
        break;
      case run::ManifestOp::Kind::kRemoved:
        left.erase(op.path);
        break;
      case run::ManifestOp::Kind::kCreating:
        break;  // under way: the undo takes it as it finds it
      case run::ManifestOp::Kind::kIdentical:
        break;
    }
  }
  return left;
}

// The host's file system, confined to `folder`: a call that reaches anywhere else, or a move or change of
// anything an import does not make, stops the fuzzer. The files the runs left are shown as they left them,
// and the target as the last run left it, so that the undo goes on to move them.
class Confined final : public FileSystemWrapper {
 public:
  Confined(std::string folder, const run::Manifest& m)
      : FileSystemWrapper(*DefaultFileSystem()),
        folder_(std::move(folder)),
        left_(FilesLeft(m)),
        end_(m.end) {}

  bool IsOrdinaryFile(const std::string& path) override { return base().IsOrdinaryFile(Inside(path)); }
  bool IsFolder(const std::string& path) override { return base().IsFolder(Inside(path)); }
  bool FindOrdinaryFile(const std::string& pattern) override {
    return base().FindOrdinaryFile(Inside(pattern));
  }
  bool IsWritable(const std::string& path) override { return base().IsWritable(Inside(path)); }
  Status Identify(const std::string& path, FileId* id) override { return base().Identify(Inside(path), id); }
  Status StatFile(const std::string& path, FileStat* st) override {
    return base().StatFile(Inside(path), st);
  }
  Status ListFolder(const std::string& folder, std::vector<std::string>* names) override {
    if (folder != folder_) Fail("listed " + folder);
    return base().ListFolder(folder, names);
  }
  Status CopyFile(const std::string& from, const std::string& to) override {
    return base().CopyFile(Inside(from), Writable(to));
  }
  Status CreateFileLike(const std::string& from, const std::string& to, FileId* id) override {
    return base().CreateFileLike(Inside(from), Writable(to), id);
  }
  Status RemoveFile(const std::string& path) override { return base().RemoveFile(Writable(path)); }
  Status CopyBeneath(const Beneath&, const Beneath&, const Beneath&, const std::string& name,
                     PlacedFile*) override {
    Fail("an undo copied " + name);
  }
  Status UndoCopy(const PlacedFile& placed) override { Fail("an undo undid a copy to " + placed.path); }
  Status CreateFolders(const std::string& path) override { Fail("an undo made the folders " + path); }
  Status ReadPrefix(const std::string& path, std::size_t max_bytes, std::string* out) override {
    return base().ReadPrefix(Inside(path), max_bytes, out);
  }
  Status ReadFile(const std::string& path, std::size_t max_bytes, std::string* out) override {
    return base().ReadFile(Inside(path), max_bytes, out);
  }
  Result<std::unique_ptr<WritableFile>> NewWritableFile(const std::string& path) override {
    return base().NewWritableFile(Writable(path));
  }
  Status ProbeWritableFile(const std::string& path) override {
    return base().ProbeWritableFile(Inside(path));
  }
  Result<std::unique_ptr<WritableFile>> AppendableFile(const std::string& path) override {
    return base().AppendableFile(Writable(path));
  }
  Status WriteAt(const std::string& path, const FileId& expected, std::uint64_t offset,
                 std::string_view bytes) override {
    return base().WriteAt(Writable(path), expected, offset, bytes);
  }
  Status ReplaceFile(const std::string& from, const std::string& to) override {
    // The one change the target may see: the backup's copy put in its place.
    if (from != folder_ + kTarget + ".001.restoring" || to != folder_ + kTarget)
      Fail("replaced " + to + " with " + from);
    return base().ReplaceFile(from, to);
  }
  Status MoveBeneath(const Beneath& from, const Beneath& to) override {
    for (const Beneath* b : {&from, &to})
      if (b->folder != folder_ || !WhatAnImportMakes(b->below))
        Fail("moved " + from.Path() + " to " + to.Path());
    return base().MoveBeneath(from, to);
  }
  Status StatBeneath(const Beneath& at, FileStat* st) override {
    if (at.folder != folder_) Fail("looked at " + at.Path());
    CIMPORT_RETURN_IF_ERROR(base().StatBeneath(at, st));
    if (auto it = left_.find(at.below); it != left_.end() && st->exists && st->ordinary) {
      st->id = it->second.id;
      st->size = it->second.size;
      st->modified_ns = it->second.modified_ns;
    }
    return Status::OK();
  }
  Status Fingerprint(const std::string& path, FileFingerprint* fp) override {
    CIMPORT_RETURN_IF_ERROR(base().Fingerprint(Inside(path), fp));
    if (path == folder_ + kTarget && end_.has_value()) *fp = *end_;
    return Status::OK();
  }
  Result<std::unique_ptr<ScratchFolder>> NewScratchFolder() override {
    Fail("an undo asked for a scratch folder");
  }
  Result<std::unique_ptr<FileLock>> LockFile(const std::string& path) override { Fail("locked " + path); }
  Result<std::unique_ptr<FileLock>> LockFileItself(const std::string& path) override {
    if (path != folder_ + kTarget) Fail("locked " + path);
    return base().LockFileItself(path);
  }

 private:
  // `path`, which must name something directly in the target's folder.
  const std::string& Inside(const std::string& path) const {
    if (path.compare(0, folder_.size(), folder_) != 0 ||
        path.find('/', folder_.size()) != std::string::npos || path.size() == folder_.size())
      Fail("reached " + path);
    return path;
  }
  // `path`, which must be a file an undo may write: its own backup, that backup's manifest, or the copy of
  // the backup it puts in the target's place; never the backup it undoes to or that backup's manifest.
  const std::string& Writable(const std::string& path) const {
    const std::string name = Inside(path).substr(folder_.size());
    const bool own = (IsBackupOf(name, "") || IsBackupOf(name, ".manifest")) &&
                     name.compare(0, std::string(kTarget).size() + 4, std::string(kTarget) + ".001") != 0;
    if (!own && name != std::string(kTarget) + ".001.restoring") Fail("wrote " + path);
    return path;
  }

  std::string folder_;
  std::map<std::string, FileStat> left_;
  std::optional<FileFingerprint> end_;
};

class FixedClock final : public Clock {
 public:
  LocalDateTime Now() override { return {2026, 3, 7, 14, 5, 9}; }
};

class PlainFormat final : public context::DateTimeFormat {
 public:
  std::string General(const LocalDateTime& when) override {
    return std::to_string(when.day) + "/" + std::to_string(when.month) + "/" + std::to_string(when.year);
  }
};

// Every entry below `root`, with a file's bytes.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : stdfs::recursive_directory_iterator(root))
    out[e.path().string()] = e.is_regular_file() ? Slurp(e.path().string()) : "<folder>";
  return out;
}

void UndoOn(const std::string& manifest_bytes, const run::Manifest& m) {
  const Databases& d = Templates();
  const std::string root = NewFolder(), folder = root + "target/", outside = root + "outside/";
  stdfs::create_directories(folder);
  stdfs::create_directories(outside);
  Spill(outside + "secret", "outside");
  const std::string target = folder + kTarget, backup = target + ".001";
  Spill(target, d.target);
  Spill(backup, d.backup);
  Spill(run::ManifestFileName(backup), manifest_bytes);
  Spill(folder + "ghost", "the forger's");
  // The files the runs left; a name that is a folder of another's stays a folder.
  for (const auto& [name, st] : FilesLeft(m)) {
    std::error_code ec;
    stdfs::create_directories(stdfs::path(folder + name).parent_path(), ec);
    if (!ec && !stdfs::exists(folder + name, ec)) std::ofstream(folder + name, std::ios::binary) << name;
  }
  const auto outside_before = Snapshot(outside);
  FileId target_id;
  if (!DefaultFileSystem()->Identify(target, &target_id).ok()) Fail("no target");

  Confined fs(folder, m);
  FixedClock clock;
  PlainFormat format;
  run::UndoReport report;
  Status undone = run::UndoImport(fs, backup, {/*force=*/true}, db::ConnectOptions(), clock, format, &report);

  bool restored = false;
  for (const std::string& line : report.lines) restored |= line.rfind("Put the database back from ", 0) == 0;
  if (undone.ok() && !restored) Fail("an undo that did not put the database back ended well");
  if (restored) {
    // What can be refused is refused before anything changes: once the database is back, the files follow.
    if (!undone.ok()) Fail("the undo stopped part way: " + undone.message());
    if (Slurp(target) != d.backup) Fail("the target is not the backup put back");
    if (Slurp(report.kept_backup) != d.target) Fail("the target was not kept as it stood");
  } else {
    FileId now;
    if (!DefaultFileSystem()->Identify(target, &now).ok() || now != target_id || Slurp(target) != d.target)
      Fail("the target changed: " + undone.message());
  }
  if (Slurp(backup) != d.backup) Fail("the backup changed");
  if (Slurp(run::ManifestFileName(backup)) != manifest_bytes) Fail("the manifest changed");
  if (Slurp(folder + "ghost") != "the forger's") Fail("the forger's file changed");
  if (Snapshot(outside) != outside_before) Fail("the folder beside the target's changed");
  stdfs::remove_all(root);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Where each input is first read, removed when the fuzzer ends.
  static const struct Scratch {
    std::string path = NewFolder();
    ~Scratch() { stdfs::remove_all(path); }
  } scratch;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string path = scratch.path + kTarget + ".001.manifest";
  Spill(path, bytes);
  run::Manifest m;
  Status read = run::ReadManifest(*DefaultFileSystem(), path, &m);
  // Read as a stream, the same manifest is taken or refused alike, and hands over the same operations, the
  // files under way last: by their lines, those of the whole read.
  {
    run::Manifest head;
    std::vector<std::pair<int, run::ManifestOp>> handed;
    bool under_way = false;  // the files under way have begun
    auto take = [&](const run::ManifestOp& op, int line) {
      const bool creating = op.kind == run::ManifestOp::Kind::kCreating;
      if ((under_way && !creating) ||
          (under_way == creating && !handed.empty() && line <= handed.back().first))
        Fail("an operation was handed over out of its order");
      under_way = creating;
      handed.emplace_back(line, op);
    };
    Status streamed =
        run::ReadManifestStream(*DefaultFileSystem(), path, run::kMaxStreamedManifestBytes, &head, take);
    if (streamed.ok() != read.ok() || streamed.message() != read.message())
      Fail("the stream and the whole read differ: " + streamed.message() + " / " + read.message());
    if (head.target_name != m.target_name || head.runs.size() != m.runs.size() || head.end != m.end ||
        !head.ops.empty())
      Fail("the stream read the runs otherwise");
    if (read.ok()) {
      std::stable_sort(handed.begin(), handed.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      if (handed.size() != m.ops.size()) Fail("the stream handed over another number of operations");
      for (std::size_t i = 0; i < handed.size(); ++i) {
        const run::ManifestOp& a = handed[i].second;
        const run::ManifestOp& b = m.ops[i];
        if (a.kind != b.kind || a.path != b.path || a.to != b.to || !(a.stat == b.stat) ||
            !(a.source == b.source))
          Fail("the stream handed over another operation than " + b.path);
      }
    }
  }
  if (!read.ok()) {
    if (!m.target_name.empty() || !m.runs.empty() || !m.ops.empty() || m.end.has_value())
      Fail("a refused manifest left something read");
    return 0;
  }
  for (const run::ManifestOp& op : m.ops) {
    if (!WhatAnImportMakes(op.path, m.target_name)) Fail("the reader took the name " + op.path);
    if (op.kind == run::ManifestOp::Kind::kMoved && !WhatAnImportMakes(op.to, m.target_name))
      Fail("the reader took the name " + op.to);
  }
  // What an update consults: each record of a file together with its source, asked for in the manifest's
  // order, is found and answered as the reader read it.
  run::EarlierCopies records(*DefaultFileSystem(), path);
  for (const run::ManifestOp& op : m.ops) {
    if (op.kind != run::ManifestOp::Kind::kCreated && op.kind != run::ManifestOp::Kind::kIdentical) continue;
    if (!op.source.exists || op.path.find('/') == std::string::npos) continue;
    if (!records.RecordedSame({scratch.path, op.path}, op.stat, op.source))
      Fail("the record of " + op.path + " was not answered in its order");
  }
  // Another target's manifest is refused before anything is looked at; only this target's goes further.
  if (m.target_name == kTarget) UndoOn(bytes, m);
  return 0;
}
