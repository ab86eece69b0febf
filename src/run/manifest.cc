#include "run/manifest.h"

#include <charconv>
#include <cstdio>

#include "util/path.h"

namespace cimport::run {
namespace {

constexpr char kHeader[] = "complaint-import manifest 1";
// A manifest holds a line per file a run placed; a large account's runs stay far below this.
constexpr std::size_t kMaxManifestBytes = std::size_t{1} << 30;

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

}  // namespace

std::string ManifestFileName(const std::string& backupFile) { return backupFile + ".manifest"; }

Status ReadManifest(FileSystem& fs, const std::string& path, Manifest* manifest) {
  *manifest = Manifest();
  std::string text;
  CIMPORT_RETURN_IF_ERROR(fs.ReadFile(path, kMaxManifestBytes, &text));
  std::size_t start = 0;
  int number = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line with no end is one a killed run did not finish writing: it is not part of the record.
    if (end == std::string::npos) break;
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    auto bad = [&]() {
      return Status::InvalidArgument("The manifest " + path + " is damaged at line " +
                                     std::to_string(number));
    };
    std::vector<std::string> f;
    for (std::size_t from = 0;;) {
      std::size_t tab = line.find('\t', from);
      std::string field;
      if (!Decode(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from), &field))
        return bad();
      f.push_back(std::move(field));
      if (tab == std::string::npos) break;
      from = tab + 1;
    }
    if (number == 1) {
      if (line != kHeader)
        return Status::InvalidArgument("The file " + path + " is not a manifest of this program");
      continue;
    }
    const std::string& kind = f[0];
    if (kind == "target" && f.size() == 2) {
      manifest->target_name = f[1];
    } else if (kind == "run" && f.size() == 5) {
      manifest->runs.push_back({f[1], f[2], f[3], f[4]});
      manifest->end.reset();
    } else if (kind == "created" && f.size() == 6) {
      ManifestOp op{ManifestOp::Kind::kCreated, f[1], "", {}};
      if (!ParseStat(f, 2, &op.stat)) return bad();
      manifest->ops.push_back(op);
    } else if (kind == "moved" && f.size() == 7) {
      ManifestOp op{ManifestOp::Kind::kMoved, f[1], f[2], {}};
      if (!ParseStat(f, 3, &op.stat)) return bad();
      manifest->ops.push_back(op);
    } else if (kind == "removed" && f.size() == 2) {
      manifest->ops.push_back({ManifestOp::Kind::kRemoved, f[1], "", {}});
    } else if (kind == "end" && f.size() == 5) {
      FileFingerprint fp;
      if (!Number(f[1], &fp.id.device) || !Number(f[2], &fp.id.inode) || !Number(f[3], &fp.size))
        return bad();
      fp.sha256 = f[4];
      manifest->end = fp;
    } else {
      return bad();
    }
  }
  if (number == 0) return Status::InvalidArgument("The manifest " + path + " is empty");
  return Status::OK();
}

ManifestWriter::ManifestWriter(FileSystem& fs, std::string backup_file, std::string target_path,
                               std::string target_folder)
    : fs_(fs),
      path_(ManifestFileName(backup_file)),
      target_path_(std::move(target_path)),
      target_folder_(target_folder.empty() ? std::string("./") : std::move(target_folder)) {}

ManifestWriter::~ManifestWriter() {
  if (file_ != nullptr) (void)file_->Close();
}

Status ManifestWriter::Line(const std::vector<std::string>& fields) {
  if (!failure_.ok()) return failure_;
  if (file_ == nullptr) return Status::InvalidArgument("the manifest " + path_ + " is not open");
  std::string line;
  for (const std::string& field : fields) {
    if (!line.empty()) line += '\t';
    line += Encode(field);
  }
  line += '\n';
  Status s = file_->Append(line);
  if (s.ok()) s = file_->Flush();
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
    }
  }
  return Line({"run", run.when, run.from, run.to, run.user});
}

Status ManifestWriter::Created(const Beneath& at) {
  FileStat st;
  CIMPORT_RETURN_IF_ERROR(fs_.StatBeneath(at, &st));
  return Created(at, st);
}

Status ManifestWriter::Created(const Beneath& at, const FileStat& st) {
  std::string rel;
  CIMPORT_RETURN_IF_ERROR(Relative(at, &rel));
  std::vector<std::string> fields = {"created", rel};
  for (std::string& f : StatFields(st)) fields.push_back(std::move(f));
  return Line(fields);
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
  return Line({"removed", rel});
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

}  // namespace

Status RecordingFileSystem::CopyBeneath(const Beneath& from, const Beneath& to, const Beneath& keep,
                                        const std::string& name, PlacedFile* placed) {
  CIMPORT_RETURN_IF_ERROR(base().CopyBeneath(from, to, keep, name, placed));
  if (placed->outcome != CopyOutcome::kCopied) return Status::OK();
  const Beneath at{placed->to_folder.folder, JoinBelow(placed->to_folder.below, placed->to_name)};
  // The copy's own account of the files saves looking at them again; a file system that gives none is asked.
  Status s;
  if (!placed->kept_name.empty()) {
    const Beneath kept{placed->kept_folder.folder, JoinBelow(placed->kept_folder.below, placed->kept_name)};
    s = placed->kept_stat.exists ? manifest_.Moved(at, kept, placed->kept_stat) : manifest_.Moved(at, kept);
  }
  if (s.ok())
    s = placed->written_stat.exists ? manifest_.Created(at, placed->written_stat) : manifest_.Created(at);
  if (!s.ok()) {
    // Unrecorded, the copy could not be undone later: it is undone now.
    (void)base().UndoCopy(*placed);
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
