#include "run/manifest.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <deque>
#include <map>
#include <string_view>

#include "transfer/document_folders.h"
#include "util/path.h"

namespace cimport::run {
namespace {

constexpr char kHeader[] = "complaint-import manifest 1";

std::string Encode(const std::string& field) {
  std::string out;
  for (unsigned char c : field) {
    if (c < 0x20 || c == 0x7f || c == '%') {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool Decode(const std::string& field, std::string* out) {
  out->clear();
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '%') {
      *out += field[i];
      continue;
    }
    if (i + 2 >= field.size()) return false;
    unsigned value = 0;
    auto [end, ec] = std::from_chars(field.data() + i + 1, field.data() + i + 3, value, 16);
    if (ec != std::errc() || end != field.data() + i + 3) return false;
    *out += static_cast<char>(value);
    i += 2;
  }
  return true;
}

template <typename T>
bool Number(const std::string& text, T* value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return ec == std::errc() && end == text.data() + text.size();
}

std::vector<std::string> StatFields(const FileStat& st) {
  return {std::to_string(st.id.device), std::to_string(st.id.inode), std::to_string(st.size),
          std::to_string(st.modified_ns)};
}

bool ParseStat(const std::vector<std::string>& f, std::size_t at, FileStat* st) {
  if (f.size() != at + 4) return false;
  st->exists = st->ordinary = true;
  return Number(f[at], &st->id.device) && Number(f[at + 1], &st->id.inode) && Number(f[at + 2], &st->size) &&
         Number(f[at + 3], &st->modified_ns);
}

// A "created" or "identical" line's record of the source file whose bytes the file held, where it exists:
// the source's identity, size and time of last change, then the status change times of the file and of the
// source.
void AppendSourceFields(const FileStat& st, const FileStat& source, std::vector<std::string>* fields) {
  if (!source.exists) return;
  for (std::string& f : StatFields(source)) fields->push_back(std::move(f));
  fields->push_back(std::to_string(st.changed_ns));
  fields->push_back(std::to_string(source.changed_ns));
}

// The stat fields of a "created" or "identical" line: the file's, then, where the line has them, its
// source's.
bool ParseStats(const std::vector<std::string>& f, ManifestOp* op) {
  if (f.size() == 6) return ParseStat(f, 2, &op->stat);
  if (f.size() != 12) return false;
  std::vector<std::string> own(f.begin(), f.begin() + 6), source(f.begin() + 2, f.begin() + 10);
  return ParseStat(own, 2, &op->stat) && ParseStat(source, 4, &op->source) &&
         Number(f[10], &op->stat.changed_ns) && Number(f[11], &op->source.changed_ns);
}

// Whether `name` ends in `suffix` by the host's rule for file names, and what comes before it.
bool EndsWith(std::string_view name, std::string_view suffix, std::string_view* head) {
  if (name.size() < suffix.size() || !SameEntryName(name.substr(name.size() - suffix.size()), suffix))
    return false;
  *head = name.substr(0, name.size() - suffix.size());
  return true;
}

// Whether `name` is the target's name followed by a backup's number, ".NNN", and `suffix`.
bool IsBackupName(std::string_view name, const std::string& target, std::string_view suffix) {
  std::string_view head;
  if (!EndsWith(name, suffix, &head) || head.size() < 4) return false;
  const std::string_view number = head.substr(head.size() - 4);
  if (number[0] != '.' || !std::all_of(number.begin() + 1, number.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
      }))
    return false;
  return SameEntryName(head.substr(0, head.size() - 4), target);
}

// What a name in the target's folder is among the files beside the target, as a phrase ("the target's
// journal"), or empty when it is none of them.
std::string OwnFileKind(std::string_view name, const std::string& target) {
  std::string_view head;
  if (SameEntryName(name, target)) return "the target database itself";
  for (std::string_view journal : {"-journal", "-wal", "-shm"})
    if (EndsWith(name, journal, &head) && SameEntryName(head, target)) return "the target's journal";
  if (EndsWith(name, ".lock", &head) && SameEntryName(head, target)) return "the target's lock file";
  // The Jet engine's lock file takes the database's name without its extension.
  const std::string stem = target.substr(0, std::min(target.size(), target.find_last_of('.')));
  for (std::string_view lock : {".ldb", ".laccdb"})
    if (EndsWith(name, lock, &head) && SameEntryName(head, stem)) return "the target's lock file";
  if (IsBackupName(name, target, "")) return "a backup of the target";
  if (IsBackupName(name, target, ".manifest")) return "a backup's manifest";
  if (IsBackupName(name, target, ".replaced")) return "a backup's kept folder";
  if (IsBackupName(name, target, ".restoring")) return "a backup being put back";
  return {};
}

// Whether `name` is a plain name for a file beside the target, as a target's name must be.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos &&
         std::none_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

}  // namespace

Status CheckRecordedName(const std::string& target_name, const std::string& name) {
  const std::string shown = Encode(name);
  auto refused = [&](const std::string& why) {
    return Status::InvalidArgument("the name " + shown + " " + why);
  };
  if (name.empty()) return Status::InvalidArgument("it names no file");
  if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
    return refused(name.find('\0') != std::string::npos ? "holds a NUL character"
                                                        : "holds a control character");
  if (name.find('\\') != std::string::npos)
    return refused("holds a '\\', which separates folders on Windows");
  if (name.front() == '/') return refused("is absolute");
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t slash = name.find('/', start);
    parts.emplace_back(
        std::string_view(name).substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  for (std::string_view part : parts) {
    if (part.empty()) return refused("has an empty component");
    if (part == "." || part == "..") return refused("has a \"" + std::string(part) + "\" component");
    // No run made a file there; an undo would find out only when it moves one.
    if (!EntryNameFits(part)) return refused("has a component longer than a file name can be");
  }
  if (parts.size() == 1) {
    const std::string kind = OwnFileKind(parts[0], target_name);
    if (!kind.empty()) return refused("is " + kind);
  }
  // Below any number of kept folders, then a document folder, then the file.
  std::size_t at = 0;
  while (at < parts.size() && IsBackupName(parts[at], target_name, ".replaced")) ++at;
  const bool document_folder =
      at < parts.size() &&
      std::any_of(transfer::kDocumentFolders.begin(), transfer::kDocumentFolders.end(),
                  [&](std::string_view folder) { return SameEntryName(parts[at], folder); });
  if (!document_folder) return refused("is not below the target's ScanDocs, Photos or Notes folder");
  if (at + 1 == parts.size()) return refused("is a folder, not a file below it");
  return Status::OK();
}

namespace {

// The tab-separated fields of a manifest line, each decoded; false when one is not encoded as a field is.
bool SplitFields(std::string_view line, std::vector<std::string>* fields) {
  fields->clear();
  for (std::size_t from = 0;;) {
    const std::size_t tab = line.find('\t', from);
    std::string field;
    if (!Decode(std::string(
                    line.substr(from, tab == std::string_view::npos ? std::string_view::npos : tab - from)),
                &field))
      return false;
    fields->push_back(std::move(field));
    if (tab == std::string_view::npos) return true;
    from = tab + 1;
  }
}

// The lines of a file opened to read, as far as it reached when it was opened, one at a time, with no more
// of it held than the line being read and what was read with it.
class LineReader {
 public:
  enum class Got { kLine, kEnd, kTooLong, kFailed };

  LineReader(std::unique_ptr<FileToRead> file, std::uint64_t size) : file_(std::move(file)), left_(size) {}

  // The next line, without its end, in `*line` (good until the next call); kEnd once all is read, a last
  // line with no end left out; kTooLong for a line longer than kMaxManifestLineBytes, skipped; kFailed when
  // the file cannot be read (`status()`).
  Got Next(std::string_view* line) {
    for (;;) {
      const std::size_t end = buffer_.find('\n', std::max(at_, scanned_));
      if (end != std::string::npos) {
        *line = std::string_view(buffer_).substr(at_, end - at_);
        at_ = scanned_ = end + 1;
        return line->size() > kMaxManifestLineBytes ? Got::kTooLong : Got::kLine;
      }
      buffer_.erase(0, at_);
      at_ = 0;
      scanned_ = buffer_.size();
      if (buffer_.size() > kMaxManifestLineBytes) return SkipLine();
      if (!Read()) return status_.ok() ? Got::kEnd : Got::kFailed;
    }
  }

  const Status& status() const { return status_; }

 private:
  static constexpr std::size_t kChunk = std::size_t{1} << 16;

  // Appends the next part of the file to buffer_: false at its end or on a failure.
  bool Read() {
    if (left_ == 0) return false;
    const std::size_t had = buffer_.size();
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, left_));
    buffer_.resize(had + want);
    std::size_t got = 0;
    status_ = file_->Read(buffer_.data() + had, want, &got);
    buffer_.resize(had + (status_.ok() ? got : 0));
    if (!status_.ok()) return false;
    if (got == 0) left_ = 0;  // it was cut short since it was opened: what there is, is all
    left_ -= std::min<std::uint64_t>(got, left_);
    return got > 0;
  }

  // Passes over the rest of a line too long to hold, to its end.
  Got SkipLine() {
    for (;;) {
      const std::size_t end = buffer_.find('\n', at_);
      if (end != std::string::npos) {
        buffer_.erase(0, end + 1);
        at_ = scanned_ = 0;
        return Got::kTooLong;
      }
      buffer_.clear();
      at_ = scanned_ = 0;
      if (!Read()) return status_.ok() ? Got::kEnd : Got::kFailed;
    }
  }

  std::unique_ptr<FileToRead> file_;
  std::uint64_t left_;       // bytes still to read, of those the file held when it was opened
  std::string buffer_;       // read and not yet handed out
  std::size_t at_ = 0;       // where the next line begins in buffer_
  std::size_t scanned_ = 0;  // where the search for its end goes on
  Status status_;
};

Status StreamManifest(FileSystem& fs, const std::string& path, std::uint64_t max_bytes, Manifest* manifest,
                      const std::function<void(const ManifestOp& op, int line)>& handle) {
  // Opened as every file beside the target is: never through a link, never a FIFO.
  EntryError err;
  const std::string folder = FolderOf(path);
  std::unique_ptr<HeldFolder> held = fs.HoldFolder({folder.empty() ? "./" : folder, ""}, false, &err);
  std::unique_ptr<FileToRead> file = held != nullptr ? held->OpenToRead(BaseName(path), &err) : nullptr;
  if (file == nullptr) return Status::IOError("Cannot read the manifest " + path + ": " + err.why);
  // Refused by its size before it is read; one that grows meanwhile is read as far as it reached.
  const std::uint64_t size = file->stat().size;
  if (size > max_bytes) {
    return Status::InvalidArgument("The manifest " + path + " is larger than " + std::to_string(max_bytes) +
                                   " bytes, more than any run writes: it is not read");
  }
  LineReader lines(std::move(file), size);
  auto hand = [&](const ManifestOp& op, int line) {
    if (handle) handle(op, line);
  };
  int number = 0;
  // The files about to be created, by path, with their lines: a later line that names the file, or the end
  // of the run, shows it was finished or not made, and its "creating" is dropped. Those left at the end are
  // the files still under way.
  std::map<std::string, int> pending;
  auto settle = [&](const ManifestOp& op, int line) {
    pending.erase(op.path);
    if (!op.to.empty()) pending.erase(op.to);
    if (op.kind == ManifestOp::Kind::kCreating)
      pending[op.path] = line;
    else
      hand(op, line);
  };
  for (;;) {
    std::string_view line;
    const LineReader::Got got = lines.Next(&line);
    if (got == LineReader::Got::kEnd) break;
    if (got == LineReader::Got::kFailed) {
      return lines.status().WithMessage("Cannot read the manifest " + path + ": " + lines.status().message());
    }
    ++number;
    auto bad = [&]() {
      return Status::InvalidArgument("The manifest " + path + " is damaged at line " +
                                     std::to_string(number));
    };
    if (got == LineReader::Got::kTooLong) return bad();
    std::vector<std::string> f;
    if (!SplitFields(line, &f)) return bad();
    if (number == 1) {
      if (line != kHeader)
        return Status::InvalidArgument("The file " + path + " is not a manifest of this program");
      continue;
    }
    auto refused = [&](const Status& why) {
      return Status::InvalidArgument("The manifest " + path + " is refused at line " +
                                     std::to_string(number) + ": " + why.message() +
                                     "; a manifest names only files an import makes, below the target's "
                                     "ScanDocs, Photos and Notes folders");
    };
    // Every name below is checked against the target's, so it comes first, once.
    const std::string& kind = f[0];
    if ((number == 2) != (kind == "target")) return bad();
    auto recordable = [&](const std::string& name) { return CheckRecordedName(manifest->target_name, name); };
    if (kind == "target" && f.size() == 2) {
      if (!IsPlainName(f[1]))
        return refused(Status::InvalidArgument("the target's name " + Encode(f[1]) + " is not a file name"));
      manifest->target_name = f[1];
    } else if (kind == "run" && f.size() == 5) {
      manifest->runs.push_back({f[1], f[2], f[3], f[4]});
      manifest->end.reset();
    } else if (kind == "created" && (f.size() == 6 || f.size() == 12)) {
      ManifestOp op{ManifestOp::Kind::kCreated, f[1], "", {}, {}};
      if (!ParseStats(f, &op)) return bad();
      if (Status s = recordable(op.path); !s.ok()) return refused(s);
      settle(op, number);
    } else if (kind == "moved" && f.size() == 7) {
      ManifestOp op{ManifestOp::Kind::kMoved, f[1], f[2], {}, {}};
      if (!ParseStat(f, 3, &op.stat)) return bad();
      if (Status s = recordable(op.path); !s.ok()) return refused(s);
      if (Status s = recordable(op.to); !s.ok()) return refused(s);
      settle(op, number);
    } else if (kind == "identical" && (f.size() == 6 || f.size() == 12)) {
      ManifestOp op{ManifestOp::Kind::kIdentical, f[1], "", {}, {}};
      if (!ParseStats(f, &op)) return bad();
      if (Status s = recordable(op.path); !s.ok()) return refused(s);
      settle(op, number);
    } else if (kind == "backup" && f.size() == 5 && number == 3) {
      FileFingerprint backup, target;
      if (!Number(f[1], &backup.size) || !Number(f[3], &target.size)) return bad();
      backup.sha256 = f[2];
      target.sha256 = f[4];
      manifest->backup = backup;
      manifest->target_at_begin = target;
    } else if (kind == "removed" && f.size() == 2) {
      if (Status s = recordable(f[1]); !s.ok()) return refused(s);
      settle({ManifestOp::Kind::kRemoved, f[1], "", {}, {}}, number);
    } else if (kind == "creating" && f.size() == 2) {
      if (Status s = recordable(f[1]); !s.ok()) return refused(s);
      settle({ManifestOp::Kind::kCreating, f[1], "", {}, {}}, number);
    } else if (kind == "end" && f.size() == 5) {
      FileFingerprint fp;
      if (!Number(f[1], &fp.id.device) || !Number(f[2], &fp.id.inode) || !Number(f[3], &fp.size))
        return bad();
      fp.sha256 = f[4];
      manifest->end = fp;
      pending.clear();
    } else {
      return bad();
    }
  }
  if (number == 0) return Status::InvalidArgument("The manifest " + path + " is empty");
  std::vector<std::pair<int, std::string>> under_way;
  for (auto& [name, line] : pending) under_way.emplace_back(line, name);
  std::sort(under_way.begin(), under_way.end());
  for (const auto& [line, name] : under_way) hand({ManifestOp::Kind::kCreating, name, "", {}, {}}, line);
  return Status::OK();
}

}  // namespace

