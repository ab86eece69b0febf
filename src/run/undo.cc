#include "run/undo.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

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
  FileStat stat;  // as the runs left it
};

// The files the runs left, by where they are now, from the manifest's operations in order.
std::map<std::string, LeftFile> FilesLeft(const Manifest& m) {
  std::map<std::string, LeftFile> files;
  for (const ManifestOp& op : m.ops) {
    switch (op.kind) {
      case ManifestOp::Kind::kCreated:
        files[op.path] = {true, "", op.stat};
        break;
      case ManifestOp::Kind::kMoved: {
        auto it = files.find(op.path);
        LeftFile moved = it != files.end() ? it->second : LeftFile{false, op.path, {}};
        if (it != files.end()) files.erase(it);
        moved.stat = op.stat;
        // A file moved back to where it came from is home again: nothing to undo.
        if (!moved.created && moved.origin == op.to)
          files.erase(op.to);
        else
          files[op.to] = moved;
        break;
      }
      case ManifestOp::Kind::kRemoved:
        files.erase(op.path);
        break;
    }
  }
  return files;
}

bool SameFile(const FileStat& now, const FileStat& left) {
  return now.exists && now.ordinary && now.id == left.id && now.size == left.size &&
         now.modified_ns == left.modified_ns;
}

struct Move {
  std::string from, to;
  bool taken_away;  // a file the runs created, moved below the undo's own backup
};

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

  Result<std::unique_ptr<FileLock>> lock = fs.LockFile(DatabaseLockFile(target));
  if (!lock.ok()) return refuse(lock.status().message());

  Manifest m;
  if (Status read = ReadManifest(fs, manifest_path, &m); !read.ok()) return refuse(read.message());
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
  if (!m.end.has_value()) {
    if (!options.force) {
      return refuse(
          "its manifest records no ending of the last run (the run was killed, or could not record "
          "it), so the target cannot be shown unchanged since; --force undoes all the same");
    }
  } else if (now != *m.end) {
    // An undo of this backup leaves its own backup behind, whose manifest's run says so: the change is then
    // that undo.
    std::string undone_by;
    FileFingerprint undo_left;
    std::vector<BackupInfo> backups;
    if (ListBackups(fs, target, format, &backups).ok()) {
      for (const BackupInfo& b : backups) {
        Manifest undo;
        if (b.runs.empty() || b.runs.front().from != "undo of " + BaseName(backupFile) ||
            !ReadManifest(fs, ManifestFileName(b.path), &undo).ok())
          continue;
        undone_by = b.path;
        undo_left = undo.end.value_or(FileFingerprint());
      }
    }
    if (!undone_by.empty()) {
      return refuse(now == undo_left
                        ? "it was already undone, by the undo that kept the target as " + undone_by +
                              " (complaint-import --undo " + undone_by + " puts that undo back)"
                        : "it was already undone, by the undo that kept the target as " + undone_by +
                              ", and the target was changed after that undo");
    }
    std::string what = now.id != m.end->id       ? "it is another file now"
                       : now.size != m.end->size ? "its size differs"
                                                 : "its content differs";
    return refuse("the target " + target + " was changed after the last run by something else (" + what +
                  "); an undo would lose those changes");
  }

  // Every file goes back only if it is exactly as the runs left it, and its old place is free by then.
  const std::string folder = FolderOrHere(target);
  const std::map<std::string, LeftFile> left = FilesLeft(m);
  std::vector<Move> moves;
  std::set<std::string> vacated;
  for (const auto& [path, file] : left) {
    FileStat st;
    if (Status s = fs.StatBeneath({folder, path}, &st); !s.ok()) return refuse(s.message());
    if (!SameFile(st, file.stat)) {
      return refuse("the file " + folder + path + (st.exists ? " was changed" : " was removed") +
                    " after the run left it; an undo would lose that");
    }
    vacated.insert(path);
  }
  std::vector<Move> back;
  for (const auto& [path, file] : left) {
    if (file.created) {
      moves.push_back({path, "", true});
      continue;
    }
    if (!vacated.count(file.origin)) {
      FileStat st;
      if (Status s = fs.StatBeneath({folder, file.origin}, &st); !s.ok()) return refuse(s.message());
      if (st.exists)
        return refuse("the file " + folder + file.origin + " has appeared where " + folder + path +
                      " is to go back");
    }
    back.push_back({path, file.origin, false});
  }
  // Files go back once their places are free: after what the runs created is taken away and after a file
  // standing in a place has itself gone back.
  std::set<std::string> occupied;
  for (const auto& [path, file] : left)
    if (!file.created) occupied.insert(path);
  while (!back.empty()) {
    auto ready =
        std::find_if(back.begin(), back.end(), [&](const Move& mv) { return !occupied.count(mv.to); });
    if (ready == back.end()) return refuse("the files to put back stand in each other's places");
    occupied.erase(ready->from);
    moves.push_back(*ready);
    back.erase(ready);
  }
  // The undo copies the backup to a name of its own first; a file already there is not the undo's to remove.
  const std::string restoring = backupFile + ".restoring";
  {
    FileStat st;
    if (Status s = fs.StatBeneath({folder, BaseName(restoring)}, &st); !s.ok()) return refuse(s.message());
    if (st.exists)
      return refuse("the file " + restoring +
                    " is in the way of the copy the undo makes of the backup (an undo that was killed may "
                    "have left it); move it away and undo again");
  }
  // What the runs created goes below the kept folder of the backup the undo is about to make.
  std::string planned;
  if (Status s = BackUpDatabase(fs, target, examined->format, /*name_only=*/true, &planned); !s.ok())
    return refuse(s.message());
  const std::string aside = BaseName(planned) + ".replaced/";
  for (Move& mv : moves)
    if (mv.taken_away) mv.to = aside + mv.from;
  // The moves played through on the names first, as the host tells names apart: every file is still where
  // the moves before left it and every place is free when a file goes there. A manifest no run wrote (two
  // files sent back to one place, or to where a file is taken away to; on Windows one file under two names)
  // is refused here, not found out part way.
  std::set<std::string> present;
  for (const auto& [path, file] : left) present.insert(EntryNameKey(path));
  for (const Move& mv : moves) {
    if (present.erase(EntryNameKey(mv.from)) == 0)
      return refuse("its manifest names the file " + folder + mv.from + " twice");
    if (!present.insert(EntryNameKey(mv.to)).second)
      return refuse("both " + folder + mv.from + " and another file would go to " + folder + mv.to);
  }

  // From here on the target changes; first it is kept as it stands, with a manifest of what follows.
  std::string kept;
  if (Status s = BackUpDatabase(fs, target, examined->format, false, &kept); !s.ok()) return s;
  report->kept_backup = kept;
  report->lines.push_back("Kept the target as it stood as " + kept);
  ManifestWriter undo_manifest(fs, kept, target, folder);
  auto stopped = [&](const Status& why) {
    // The manifest closes with the target as the undo left it, so that undoing this undo is not refused as
    // an unfinished run.
    if (Status ended = undo_manifest.End(); !ended.ok()) {
      return why.WithMessage(why.message() + ". The undo stopped part way; what it did is recorded beside " +
                             kept + ", but that record could not be closed (" + ended.message() +
                             "): complaint-import --undo " + kept + " --force puts it back.");
    }
    return why.WithMessage(why.message() + ". The undo stopped part way; what it did is recorded beside " +
                           kept + ", and complaint-import --undo " + kept + " puts it back.");
  };
  if (Status s =
          undo_manifest.Begin({format.General(clock.Now()), "undo of " + BaseName(backupFile), "", ""});
      !s.ok())
    return stopped(s);

  if (Status s = db::BackupDatabaseFile(fs, backupFile, restoring); !s.ok()) return stopped(s);
  if (Status s = fs.ReplaceFile(restoring, target); !s.ok()) {
    (void)fs.RemoveFile(restoring);
    return stopped(s);
  }
  report->lines.push_back("Put the database back from " + backupFile);

  // Made meanwhile under another number (something took the planned one since), it keeps what goes below it.
  if (kept != planned)
    for (Move& mv : moves)
      if (mv.taken_away) mv.to = BaseName(kept) + ".replaced/" + mv.from;
  for (const Move& mv : moves) {
    const Beneath from{folder, mv.from};
    const Beneath to{folder, mv.to};
    if (Status s = fs.MoveBeneath(from, to); !s.ok()) return stopped(s);
    if (Status s = undo_manifest.Moved(from, to); !s.ok()) return stopped(s);
    report->lines.push_back(mv.taken_away ? "Took away " + from.Path() + " (kept as " + to.Path() + ")"
                                          : "Put back " + to.Path());
  }
  if (Status s = undo_manifest.End(); !s.ok()) return stopped(s);
  report->lines.push_back("The target is as it was when " + backupFile + " was made.");
  return Status::OK();
}

Status ListBackups(FileSystem& fs, const std::string& targetDBFileName, context::DateTimeFormat& format,
                   std::vector<BackupInfo>* backups) {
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
      Manifest m;
      if (ReadManifest(fs, manifest, &m).ok()) {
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
