#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "context/audit_log.h"
#include "db/engine.h"
#include "run/manifest.h"
#include "util/clock.h"
#include "util/file_system.h"
#include "util/status.h"

namespace cimport::run {

struct UndoOptions {
  // Undo even when the manifest cannot show the target unchanged since the runs (a run that was killed
  // recorded no ending), and finish an undo of the same backup that stopped part way (killed, failed or
  // stopped), from where it stopped. Every file is still checked.
  bool force = false;
  // Asked between the undo's steps (before the target changes, after the database is put back, before each
  // file it moves); true ends the undo there, its record closed, so that --force finishes it later.
  std::function<bool()> stop_requested = nullptr;
  // The largest manifest the undo reads (its own and those beside it), as a stream.
  std::uint64_t max_manifest_bytes = kMaxStreamedManifestBytes;
};

// What an undo did, a line each, for its report.
struct UndoReport {
  std::string kept_backup;  // the backup the undo made of the target as it stood
  std::vector<std::string> lines;
};

// Puts the target back as it was when `backupFile` ("TGT.NNN") was made: the database file from the backup,
// the target files the runs after it replaced back in their places, and the files they created taken away.
// Nothing is written to any audit file.
//
// Before it touches anything it takes the target's lock (refused while a run holds it), reads the backup's
// manifest as a stream (refused whole when any line, the last too, names anything but what an import makes,
// see ReadManifestStream; or when it is larger than UndoOptions::max_manifest_bytes), and
// refuses, naming what and why, when the backup is not as the manifest recorded it when the first run began
// (a manifest of an earlier version records nothing: the backup is then not verified, and the report says
// so), the target does not hold what the last run left (its size and digest, in whichever file: an undo of
// a later backup puts a copy in its place; see UndoOptions::force), a file it would put back or take away
// is not as the runs left it, or its moves do not fit together (two files sent to one place, as no run's
// manifest has it). A file the runs created that a manifest of another database in the folder names (that
// database's import made it or found it identical, so its rows may name it) is left in place, and so is the
// file it replaced, each with a line in the report.
// It then keeps the current target as the next free backup, with a manifest of its own, so the undo can
// itself be undone; the files it takes away go below that backup's ".replaced" folder, not to the bin. Each
// move is recorded before it is made. Ended part way (a failure, or UndoOptions::stop_requested), it says
// how to finish it (--force) and how to undo what it did.
// `connect` opens the target (";PWD=..."); `clock` and `format` date the undo's manifest.
Status UndoImport(FileSystem& fs, const std::string& backupFile, const UndoOptions& options,
                  const db::ConnectOptions& connect, Clock& clock, context::DateTimeFormat& format,
                  UndoReport* report);

// A backup of a target, as ListBackups finds it.
struct BackupInfo {
  std::string path;
  std::string made;  // when the backup was made (its file's time), in the host's general date form
  bool has_manifest = false;
  bool manifest_readable = false;
  bool finished = false;          // the manifest records the last run's ending
  std::vector<ManifestRun> runs;  // the runs that followed it, from its manifest
};

// The backups beside `targetDBFileName` ("TGT.001" to "TGT.999" and "TGT.000"), in the order of their
// numbers; a manifest larger than `max_manifest_bytes` is not readable.
Status ListBackups(FileSystem& fs, const std::string& targetDBFileName, context::DateTimeFormat& format,
                   std::vector<BackupInfo>* backups,
                   std::uint64_t max_manifest_bytes = kMaxStreamedManifestBytes);

}  // namespace cimport::run
