#include "run/undo.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string_view>

#include "db/engine.h"
#include "run/file_names.h"
#include "run/opening.h"
#include "util/path.h"

namespace cimport::run {
namespace {

std::string FolderOrHere(const std::string& path) {
  std::string folder = FolderOf(path);
  return folder.empty() ? std::string("./") : folder;
}

// A file the runs left below the target's folder, and what an undo does with it.
struct LeftFile {
  bool created = false;  // the runs made it; else it is a target file they moved from `origin`
  std::string origin;
  FileStat stat;         // as the runs left it
  bool vacated = false;  // as the runs left it, and the undo moves it
};

// The files the runs left, by where they are now: `files` as the manifest's operations before `op` left
// them, then `op`, in the manifest's order. A file a killed run had under way is taken as it is found below
// `folder`: absent, or not an ordinary file (not what a copy makes), it was never made and is left out.
void FileLeftBy(FileSystem& fs, const std::string& folder, const ManifestOp& op,
                std::map<std::string, LeftFile>* files) {
  switch (op.kind) {
    case ManifestOp::Kind::kCreated:
      (*files)[op.path] = {true, "", op.stat};
      break;
    case ManifestOp::Kind::kMoved: {
      auto it = files->find(op.path);
      LeftFile moved = it != files->end() ? it->second : LeftFile{false, op.path, {}};
      if (it != files->end()) files->erase(it);
      moved.stat = op.stat;
      // A file moved back to where it came from is home again: nothing to undo.
      if (!moved.created && moved.origin == op.to)
        files->erase(op.to);
      else
        (*files)[op.to] = std::move(moved);
      break;
    }
    case ManifestOp::Kind::kRemoved:
      files->erase(op.path);
      break;
    case ManifestOp::Kind::kCreating: {
      // Made by the run, if it is there: the name was free, and the undo holds the target's lock. What it
      // takes away is kept below the undo's backup, so a name reused meanwhile loses nothing. A look that
      // fails leaves the file in, for the undo's own look to refuse.
      FileStat st;
      Status looked = fs.StatBeneath({folder, op.path}, &st);
      if (!looked.ok() || st.ordinary) (*files)[op.path] = {true, "", st};
      break;
    }
    case ManifestOp::Kind::kIdentical:
      break;
  }
}

bool SameFile(const FileStat& now, const FileStat& left) {
  return now.exists && now.ordinary && now.id == left.id && now.size == left.size &&
         now.modified_ns == left.modified_ns;
}

// Whether two fingerprints are of the same bytes, whichever file holds them: the target put back from a copy
// is another file with the same content.
bool SameContent(const FileFingerprint& a, const FileFingerprint& b) {
  return a.size == b.size && a.sha256 == b.sha256;
}

// A move of a file the runs left, named by the undo's map of them (which outlives it), so that a move holds
// no name of its own.
struct Move {
  const std::string* from;
  // Where it goes back to; null for a file the runs created, moved below the undo's own backup's kept folder.
  const std::string* to;
  const FileStat* stat;  // the file, as the runs left it
};

// Which of the files the runs created and left (those of `left`) the manifests of the other databases beside
// the target ("other.mdb.001.manifest") name, as the host tells names apart, each with the manifest that
// names it: files whose rows those databases may hold, having made them or found them identical. Only those
// are kept of what the manifests name, and of a manifest only once it was read whole, as it is refused whole.
std::map<std::string, std::string> NamedByOtherTargets(FileSystem& fs, const std::string& target,
                                                       const std::map<std::string, LeftFile>& left,
                                                       std::uint64_t max_manifest_bytes) {
  std::map<std::string, std::string> named;
  std::vector<std::string> names;
  if (!fs.ListFolder(FolderOf(target), &names).ok()) return named;
  const std::string suffix = ".manifest";
  std::set<std::string> created;  // made when another database's manifest is first found
  bool listed = false;
  for (const std::string& name : names) {
    const std::string backup =
        name.size() > suffix.size() && SameEntryName(name.substr(name.size() - suffix.size()), suffix)
            ? name.substr(0, name.size() - suffix.size())
            : std::string();
    const std::string other = TargetOfBackup(backup);
    if (other.empty() || SameEntryName(other, BaseName(target))) continue;
    if (!listed) {
      for (const auto& [path, file] : left)
        if (file.created) created.insert(EntryNameKey(path));
      listed = true;
    }
    if (created.empty()) break;
    Manifest head;
    std::vector<const std::string*> found;  // of `created`
    Status read = ReadManifestStream(fs, FolderOf(target) + name, max_manifest_bytes, &head,
                                     [&](const ManifestOp& op, int) {
                                       for (const std::string* path : {&op.path, &op.to}) {
                                         if (path->empty()) continue;
                                         auto it = created.find(EntryNameKey(*path));
                                         if (it != created.end()) found.push_back(&*it);
                                       }
                                     });
    if (!read.ok()) continue;
    for (const std::string* key : found) named.emplace(*key, FolderOf(target) + name);
  }
  return named;
}

// Whether the target `now` is a later backup of the target as `left`, put back whole by an undo of it: a
// backup holds the rows but not always the bytes of what it copied (a write-ahead-log database is backed up
// as one that needs no log), so an undo of the import before it takes that backup for what that import left.
// Only what the manifests say of the runs and the target is kept, none of their operations.
bool RestoredAsLeft(FileSystem& fs, const std::vector<BackupInfo>& backups, const FileFingerprint& now,
                    const FileFingerprint& left, std::uint64_t max_manifest_bytes) {
  std::vector<std::pair<std::string, Manifest>> manifests;
  for (const BackupInfo& b : backups) {
    Manifest read;
    if (b.manifest_readable &&
        ReadManifestStream(fs, ManifestFileName(b.path), max_manifest_bytes, &read).ok())
      manifests.emplace_back(BaseName(b.path), std::move(read));
  }
  for (const auto& candidate : manifests) {
    const std::string& backup = candidate.first;  // named, not bound: a lambda below takes it
    const Manifest& made = candidate.second;
    if (!made.backup.has_value() || !made.target_at_begin.has_value() || !SameContent(*made.backup, now) ||
        !SameContent(*made.target_at_begin, left))
      continue;
    // Its undo ended with the target as it is now: every file of that backup's runs went back too.
    for (const auto& entry : manifests) {
      const Manifest& undo = entry.second;
      if (!undo.runs.empty() && undo.end.has_value() && SameContent(*undo.end, now) &&
          std::all_of(undo.runs.begin(), undo.runs.end(),
                      [&](const ManifestRun& r) { return r.from == "undo of " + backup; }))
        return true;
    }
  }
  return false;
}

}  // namespace

Status UndoImport(FileSystem& fs, const std::string& backupFile, const UndoOptions& options,
                  const db::ConnectOptions& connect, Clock& clock, context::DateTimeFormat& format,
                  UndoReport* report) {
  *report = UndoReport();
  const std::string target = TargetOfBackup(backupFile);
  if (target.empty())
    return Status::InvalidArgument(
        "Cannot undo: " + backupFile +
        " is not the name of a backup (the target's name and three digits, TGT.001)");
  // The backup and its manifest are this program's own files beside the target: a link planted at either
  // name is not followed.
  auto own_file = [&](const std::string& path, bool* ordinary) -> Status {
    FileStat st;
    CIMPORT_RETURN_IF_ERROR(fs.StatBeneath({FolderOrHere(path), BaseName(path)}, &st));
    if (st.exists && !st.ordinary)
      return Status::InvalidArgument(
          "Cannot undo: " + path +
          " is not an ordinary file (a link, a folder or a special file). Nothing was "
          "changed.");
    *ordinary = st.ordinary;
    return Status::OK();
  };
  bool backup_there = false, manifest_there = false;
  CIMPORT_RETURN_IF_ERROR(own_file(backupFile, &backup_there));
  if (!backup_there)
    return Status::InvalidArgument("Cannot undo: the backup " + backupFile + " does not exist");
  const std::string manifest_path = ManifestFileName(backupFile);
  CIMPORT_RETURN_IF_ERROR(own_file(manifest_path, &manifest_there));
  if (!manifest_there) {
    return Status::InvalidArgument("Cannot undo to " + backupFile + ": it has no manifest " + manifest_path +
                                   " (no import followed that backup, or it was made by a program that kept "
                                   "none); the backup alone can still be copied back by hand");
  }
  auto refuse = [&](const std::string& why) {
    return Status::InvalidArgument("Cannot undo to " + backupFile + ": " + why + ". Nothing was changed.");
  };

  Result<std::unique_ptr<FileLock>> lock = fs.LockFileItself(target);
  if (!lock.ok()) return refuse(lock.status().message());

  // Read as a stream, keeping what it says of the runs and, of its operations, only the files the runs left
  // (a large account's import has millions of lines). Whole or not at all: a bad line, the last one too,
  // refuses the undo here, before anything is moved, since nothing below acts on the files before the whole
  // was read. A manifest of another target hands over nothing to keep.
  const std::string folder = FolderOrHere(target);
  Manifest m;  // without its operations
  std::map<std::string, LeftFile> left;
  if (Status read = ReadManifestStream(fs, manifest_path, options.max_manifest_bytes, &m,
                                       [&](const ManifestOp& op, int) {
                                         if (m.target_name == BaseName(target))
                                           FileLeftBy(fs, folder, op, &left);
                                       });
      !read.ok())
    return refuse(read.message());
  if (m.target_name != BaseName(target))
    return refuse("its manifest is of the target " + m.target_name + ", not of " + BaseName(target));
  if (m.runs.empty()) return refuse("its manifest records no run");

  // What a program that died left half written is rolled back first, as any opening does, so that the file
  // stands alone; a write-ahead log left beside it would be applied to the file put back.
  // What the target is, read once: it opens the file and backs it up.
  Result<db::OpenableFile> examined = db::ExamineFile(fs, target, connect);
  if (!examined.ok()) return refuse(examined.status().message());
  {
    Result<std::unique_ptr<db::Database>> db = db::OpenDatabase(*examined, false, false, connect);
    if (!db.ok()) return refuse(db.status().message());
    Status settled = (*db)->Settle();
    Status closed = (*db)->Close();
    if (!settled.ok()) return refuse(settled.message());
    if (!closed.ok()) return refuse(closed.message());
    // Settled and closed, the target keeps no log of its own: one still there is another program's. A journal
    // is another program's only when the engine would not ignore it (a program killed before its change
    // reached the file leaves one zeroed).
    if (fs.IsOrdinaryFile(target + "-wal"))
      return refuse("the target's " + target + "-wal is in use by another program");
    Result<db::JournalState> journal = db::JournalOf(*examined);
    if (!journal.ok()) return refuse(journal.status().message());
    if (*journal != db::JournalState::kNone)
      return refuse("the target's " + target + "-journal is in use by another program");
  }

  FileFingerprint now;
  if (Status s = fs.Fingerprint(target, &now); !s.ok()) return refuse(s.message());
  if (!m.end.has_value() && !options.force) {
    return refuse(
        "its manifest records no ending of the last run (the run was killed, or could not record "
        "it), so the target cannot be shown unchanged since; --force undoes all the same");
  }
  // The backup goes back only as it was made. A manifest of an earlier version recorded nothing of it.
  FileFingerprint backup_now;
  if (Status s = fs.Fingerprint(backupFile, &backup_now); !s.ok()) return refuse(s.message());
  if (m.backup.has_value() && !SameContent(backup_now, *m.backup)) {
    return refuse(
        "the backup " + backupFile +
        " is not as it was made (it differs from what its manifest recorded when the run began); it "
        "is not put back");
  }
  if (!m.backup.has_value()) {
    report->lines.push_back("The backup " + backupFile +
                            " is not verified: its manifest, written by an earlier version of the program, "
                            "records no digest of it");
  }
  const FileFingerprint restored = m.backup.value_or(backup_now);

  // The backups kept by earlier undos of this backup: their kept folders may hold what those took away.
  std::vector<std::string> undos;
  std::string undone_by;
  FileFingerprint undo_left;
  std::vector<BackupInfo> backups;
  if (!ListBackups(fs, target, format, &backups, options.max_manifest_bytes).ok()) backups.clear();
  for (const BackupInfo& b : backups) {
    Manifest undo;
    if (b.runs.empty() || SameEntryName(BaseName(b.path), BaseName(backupFile)) ||
        !std::all_of(b.runs.begin(), b.runs.end(),
                     [&](const ManifestRun& r) { return r.from == "undo of " + BaseName(backupFile); }) ||
        !ReadManifestStream(fs, ManifestFileName(b.path), options.max_manifest_bytes, &undo).ok())
      continue;
    undos.push_back(b.path);
    undone_by = b.path;
    undo_left = undo.end.value_or(FileFingerprint());
  }
  // The target as the runs left it, or already put back by an earlier undo of this backup that stopped.
  const bool as_left = !m.end.has_value() || SameContent(now, *m.end) ||
                       RestoredAsLeft(fs, backups, now, *m.end, options.max_manifest_bytes);
  const bool put_back = !undos.empty() && SameContent(now, restored);
  if (!as_left && !put_back) {
    if (!undone_by.empty()) {
      return refuse(SameContent(now, undo_left)
                        ? "it was already undone, by the undo that kept the target as " + undone_by +
                              " (complaint-import --undo " + undone_by + " puts that undo back)"
                        : "it was already undone, by the undo that kept the target as " + undone_by +
                              ", and the target was changed after that undo");
    }
    std::string what = now.size != m.end->size ? "its size differs" : "its content differs";
    return refuse("the target " + target + " was changed after the last run by something else (" + what +
                  "); an undo would lose those changes");
  }

  // Every file goes back only if it is exactly as the runs left it, and its old place is free by then. One
  // an earlier undo of this backup moved already is where that undo put it. A file the runs created that
  // another database's runs found identical and relied on stays, and so does the file it replaced.
  const std::map<std::string, std::string> relied =
      NamedByOtherTargets(fs, target, left, options.max_manifest_bytes);
  std::vector<Move> moves;
  std::set<std::string> stays;
  std::set<std::string> present;  // where the files are, by the host's rule for names
  bool moved_before = false;
  for (auto& [path, file] : left) {
    FileStat st;
    if (Status s = fs.StatBeneath({folder, path}, &st); !s.ok()) return refuse(s.message());
    if (SameFile(st, file.stat)) {
      if (file.created && relied.count(EntryNameKey(path))) {
        stays.insert(path);
        present.insert(EntryNameKey(path));
        report->lines.push_back("Left " + folder + path +
                                " in place: another database's import relied on it (" +
                                relied.at(EntryNameKey(path)) + " names it)");
        continue;
      }
      file.vacated = true;
      present.insert(EntryNameKey(path));
      continue;
    }
    std::vector<std::string> done_at;
    if (!file.created) {
      done_at.push_back(file.origin);
    } else {
      for (const std::string& u : undos) done_at.push_back(BaseName(u) + ".replaced/" + path);
    }
    bool done = false;
    for (const std::string& at : done_at) {
      FileStat there;
      if (Status s = fs.StatBeneath({folder, at}, &there); !s.ok()) return refuse(s.message());
      if (SameFile(there, file.stat)) {
        done = true;
        present.insert(EntryNameKey(at));
        break;
      }
    }
    if (!done) {
      return refuse("the file " + folder + path + (st.exists ? " was changed" : " was removed") +
                    " after the run left it; an undo would lose that");
    }
    // A kept file back in its place already needs no more; one taken away is a sign of an undo begun.
    if (file.created) moved_before = true;
  }
  std::vector<Move> back;
  for (const auto& [path, file] : left) {
    if (!file.vacated) continue;
    if (file.created) {
      moves.push_back({&path, nullptr, &file.stat});
      continue;
    }
    if (stays.count(file.origin)) {
      report->lines.push_back("Left " + folder + path + " where it is kept: the file in its place stays");
      continue;
    }
    if (auto in_place = left.find(file.origin); in_place == left.end() || !in_place->second.vacated) {
      FileStat st;
      if (Status s = fs.StatBeneath({folder, file.origin}, &st); !s.ok()) return refuse(s.message());
      if (st.exists)
        return refuse("the file " + folder + file.origin + " has appeared where " + folder + path +
                      " is to go back");
    }
    back.push_back({&path, &file.origin, &file.stat});
  }
  // Files go back once their places are free: after what the runs created is taken away and after a file
  // standing in a place has itself gone back.
  std::set<std::string_view> occupied;
  for (const Move& mv : back) occupied.insert(*mv.from);
  while (!back.empty()) {
    auto ready =
        std::find_if(back.begin(), back.end(), [&](const Move& mv) { return !occupied.count(*mv.to); });
    if (ready == back.end()) return refuse("the files to put back stand in each other's places");
    occupied.erase(*ready->from);
    moves.push_back(*ready);
    back.erase(ready);
  }
  // An earlier undo of this backup that stopped part way: finished with --force, from where it stopped.
  if (put_back || moved_before) {
    if (put_back && moves.empty()) {
      // What a killed undo left unrecorded is all there is left to do: nothing.
      if (options.force) {
        report->lines.push_back("The undo that kept the target as " + undone_by + " had put it all back.");
        report->lines.push_back("The target is as it was when " + backupFile + " was made.");
        return Status::OK();
      }
      return refuse("it was already undone, by the undo that kept the target as " + undone_by +
                    " (complaint-import --undo " + undone_by + " puts that undo back)");
    }
    if (!options.force) {
      return refuse("an undo of it stopped part way (it kept the target as " + undone_by +
                    "); complaint-import --undo " + backupFile +
                    " --force finishes it, and complaint-import "
                    "--undo " +
                    undone_by + " puts back what it did");
    }
  }
  // The undo copies the backup to a name of its own first; a file already there is not the undo's to remove,
  // unless it holds the backup's bytes whole: the copy of an undo killed before it could put it in place,
  // which this undo takes as its own copy (the backup itself stays, so nothing is lost).
  const std::string restoring = backupFile + ".restoring";
  bool copy_made = false;
  if (!put_back) {
    FileStat st;
    if (Status s = fs.StatBeneath({folder, BaseName(restoring)}, &st); !s.ok()) return refuse(s.message());
    FileFingerprint there;
    copy_made = st.exists && st.ordinary && st.size == restored.size &&
                fs.Fingerprint(restoring, &there).ok() && SameContent(there, restored);
    if (st.exists && !copy_made)
      return refuse("the file " + restoring +
                    " is in the way of the copy the undo makes of the backup (an undo that was killed may "
                    "have left it); move it away and undo again");
  }
  // What the runs created goes below the kept folder of the backup the undo is about to make.
  std::string planned;
  if (Status s = BackUpDatabase(fs, target, examined->format, /*name_only=*/true, &planned); !s.ok())
    return refuse(s.message());
  std::string aside = BaseName(planned) + ".replaced/";
  auto to_of = [&](const Move& mv) { return mv.to != nullptr ? *mv.to : aside + *mv.from; };
  // The moves played through on the names first, as the host tells names apart: every file is still where
  // the moves before left it and every place is free when a file goes there. A manifest no run wrote (two
  // files sent back to one place, or to where a file is taken away to; on Windows one file under two names)
  // is refused here, not found out part way.
  for (const Move& mv : moves) {
    if (present.erase(EntryNameKey(*mv.from)) == 0)
      return refuse("its manifest names the file " + folder + *mv.from + " twice");
    if (!present.insert(EntryNameKey(to_of(mv))).second)
      return refuse("both " + folder + *mv.from + " and another file would go to " + folder + to_of(mv));
  }
  auto stop_asked = [&] { return options.stop_requested && options.stop_requested(); };
  if (stop_asked()) return Status::Stopped("The undo was stopped before it began. Nothing was changed.");

  // From here on the target changes; first it is kept as it stands, with a manifest of what follows.
  std::string kept;
  if (Status s = BackUpDatabase(fs, target, examined->format, false, &kept); !s.ok()) return s;
  report->kept_backup = kept;
  report->lines.push_back("Kept the target as it stood as " + kept);
  ManifestWriter undo_manifest(fs, kept, target, folder);
  bool changed = put_back;  // the target is no longer as the runs left it
  auto stopped = [&](const Status& why) {
    // The manifest closes with the target as the undo left it, so that undoing this undo is not refused as
    // an unfinished run.
    if (!changed) {
      (void)undo_manifest.End();  // best effort: the target is as it stood when it was kept
      return why.WithMessage(why.message() +
                             ". The undo stopped before it changed the target, which is as it "
                             "was (and kept as " +
                             kept + "): complaint-import --undo " + backupFile + " undoes it.");
    }
    const std::string finish = " complaint-import --undo " + backupFile + " --force finishes the undo; ";
    if (Status ended = undo_manifest.End(); !ended.ok()) {
      return why.WithMessage(why.message() + ". The undo stopped part way:" + finish +
                             "what it did is recorded beside " + kept +
                             ", but that record could not be closed (" + ended.message() +
                             "): complaint-import --undo " + kept + " --force puts it back.");
    }
    return why.WithMessage(why.message() + ". The undo stopped part way:" + finish +
                           "what it did is recorded beside " + kept + ", and complaint-import --undo " +
                           kept + " puts it back.");
  };
  auto stop_here = [&]() -> Status {
    return stop_asked() ? stopped(Status::Stopped("The undo was stopped by the operator")) : Status::OK();
  };
  if (Status s =
          undo_manifest.Begin({format.General(clock.Now()), "undo of " + BaseName(backupFile), "", ""});
      !s.ok())
    return stopped(s);
  if (Status s = stop_here(); !s.ok()) return s;

  if (put_back) {
    report->lines.push_back("The database was put back from " + backupFile + " already");
  } else {
    if (!copy_made) {
      if (Status s = db::BackupDatabaseFile(fs, backupFile, restoring); !s.ok()) return stopped(s);
    }
    // The copy is the backup as it was made, or nothing goes back.
    FileFingerprint copy;
    Status checked = fs.Fingerprint(restoring, &copy);
    if (checked.ok() && !SameContent(copy, restored))
      checked = Status::InvalidArgument("the backup " + backupFile + " changed while it was copied");
    if (checked.ok()) checked = fs.ReplaceFile(restoring, target);
    if (!checked.ok()) {
      (void)fs.RemoveFile(restoring);
      return stopped(checked);
    }
    changed = true;
    report->lines.push_back("Put the database back from " + backupFile);
  }

  // Made meanwhile under another number (something took the planned one since), it keeps what goes below it.
  if (kept != planned) aside = BaseName(kept) + ".replaced/";
  for (const Move& mv : moves) {
    if (Status s = stop_here(); !s.ok()) return s;
    const Beneath from{folder, *mv.from};
    const Beneath to{folder, to_of(mv)};
    // Recorded first: a move the record missed could not be put back by an undo of this undo. One recorded
    // and not made is found where it was.
    if (Status s = undo_manifest.Moved(from, to, *mv.stat); !s.ok()) return stopped(s);
    if (Status s = fs.MoveBeneath(from, to); !s.ok()) return stopped(s);
    report->lines.push_back(mv.to == nullptr ? "Took away " + from.Path() + " (kept as " + to.Path() + ")"
                                             : "Put back " + to.Path());
  }
  if (Status s = undo_manifest.End(); !s.ok()) return stopped(s);
  report->lines.push_back(stays.empty() ? "The target is as it was when " + backupFile + " was made."
                                        : "The target is as it was when " + backupFile +
                                              " was made, but for the files left in place above.");
  return Status::OK();
}

Status ListBackups(FileSystem& fs, const std::string& targetDBFileName, context::DateTimeFormat& format,
                   std::vector<BackupInfo>* backups, std::uint64_t max_manifest_bytes) {
  backups->clear();
  const std::string folder = FolderOrHere(targetDBFileName);
  std::vector<std::string> names;
  CIMPORT_RETURN_IF_ERROR(fs.ListFolder(FolderOf(targetDBFileName), &names));
  const std::string base = BaseName(targetDBFileName);
  std::vector<std::string> found;
  for (const std::string& name : names)
    if (name.size() == base.size() + 4 && name.compare(0, base.size(), base) == 0 &&
        TargetOfBackup(name) == base)
      found.push_back(name);
  // ".000" is the thousandth.
  std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
    auto number = [](const std::string& n) {
      int v = std::stoi(n.substr(n.size() - 3));
      return v == 0 ? 1000 : v;
    };
    return number(a) < number(b);
  });
  for (const std::string& name : found) {
    FileStat st;
    CIMPORT_RETURN_IF_ERROR(fs.StatBeneath({folder, name}, &st));
    if (!st.ordinary) continue;
    BackupInfo info;
    info.path = FolderOf(targetDBFileName) + name;
    info.made = format.General(LocalTimeAt(st.modified_ns / 1000000000));
    const std::string manifest = ManifestFileName(info.path);
    info.has_manifest = fs.IsOrdinaryFile(manifest);
    if (info.has_manifest) {
      Manifest m;  // its runs: the operations are not kept
      if (ReadManifestStream(fs, manifest, max_manifest_bytes, &m).ok()) {
        info.manifest_readable = true;
        info.finished = m.end.has_value();
        info.runs = m.runs;
      }
    }
    backups->push_back(std::move(info));
  }
  return Status::OK();
}

}  // namespace cimport::run