Status ReadManifestStream(FileSystem& fs, const std::string& path, std::uint64_t max_bytes, Manifest* head,
                          const std::function<void(const ManifestOp& op, int line)>& op) {
  *head = Manifest();
  Status read = StreamManifest(fs, path, max_bytes, head, op);
  // A manifest is taken whole or not at all.
  if (!read.ok()) *head = Manifest();
  return read;
}

Status ReadManifest(FileSystem& fs, const std::string& path, Manifest* manifest) {
  std::vector<std::pair<int, ManifestOp>> ops;
  Status read = ReadManifestStream(fs, path, kMaxManifestBytes, manifest,
                                   [&](const ManifestOp& op, int line) { ops.emplace_back(line, op); });
  if (!read.ok()) return read;
  // The files under way back in their places among the others, as the lines have them.
  std::stable_sort(ops.begin(), ops.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  manifest->ops.reserve(ops.size());
  for (auto& [line, op] : ops) manifest->ops.push_back(std::move(op));
  return Status::OK();
}

ManifestWriter::ManifestWriter(FileSystem& fs, std::string backup_file, std::string target_path,
                               std::string target_folder)
    : fs_(fs),
      backup_file_(backup_file),
      path_(ManifestFileName(backup_file)),
      target_path_(std::move(target_path)),
      target_folder_(target_folder.empty() ? std::string("./") : std::move(target_folder)) {}

ManifestWriter::~ManifestWriter() {
  if (file_ != nullptr) (void)file_->Close();
}

Status ManifestWriter::Line(const std::vector<std::string>& fields, bool hand_over) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!failure_.ok()) return failure_;
  if (file_ == nullptr) return Status::InvalidArgument("the manifest " + path_ + " is not open");
  std::string line;
  for (const std::string& field : fields) {
    if (!line.empty()) line += '\t';
    line += Encode(field);
  }
  line += '\n';
  Status s = file_->Append(line);
  if (s.ok() && hand_over) s = file_->Flush();
  if (!s.ok()) failure_ = s.WithMessage("Cannot write the manifest " + path_ + ": " + s.message());
  return failure_;
}

