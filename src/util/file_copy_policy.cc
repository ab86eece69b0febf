// How a file is copied into the target, looked at by a check, moved and undone: written once here over the
// held folders each platform's file system gives (FileSystem::HoldFolder), so that keep-and-replace, the
// numbered keeps, the same-bytes skip, the check's probe and the undo's moves are the same on every host.
#include <cstring>

#include "util/file_system.h"
#include "util/file_system_parts.h"

namespace cimport {
namespace {

using file_system_parts::Escaped;
using file_system_parts::HoldsControl;
using file_system_parts::IsHiddenName;
using file_system_parts::IsPlainComponent;
using file_system_parts::Join;
using file_system_parts::RefuseNul;
using file_system_parts::SplitName;

// Whether two files of the same size hold the same bytes, read from their starts.
bool SameBytes(FileToRead& a, FileToRead& b) {
  if (!a.Rewind().ok() || !b.Rewind().ok()) return false;
  std::string x(1 << 15, '\0'), y(1 << 15, '\0');
  for (;;) {
    std::size_t n = 0, m = 0;
    if (!a.Read(x.data(), x.size(), &n).ok()) return false;
    if (n > 0 && !b.Read(y.data(), n, &m).ok()) return false;
    if (m != n) return false;
    if (n == 0) return true;
    if (std::memcmp(x.data(), y.data(), n) != 0) return false;
  }
}

// The folder `at`, from `cache` when there is one.
std::shared_ptr<HeldFolder> Hold(FileSystem& fs, FolderCache* cache, const Beneath& at, bool create,
                                 EntryError* err) {
  if (cache != nullptr) return cache->Hold(fs, at, create, err);
  return fs.HoldFolder(at, create, err);
}

// The two ends of a copy, opened as CopyBeneath and ProbeBeneath need them.
struct Ends {
  std::string dir, leaf, to_path;
  std::shared_ptr<HeldFolder> src;  // the source's folder, held while the copy reads
  std::unique_ptr<FileToRead> in;   // the source file; null when there is nothing to copy
  std::shared_ptr<HeldFolder> dst;  // the target folder
};

// Opens the source file and the target folder of a copy of `name`, never through a link. A source that is
// absent, hidden or may not be read leaves `e->in` null (the reason in `placed->not_read`), and so does a
// name with a control character, which no copy makes (Windows allows none); a target folder that is missing
// or reached through a link is an error.
Status OpenEnds(FileSystem& fs, const Beneath& from, const Beneath& to, const Beneath& keep,
                const std::string& name, Ends* e, PlacedFile* placed) {
  CopyWitness* witness = placed->witness;
  FolderCache* folders = placed->folders;
  CopyRecords* records = placed->records;
  *placed = PlacedFile();
  placed->witness = witness;
  placed->folders = folders;
  placed->records = records;
  CIMPORT_RETURN_IF_ERROR(RefuseNul({from.folder, from.below, to.folder, to.below, keep.folder, keep.below}));
  if (HoldsControl(name)) {
    placed->source_path = from.folder + Escaped(Join(from.below, name));
    placed->not_read = "its name holds a control character";
    return Status::OK();
  }
  SplitName(name, &e->dir, &e->leaf);
  const std::string& leaf = e->leaf;
  const std::string from_below = Join(from.below, e->dir);
  const std::string to_below = Join(to.below, e->dir);
  placed->source_path = from.folder + Join(from_below, leaf);
  e->to_path = to.folder + Join(to_below, leaf);
  if (!IsPlainComponent(leaf)) return Status::OK();
  if (IsHiddenName(leaf)) return Status::OK();  // a hidden file counts as absent

  EntryError err;
  e->src = Hold(fs, folders, Beneath{from.folder, from_below}, /*create=*/false, &err);
  if (e->src == nullptr) {
    if (!err.absent) placed->not_read = err.why;
    return Status::OK();
  }
  std::unique_ptr<FileToRead> in = e->src->OpenToRead(leaf, &err);
  if (in == nullptr) {
    if (!err.absent) placed->not_read = "the file " + err.why;
    return Status::OK();
  }
  if (in->hidden()) return Status::OK();

  e->dst = Hold(fs, folders, Beneath{to.folder, to_below}, /*create=*/false, &err);
  if (e->dst == nullptr)
    return Status::IOError("cannot copy " + placed->source_path + " to " + e->to_path + ": " + err.why);
  placed->to_folder = Beneath{to.folder, to_below};
  placed->to_name = leaf;
  placed->source_stat = in->stat();
  e->in = std::move(in);
  return Status::OK();
}

// Whether the target file `old` holds what the source `in` holds: known from an earlier run's record of the
// same two files unchanged since, or found by reading both.
bool HoldsTheSource(FileToRead& in, FileToRead& old, const PlacedFile& placed) {
  if (old.stat().size != in.stat().size) return false;
  if (placed.records != nullptr) {
    const Beneath at{placed.to_folder.folder, Join(placed.to_folder.below, placed.to_name)};
    if (placed.records->RecordedSame(at, old.stat(), in.stat())) return true;
  }
  return SameBytes(in, old);
}

Status NoKeepFolder(const std::string& to_path) {
  return Status::IOError("cannot replace " + to_path + ": there is no folder to keep the old file in");
}

// Fills the new target `out` with what is left of `in`, gives it the permissions of `like` (and, with
// `owner`, its owner), and records it in `placed`; on failure removes it again.
Status Write(FileToRead& in, NewFile& out, const FileToRead& like, bool owner, const std::string& to_path,
             PlacedFile* placed) {
  Status s = out.CopyFrom(in);
  if (s.ok()) s = out.TakePermissionsOf(like, owner);
  FileStat written;
  if (s.ok()) s = out.Close(&written);
  if (!s.ok()) {
    out.Discard();
    return s;
  }
  placed->outcome = CopyOutcome::kCopied;
  placed->path = to_path;
  placed->written = out.id();
  placed->written_stat = written;
  return Status::OK();
}

}  // namespace

std::shared_ptr<HeldFolder> FolderCache::Hold(FileSystem& fs, const Beneath& at, bool create,
                                              EntryError* err) {
  for (auto it = held_.begin(); it != held_.end(); ++it) {
    if (it->fs != &fs || it->folder != at.folder || it->below != at.below) continue;
    Entry entry = std::move(*it);
    held_.erase(it);
    if (++entry.uses >= kUsesPerWalk) {
      // Walked to again, so that a folder swapped meanwhile is met.
      std::shared_ptr<HeldFolder> again = fs.HoldFolder(at, create, err);
      if (again == nullptr) return nullptr;
      entry.held = std::move(again);
      entry.uses = 0;
    }
    held_.push_back(std::move(entry));
    return held_.back().held;
  }
  std::shared_ptr<HeldFolder> held = fs.HoldFolder(at, create, err);
  if (held == nullptr) return nullptr;
  if (held_.size() >= capacity_) held_.erase(held_.begin());
  held_.push_back({&fs, at.folder, at.below, 0, held});
  return held;
}

Status FileSystem::ProbeBeneath(const Beneath& from, const Beneath& to, const Beneath& keep,
                                const std::string& name, PlacedFile* placed) {
  Ends e;
  CIMPORT_RETURN_IF_ERROR(OpenEnds(*this, from, to, keep, name, &e, placed));
  if (e.in == nullptr) return Status::OK();
  const std::string& to_path = e.to_path;
  EntryError err;
  auto may_add = [&]() -> Status {
    if (e.dst->MayAddFile(&err)) return Status::OK();
    return Status::IOError("cannot copy " + placed->source_path + " to " + to_path + ": " + err.why);
  };
  std::unique_ptr<FileToRead> old = e.dst->OpenToRead(e.leaf, &err);
  if (old == nullptr) {
    if (!err.absent) return Status::IOError("cannot replace " + to_path + ": it " + err.why);
    CIMPORT_RETURN_IF_ERROR(may_add());
    placed->outcome = CopyOutcome::kCopied;
    placed->path = to_path;
    return Status::OK();
  }
  if (HoldsTheSource(*e.in, *old, *placed)) {
    placed->outcome = CopyOutcome::kUnchanged;
    return Status::OK();
  }
  if (keep.folder.empty()) return NoKeepFolder(to_path);
  CIMPORT_RETURN_IF_ERROR(may_add());
  placed->outcome = CopyOutcome::kCopied;
  placed->path = to_path;
  placed->kept_folder = Beneath{keep.folder, Join(keep.below, e.dir)};
  placed->kept_name = e.leaf;  // or "name.~2~" and on, when that name is taken by then
  placed->kept_path = keep.folder + Join(placed->kept_folder.below, e.leaf);
  return Status::OK();
}

Status FileSystem::CopyBeneath(const Beneath& from, const Beneath& to, const Beneath& keep,
                               const std::string& name, PlacedFile* placed) {
  Ends e;
  CIMPORT_RETURN_IF_ERROR(OpenEnds(*this, from, to, keep, name, &e, placed));
  if (e.in == nullptr) return Status::OK();
  const std::string& leaf = e.leaf;
  const std::string& to_path = e.to_path;
  auto cannot_copy = [&](const std::string& why) {
    return Status::IOError("cannot copy " + placed->source_path + " to " + to_path + ": " + why);
  };

  // The witness hears of a file before it is created: what the name holds is looked at first, so that it
  // hears only of files the copy makes.
  CopyWitness* witness = placed->witness;
  const Beneath at{placed->to_folder.folder, Join(placed->to_folder.below, leaf)};
  EntryError err;
  std::unique_ptr<FileToRead> old = e.dst->OpenToRead(leaf, &err);
  if (old == nullptr) {
    if (!err.absent) return Status::IOError("cannot replace " + to_path + ": it " + err.why);
    if (witness != nullptr) CIMPORT_RETURN_IF_ERROR(witness->Creating(at));
    std::unique_ptr<NewFile> out = e.dst->CreateNew(leaf, *e.in, &err);
    if (out != nullptr) return Write(*e.in, *out, *e.in, /*owner=*/false, to_path, placed);
    if (!err.taken) return cannot_copy(err.why);
    // Another program made the name meanwhile: its file is one that was there.
    old = e.dst->OpenToRead(leaf, &err);
    if (old == nullptr) return Status::IOError("cannot replace " + to_path + ": it " + err.why);
  }

  // A file of that name is there: left alone when it already holds these bytes, else kept and replaced.
  if (HoldsTheSource(*e.in, *old, *placed)) {
    placed->outcome = CopyOutcome::kUnchanged;
    placed->written_stat = old->stat();
    return Status::OK();
  }
  old->Close();
  CIMPORT_RETURN_IF_ERROR(e.in->Rewind());
  if (keep.folder.empty()) return NoKeepFolder(to_path);

  const std::string keep_below = Join(keep.below, e.dir);
  std::shared_ptr<HeldFolder> kept =
      Hold(*this, placed->folders, Beneath{keep.folder, keep_below}, /*create=*/true, &err);
  if (kept == nullptr) return Status::IOError("cannot keep " + to_path + " before replacing it: " + err.why);
  std::string kept_name = leaf;
  for (int n = 2;; ++n) {
    if (e.dst->MoveNoReplace(leaf, *kept, kept_name, &err)) break;
    if (!err.taken || n > 10000) {
      return Status::IOError("cannot keep " + to_path + " as " + keep.folder + Join(keep_below, kept_name) +
                             ": " + err.why);
    }
    kept_name = leaf + ".~" + std::to_string(n) + "~";
  }
  placed->kept_folder = Beneath{keep.folder, keep_below};
  placed->kept_name = kept_name;
  placed->kept_path = keep.folder + Join(keep_below, kept_name);
  placed->kept_stat = old->stat();  // a move changes neither the file nor its times

  Status s;
  if (witness != nullptr) {
    s = witness->MovedAside(at, Beneath{keep.folder, Join(keep_below, kept_name)}, placed->kept_stat);
    if (s.ok()) s = witness->Creating(at);
  }
  if (s.ok()) {
    std::unique_ptr<NewFile> out = e.dst->CreateNew(leaf, *old, &err);
    s = out != nullptr ? Write(*e.in, *out, *old, /*owner=*/true, to_path, placed) : cannot_copy(err.why);
  }
  if (!s.ok()) {
    // The old file goes back where it was; if its name was taken meanwhile it stays kept.
    if (kept->MoveNoReplace(kept_name, *e.dst, leaf, &err)) {
      placed->kept_path.clear();
      placed->kept_name.clear();
    }
  }
  return s;
}

Status FileSystem::UndoCopy(const PlacedFile& placed) {
  if (placed.outcome != CopyOutcome::kCopied) return Status::OK();
  CIMPORT_RETURN_IF_ERROR(RefuseNul({placed.to_folder.folder, placed.to_folder.below, placed.to_name,
                                     placed.kept_folder.folder, placed.kept_folder.below, placed.kept_name}));
  EntryError err;
  std::unique_ptr<HeldFolder> dst = HoldFolder(placed.to_folder, /*create=*/false, &err);
  if (dst == nullptr) return Status::IOError("cannot undo the copy to " + placed.path + ": " + err.why);
  FileStat st;
  std::string kind;
  if (dst->Stat(placed.to_name, &st, &kind, &err) && st.exists && st.id == placed.written) {
    if (!dst->Remove(placed.to_name, &err))
      return Status::IOError("cannot remove " + placed.path + ": " + err.why);
  }
  if (placed.kept_name.empty()) return Status::OK();
  std::unique_ptr<HeldFolder> kept = HoldFolder(placed.kept_folder, /*create=*/false, &err);
  if (kept == nullptr || !kept->MoveNoReplace(placed.kept_name, *dst, placed.to_name, &err))
    return Status::IOError("cannot put " + placed.kept_path + " back as " + placed.path + ": " + err.why);
  return Status::OK();
}

Status FileSystem::MoveBeneath(const Beneath& from, const Beneath& to) {
  CIMPORT_RETURN_IF_ERROR(RefuseNul({from.folder, from.below, to.folder, to.below}));
  std::string from_dir, from_leaf, to_dir, to_leaf;
  SplitName(from.below, &from_dir, &from_leaf);
  SplitName(to.below, &to_dir, &to_leaf);
  auto cannot = [&](const std::string& why) {
    return Status::IOError("cannot move " + from.Path() + " to " + to.Path() + ": " + why);
  };
  if (!IsPlainComponent(from_leaf) || !IsPlainComponent(to_leaf)) return cannot("not a file name");
  EntryError err;
  std::unique_ptr<HeldFolder> src = HoldFolder(Beneath{from.folder, from_dir}, /*create=*/false, &err);
  if (src == nullptr) return cannot(err.why);
  FileStat st;
  std::string kind;
  if (!src->Stat(from_leaf, &st, &kind, &err)) return cannot("it cannot be opened (" + err.why + ")");
  if (!st.exists) return cannot("it does not exist");
  if (!st.ordinary) return cannot("it " + kind);
  std::unique_ptr<HeldFolder> dst = HoldFolder(Beneath{to.folder, to_dir}, /*create=*/true, &err);
  if (dst == nullptr) return cannot(err.why);
  if (!src->MoveNoReplace(from_leaf, *dst, to_leaf, &err))
    return cannot(err.taken ? std::string("a file of that name exists") : err.why);
  return Status::OK();
}

Status FileSystem::StatBeneath(const Beneath& at, FileStat* out) {
  *out = FileStat();
  CIMPORT_RETURN_IF_ERROR(RefuseNul({at.folder, at.below}));
  std::string dir, leaf;
  SplitName(at.below, &dir, &leaf);
  if (!IsPlainComponent(leaf)) return Status::InvalidArgument("not a file name: " + at.Path());
  EntryError err;
  std::unique_ptr<HeldFolder> folder = HoldFolder(Beneath{at.folder, dir}, /*create=*/false, &err);
  if (folder == nullptr) {
    if (err.absent) return Status::OK();
    return Status::IOError("cannot look at " + at.Path() + ": " + err.why);
  }
  std::string kind;
  if (!folder->Stat(leaf, out, &kind, &err)) {
    *out = FileStat();
    return Status::IOError("cannot look at " + at.Path() + ": " + err.why);
  }
  return Status::OK();
}

}  // namespace cimport