Status ManifestWriter::Relative(const Beneath& at, std::string* rel) const {
  const std::string folder = at.folder.empty() ? "./" : at.folder;
  if (folder != target_folder_)
    return Status::InvalidArgument("the file " + at.Path() + " is not below the target's folder " +
                                   target_folder_);
  *rel = at.below;
  return Status::OK();
}

Status ManifestWriter::Begin(const ManifestRun& run) {
  if (file_ == nullptr) {
    FileStat st;
    CIMPORT_RETURN_IF_ERROR(fs_.StatBeneath({FolderOf(path_), BaseName(path_)}, &st));
    Result<std::unique_ptr<WritableFile>> file = fs_.AppendableFile(path_);
    if (!file.ok())
      return file.status().WithMessage("Cannot write the manifest " + path_ + ": " + file.status().message());
    file_ = std::move(*file);
    if (!st.exists || st.size == 0) {
      CIMPORT_RETURN_IF_ERROR(Line({kHeader}));
      CIMPORT_RETURN_IF_ERROR(Line({"target", BaseName(target_path_)}));
      // The backup as it was made and the target it was made of, for an undo to check it against.
      FileStat backup_st, target_st;
      CIMPORT_RETURN_IF_ERROR(fs_.StatFile(backup_file_, &backup_st));
      CIMPORT_RETURN_IF_ERROR(fs_.StatFile(target_path_, &target_st));
      if (backup_st.ordinary && target_st.ordinary) {
        FileFingerprint backup, target;
        Status s = fs_.Fingerprint(backup_file_, &backup);
        if (s.ok()) s = fs_.Fingerprint(target_path_, &target);
        if (!s.ok())
          return s.WithMessage("Cannot record the backup in the manifest " + path_ + ": " + s.message());
        CIMPORT_RETURN_IF_ERROR(Line({"backup", std::to_string(backup.size), backup.sha256,
                                      std::to_string(target.size), target.sha256}));
      }
    }
  }
  return Line({"run", run.when, run.from, run.to, run.user});
}

Status ManifestWriter::Created(const Beneath& at) {
  FileStat st;
  CIMPORT_RETURN_IF_ERROR(fs_.StatBeneath(at, &st));
  return Created(at, st);
}

Status ManifestWriter::Created(const Beneath& at, const FileStat& st, const FileStat& source) {
  std::string rel;
  CIMPORT_RETURN_IF_ERROR(Relative(at, &rel));
  std::vector<std::string> fields = {"created", rel};
  for (std::string& f : StatFields(st)) fields.push_back(std::move(f));
  AppendSourceFields(st, source, &fields);
  // Its "creating" line is out already, which is enough to find the file after a kill: this one waits for
  // the next line that must go out at once.
  return Line(fields, /*hand_over=*/false);
}

Status ManifestWriter::Moved(const Beneath& from, const Beneath& to) {
  FileStat st;
  CIMPORT_RETURN_IF_ERROR(fs_.StatBeneath(to, &st));
  return Moved(from, to, st);
}

Status ManifestWriter::Moved(const Beneath& from, const Beneath& to, const FileStat& st) {
  std::string rel_from, rel_to;
  CIMPORT_RETURN_IF_ERROR(Relative(from, &rel_from));
  CIMPORT_RETURN_IF_ERROR(Relative(to, &rel_to));
  std::vector<std::string> fields = {"moved", rel_from, rel_to};
  for (std::string& f : StatFields(st)) fields.push_back(std::move(f));
  return Line(fields);
}

Status ManifestWriter::Removed(const Beneath& at) {
  std::string rel;
  CIMPORT_RETURN_IF_ERROR(Relative(at, &rel));
  // A file removed and not recorded so is looked for by an undo, and found gone: this line may wait.
  return Line({"removed", rel}, /*hand_over=*/false);
}

Status ManifestWriter::Creating(const Beneath& at) {
  std::string rel;
  CIMPORT_RETURN_IF_ERROR(Relative(at, &rel));
  return Line({"creating", rel});
}

Status ManifestWriter::Identical(const Beneath& at) {
  FileStat st;
  CIMPORT_RETURN_IF_ERROR(fs_.StatBeneath(at, &st));
  return Identical(at, st);
}

Status ManifestWriter::Identical(const Beneath& at, const FileStat& st, const FileStat& source) {
  std::string rel;
  CIMPORT_RETURN_IF_ERROR(Relative(at, &rel));
  std::vector<std::string> fields = {"identical", rel};
  for (std::string& f : StatFields(st)) fields.push_back(std::move(f));
  AppendSourceFields(st, source, &fields);
  return Line(fields, /*hand_over=*/false);
}

Status ManifestWriter::End() {
  FileFingerprint fp;
  Status s = fs_.Fingerprint(target_path_, &fp);
  if (!s.ok()) return s.WithMessage("Cannot record the target in the manifest " + path_ + ": " + s.message());
  CIMPORT_RETURN_IF_ERROR(Line({"end", std::to_string(fp.id.device), std::to_string(fp.id.inode),
                                std::to_string(fp.size), fp.sha256}));
  s = file_->Sync();
  if (!s.ok()) failure_ = s.WithMessage("Cannot write the manifest " + path_ + ": " + s.message());
  return failure_;
}

namespace {

std::string JoinBelow(const std::string& below, const std::string& name) {
  return below.empty() ? name : below + "/" + name;
}

// Writes what a copy changes into the manifest as the copy goes: a file before it is created, a target file
// once it is moved aside.
class CopyRecorder final : public CopyWitness {
 public:
  explicit CopyRecorder(ManifestWriter& manifest) : manifest_(manifest) {}
  Status Creating(const Beneath& at) override { return manifest_.Creating(at); }
  Status MovedAside(const Beneath& from, const Beneath& to, const FileStat& st) override {
    CIMPORT_RETURN_IF_ERROR(manifest_.Moved(from, to, st));
    aside_ = true;
    from_ = from;
    to_ = to;
    stat_ = st;
    return Status::OK();
  }

  // Whether a move aside was recorded, and records its way back.
  bool moved_aside() const { return aside_; }
  Status MovedBack() { return manifest_.Moved(to_, from_, stat_); }

 private:
  ManifestWriter& manifest_;
  bool aside_ = false;
  Beneath from_, to_;
  FileStat stat_;
};

}  // namespace

Status RecordingFileSystem::CopyBeneath(const Beneath& from, const Beneath& to, const Beneath& keep,
                                        const std::string& name, PlacedFile* placed) {
  CopyRecorder recorder(manifest_);
  placed->witness = &recorder;
  placed->records = records_;
  Status copied = base().CopyBeneath(from, to, keep, name, placed);
  placed->witness = nullptr;
  if (!copied.ok()) {
    // A target file moved aside and put back by the failed copy is recorded back in its place.
    if (recorder.moved_aside() && placed->kept_name.empty()) {
      if (Status back = recorder.MovedBack(); !back.ok())
        return copied.WithMessage(copied.message() + "; " + back.message());
    }
    return copied;
  }
  if (placed->outcome == CopyOutcome::kUnchanged) {
    const Beneath at{placed->to_folder.folder, JoinBelow(placed->to_folder.below, placed->to_name)};
    return placed->written_stat.exists ? manifest_.Identical(at, placed->written_stat, placed->source_stat)
                                       : manifest_.Identical(at);
  }
  if (placed->outcome != CopyOutcome::kCopied) return Status::OK();
  const Beneath at{placed->to_folder.folder, JoinBelow(placed->to_folder.below, placed->to_name)};
  // The copy's own account of the files saves looking at them again; a file system that gives none is asked.
  // A file moved aside that the witness did not hear of (a file system that only says what a copy would do)
  // is recorded now.
  Status s;
  if (!placed->kept_name.empty() && !recorder.moved_aside()) {
    const Beneath kept{placed->kept_folder.folder, JoinBelow(placed->kept_folder.below, placed->kept_name)};
    s = placed->kept_stat.exists ? manifest_.Moved(at, kept, placed->kept_stat) : manifest_.Moved(at, kept);
  }
  if (s.ok())
    s = placed->written_stat.exists ? manifest_.Created(at, placed->written_stat, placed->source_stat)
                                    : manifest_.Created(at);
  if (!s.ok()) {
    // Unrecorded, the copy could not be undone later: it is undone now.
    if (Status undone = base().UndoCopy(*placed); !undone.ok()) {
      return s.WithMessage(s.message() + "; the copy it could not record could not be undone either (" +
                           undone.message() + ")");
    }
    return s;
  }
  return Status::OK();
}

Status RecordingFileSystem::UndoCopy(const PlacedFile& placed) {
  Status s = base().UndoCopy(placed);
  if (placed.outcome != CopyOutcome::kCopied) return s;
  const Beneath at{placed.to_folder.folder, JoinBelow(placed.to_folder.below, placed.to_name)};
  FileStat now;
  // What the undo did, as it left the files: its copy gone, the file it replaced back in its place.
  if (base().StatBeneath(at, &now).ok() && (!now.exists || now.id != placed.written)) {
    Status r = manifest_.Removed(at);
    if (r.ok() && !placed.kept_name.empty() && now.exists)
      r = manifest_.Moved({placed.kept_folder.folder, JoinBelow(placed.kept_folder.below, placed.kept_name)},
                          at);
    if (s.ok()) s = r;
  }
  return s;
}

}  // namespace cimport::run

namespace cimport::run {

std::string ManifestToConsult(FileSystem& fs, const std::string& target_path, const std::string& manifest) {
  FileStat own;
  if (fs.StatFile(manifest, &own).ok() && own.ordinary && own.size > 0) return manifest;
  const std::string folder = FolderOf(target_path);
  std::vector<std::string> names;
  if (!fs.ListFolder(folder.empty() ? "." : folder, &names).ok()) return {};
  const std::string key = EntryNameKey(BaseName(target_path) + ".");
  const std::string suffix_key = EntryNameKey(".manifest");
  std::string newest;
  std::int64_t newest_ns = 0;
  for (const std::string& name : names) {
    // "TGT.NNN.manifest": the target's name, three digits, the suffix, as the host tells names apart.
    if (name.size() != key.size() + 3 + suffix_key.size()) continue;
    if (EntryNameKey(name.substr(0, key.size())) != key) continue;
    if (EntryNameKey(name.substr(key.size() + 3)) != suffix_key) continue;
    if (!std::all_of(name.begin() + static_cast<std::ptrdiff_t>(key.size()),
                     name.begin() + static_cast<std::ptrdiff_t>(key.size() + 3),
                     [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    FileStat st;
    if (!fs.StatBeneath({folder, name}, &st).ok() || !st.ordinary) continue;
    if (newest.empty() || st.modified_ns > newest_ns) {
      newest = folder + name;
      newest_ns = st.modified_ns;
    }
  }
  return newest;
}

// One document folder's records, read ahead of the copies that ask.
struct EarlierCopies::Cursor {
  struct Entry {
    std::string path;
    FileStat target, source;
  };
  // How far ahead of the last file asked for the records are read, and how many passed by are kept for
  // copies that ask a little late.
  static constexpr std::size_t kAhead = 256;
  static constexpr std::size_t kBehind = 128;

  std::string folder;  // "ScanDocs": the records of paths below it
  std::unique_ptr<HeldFolder> held;
  std::unique_ptr<LineReader> lines;  // null once all is read or nothing can be
  std::deque<Entry> ahead;            // the first `behind` of them were passed by
  std::size_t behind = 0;

  // Reads records until kAhead are ahead of those passed by or the manifest ends. A line too long for any
  // record is passed over.
  void Fill() {
    while (ahead.size() < kAhead + behind && lines != nullptr) {
      std::string_view line;
      const LineReader::Got got = lines->Next(&line);
      if (got == LineReader::Got::kLine) {
        Take(line);
      } else if (got != LineReader::Got::kTooLong) {
        lines.reset();
      }
    }
  }

  // Keeps the line when it records a file of this folder together with its source.
  void Take(std::string_view line) {
    if (line.substr(0, 8) != "created\t" && line.substr(0, 10) != "identical\t") return;
    std::vector<std::string> f;
    if (!SplitFields(line, &f)) return;
    if (f.size() != 12 || f[1].size() <= folder.size() || f[1].compare(0, folder.size(), folder) != 0 ||
        f[1][folder.size()] != '/')
      return;
    ManifestOp op;
    if (!ParseStats(f, &op)) return;
    ahead.push_back({std::move(f[1]), op.stat, op.source});
  }
};

EarlierCopies::EarlierCopies(FileSystem& fs, std::string manifest_path)
    : fs_(fs), path_(std::move(manifest_path)) {}

EarlierCopies::~EarlierCopies() = default;

EarlierCopies::Cursor* EarlierCopies::CursorFor(const std::string& folder) {
  for (auto& [name, cursor] : cursors_)
    if (name == folder) return cursor.get();
  auto cursor = std::make_unique<Cursor>();
  cursor->folder = folder;
  if (!path_.empty()) {
    // Opened as every file beside the target is: never through a link, never a FIFO.
    EntryError err;
    cursor->held = fs_.HoldFolder({FolderOf(path_), ""}, /*create=*/false, &err);
    std::unique_ptr<FileToRead> file =
        cursor->held != nullptr ? cursor->held->OpenToRead(BaseName(path_), &err) : nullptr;
    if (file != nullptr) {
      // Read as a stream, as far as it reached when opened, however large.
      const std::uint64_t size = file->stat().size;
      cursor->lines = std::make_unique<LineReader>(std::move(file), size);
    }
  }
  cursors_.emplace_back(folder, std::move(cursor));
  return cursors_.back().second.get();
}

bool EarlierCopies::RecordedSame(const Beneath& at, const FileStat& target, const FileStat& source) {
  const std::size_t slash = at.below.find('/');
  if (slash == std::string::npos) return false;
  std::lock_guard<std::mutex> lock(mu_);
  Cursor& c = *CursorFor(at.below.substr(0, slash));
  c.Fill();
  for (std::size_t k = 0; k < c.ahead.size(); ++k) {
    if (c.ahead[k].path != at.below) continue;
    const Cursor::Entry& e = c.ahead[k];
    auto unchanged = [](const FileStat& then, const FileStat& now) {
      return then.id == now.id && then.size == now.size && then.modified_ns == now.modified_ns &&
             then.changed_ns == now.changed_ns;
    };
    const bool same = unchanged(e.target, target) && unchanged(e.source, source);
    // The record is used up; of those before it, the last kBehind stay for a copy still to ask.
    c.ahead.erase(c.ahead.begin() + static_cast<std::ptrdiff_t>(k));
    const std::size_t passed = k < c.behind ? c.behind - 1 : k;
    const std::size_t drop = passed > Cursor::kBehind ? passed - Cursor::kBehind : 0;
    c.ahead.erase(c.ahead.begin(), c.ahead.begin() + static_cast<std::ptrdiff_t>(drop));
    c.behind = passed - drop;
    return same;
  }
  // Not among those ahead (a file new since, or asked out of order): the records stay where they are, so
  // that the files after it are still found.
  return false;
}

}  // namespace cimport::run
