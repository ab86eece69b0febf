// The host's file system on Windows: wide calls with UTF-8 paths inside the program, no symbolic link or
// junction followed below a chosen folder, exclusive creates, and the hidden and system attributes for what
// is hidden.
// The copy policy above these primitives is written once, in file_copy_policy.cc.
//
// The parts of this file:
//   - wide paths, the system's error texts, handles, and what an entry is (Handle, Info, Kind, Describe)
//   - walking below a chosen folder holding each folder open, no link or junction followed (OpenBeneath)
//   - reading, copying bytes, moving without replacing, creating exclusively (CreateNew, MoveNoReplace, ...)
//   - the writable file, the scratch folder and the lock
//   - the held folder and its files: the primitives the copy policy stands on (Win32HeldFolder, ...)
//   - the file system calls by path (Win32FileSystem)
//   - the host's name rules (EntryNameKey, IsPlainComponent, IsHiddenName)
#include "util/file_system.h"
#include "util/file_system_parts.h"
#include "util/text_case.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// bcrypt.h needs the types windows.h declares.
#include <bcrypt.h>

// windows.h names these as macros for its own calls; here they are this interface's methods.
#undef CopyFile
#undef ReplaceFile

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

namespace cimport {
namespace {

using file_system_parts::Components;
using file_system_parts::Hex;
using file_system_parts::IsPlainComponent;
using file_system_parts::RefuseNul;
using file_system_parts::TooLarge;

std::wstring Wide(const std::string& utf8) {
  std::u16string w = ToUtf16(utf8);
  std::wstring out(w.begin(), w.end());
  // The calls below take either separator; one form keeps the checks simple.
  std::replace(out.begin(), out.end(), L'/', L'\\');
  return out;
}

std::string Narrow(const std::wstring& wide) { return FromUtf16(std::u16string(wide.begin(), wide.end())); }

// What the system says about `err`, without its closing full stop.
std::string ErrorText(DWORD err) {
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      err, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring w = n > 0 && text != nullptr ? std::wstring(text, n) : std::wstring();
  if (text != nullptr) LocalFree(text);
  while (!w.empty() && (w.back() == L'\r' || w.back() == L'\n' || w.back() == L' ' || w.back() == L'.'))
    w.pop_back();
  if (w.empty()) return "error " + std::to_string(err);
  return Narrow(w);
}

std::string LastErrorText() { return ErrorText(GetLastError()); }

bool IsMissing(DWORD err) { return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND; }

// An open file or folder handle, closed when it goes.
class Handle {
 public:
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  Handle(Handle&& other) noexcept : h_(std::exchange(other.h_, INVALID_HANDLE_VALUE)) {}
  Handle& operator=(Handle&& other) noexcept {
    reset();
    h_ = std::exchange(other.h_, INVALID_HANDLE_VALUE);
    return *this;
  }
  ~Handle() { reset(); }
  bool ok() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }
  // Closes it; false when the close reported an error.
  bool reset() {
    if (!ok()) return true;
    bool closed = CloseHandle(h_) != 0;
    h_ = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE h_;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// A folder on the way is held open without sharing deletion, so that nobody can move it or put a link in its
// place while the program works below it.
constexpr DWORD kShareFolder = FILE_SHARE_READ | FILE_SHARE_WRITE;

enum class Follow { kNo, kYes };

// Opens `path` to look at it (and, with `access`, more), following a link at its own name or not.
Handle OpenToLook(const std::wstring& path, Follow follow, DWORD access = FILE_READ_ATTRIBUTES,
                  DWORD share = kShareAll) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  if (follow == Follow::kNo) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  return Handle(CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr));
}

// What an open handle is.
struct Info {
  bool ok = false;
  DWORD attributes = 0;
  bool disk = false;  // an ordinary file or folder on a disk, not a device or pipe
  BY_HANDLE_FILE_INFORMATION by_handle{};
  std::int64_t change_time =
      0;  // the last change of content, name or attributes, in FILETIME ticks; 0: unknown
};

Info InfoOf(HANDLE h) {
  Info info;
  info.disk = GetFileType(h) == FILE_TYPE_DISK;
  if (info.disk && GetFileInformationByHandle(h, &info.by_handle) != 0) {
    info.ok = true;
    info.attributes = info.by_handle.dwFileAttributes;
    FILE_BASIC_INFO basic{};
    if (GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) != 0)
      info.change_time = basic.ChangeTime.QuadPart;
  }
  return info;
}

bool IsLinkAttr(DWORD a) { return (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
bool IsFolderAttr(DWORD a) { return (a & FILE_ATTRIBUTE_DIRECTORY) != 0; }
bool IsReadOnlyAttr(DWORD a) { return (a & FILE_ATTRIBUTE_READONLY) != 0; }
bool IsHiddenAttr(DWORD a) { return (a & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0; }
bool IsOrdinary(const Info& i) { return i.ok && !IsLinkAttr(i.attributes) && !IsFolderAttr(i.attributes); }

// What a file of `info` is, when it is not an ordinary file, as a phrase for a message.
std::string Kind(const Info& info) {
  if (!info.disk) return "is a device or pipe, not a file";
  if (IsLinkAttr(info.attributes)) return "is a symbolic link or junction";
  if (IsFolderAttr(info.attributes)) return "is a folder";
  return "is not an ordinary file";
}

// Why `path` could not be opened (the open failed with `err`), as a phrase: what is there, looked at without
// following a link, or what the system said.
std::string Describe(const std::wstring& path, DWORD err) {
  Handle h = OpenToLook(path, Follow::kNo);
  if (h.ok()) {
    Info info = InfoOf(h.get());
    if (!IsOrdinary(info)) return Kind(info);
  }
  if (IsMissing(err)) return "does not exist";
  return "cannot be opened (" + ErrorText(err) + ")";
}

FileId IdOf(const Info& info) {
  const BY_HANDLE_FILE_INFORMATION& b = info.by_handle;
  return FileId{b.dwVolumeSerialNumber,
                (static_cast<std::uint64_t>(b.nFileIndexHigh) << 32) | b.nFileIndexLow};
}

std::uint64_t SizeOf(const Info& info) {
  return (static_cast<std::uint64_t>(info.by_handle.nFileSizeHigh) << 32) | info.by_handle.nFileSizeLow;
}

FileStat StatOf(const Info& info) {
  FileStat out;
  out.exists = true;
  out.ordinary = IsOrdinary(info);
  out.id = IdOf(info);
  out.size = SizeOf(info);
  const FILETIME& t = info.by_handle.ftLastWriteTime;
  // 100-nanosecond ticks since 1601.
  const std::int64_t ticks =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
  out.modified_ns = (ticks - 116444736000000000LL) * 100;
  if (info.change_time != 0) out.changed_ns = (info.change_time - 116444736000000000LL) * 100;
  return out;
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// A folder reached below a trusted one: it and every folder on the way held open, so the path names the
// folders that were checked for as long as this lives.
struct Walked {
  std::vector<Handle> held;
  std::wstring dir;     // the folder reached, ending in a separator
  std::string why;      // when not ok: what is wrong, naming the place
  bool absent = false;  // the folder, or one on its way, does not exist
  bool ok() const { return why.empty(); }
};

constexpr DWORD kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

// Opens `folder` as given (its own name may be a link), then each component of `below` without following a
// link or junction; with `create` missing components are made.
Walked OpenBeneath(const std::string& folder, std::string_view below, bool create) {
  Walked w;
  std::string place = folder.empty() ? "." : folder;
  std::wstring wplace = Wide(place);
  Handle top = OpenToLook(wplace, Follow::kYes, kFolderAccess, kShareFolder);
  if (!top.ok()) {
    DWORD err = GetLastError();
    w.absent = IsMissing(err);
    w.why = "folder " + place + " " + (w.absent ? std::string("does not exist") : ErrorText(err));
    return w;
  }
  if (Info info = InfoOf(top.get()); !info.ok || !IsFolderAttr(info.attributes)) {
    w.why = "folder " + place + " is not a folder";
    return w;
  }
  w.held.push_back(std::move(top));
  w.dir = wplace;
  if (!w.dir.empty() && !IsSeparator(w.dir.back())) w.dir += L'\\';
  std::string path = folder;
  for (const std::string& part : Components(below)) {
    if (!IsPlainComponent(part)) {
      w.held.clear();
      w.why = "the name " + std::string(below) + " leaves its folder";
      return w;
    }
    path += part;
    std::wstring next = w.dir + Wide(part);
    Handle h = OpenToLook(next, Follow::kNo, kFolderAccess, kShareFolder);
    if (!h.ok() && IsMissing(GetLastError()) && create) {
      if (CreateDirectoryW(next.c_str(), nullptr) != 0 || GetLastError() == ERROR_ALREADY_EXISTS)
        h = OpenToLook(next, Follow::kNo, kFolderAccess, kShareFolder);
    }
    if (!h.ok()) {
      DWORD err = GetLastError();
      w.absent = IsMissing(err);
      w.why = "folder " + path + " " + Describe(next, err);
      w.held.clear();
      return w;
    }
    Info info = InfoOf(h.get());
    if (!info.ok || IsLinkAttr(info.attributes) || !IsFolderAttr(info.attributes)) {
      w.why =
          "folder " + path + " " + (info.ok && !IsLinkAttr(info.attributes) ? "is not a folder" : Kind(info));
      w.held.clear();
      return w;
    }
    w.held.push_back(std::move(h));
    w.dir = next + L'\\';
    path += '/';
  }
  return w;
}

// Opens the file `path` to read, never following a link at its own name when `follow` is kNo; `info`
// tells what it is.
Handle OpenFileToRead(const std::wstring& path, Follow follow, Info* info) {
  DWORD flags = FILE_FLAG_SEQUENTIAL_SCAN;
  if (follow == Follow::kNo) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  Handle h(CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr));
  if (h.ok()) *info = InfoOf(h.get());
  return h;
}

// Creates `path` exclusively: fails on any entry of that name, a link included.
Handle CreateNew(const std::wstring& path) {
  return Handle(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                            nullptr));
}

bool Rewind(HANDLE h) {
  LARGE_INTEGER zero{};
  return SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) != 0;
}

// Reads up to `size` bytes; `got` is what was read (0 at the end).
bool ReadSome(HANDLE h, char* buf, DWORD size, DWORD* got) {
  return ::ReadFile(h, buf, size, got, nullptr) != 0;
}

bool WriteAll(HANDLE h, const char* data, std::size_t size) {
  while (size > 0) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD put = 0;
    if (WriteFile(h, data, chunk, &put, nullptr) == 0 || put == 0) return false;
    data += put;
    size -= put;
  }
  return true;
}

// Copies what is left of `in` to `out`.
Status CopyContent(HANDLE in, HANDLE out, const std::string& from, const std::string& to) {
  std::string buf(1 << 20, '\0');
  for (;;) {
    DWORD n = 0;
    if (!ReadSome(in, buf.data(), static_cast<DWORD>(buf.size()), &n))
      return Status::IOError("cannot read " + from + ": " + LastErrorText());
    if (n == 0) return Status::OK();
    if (!WriteAll(out, buf.data(), n)) return Status::IOError("cannot write " + to + ": " + LastErrorText());
  }
}

// Moves `from` to `to`, never over an entry of that name. False with the system's error otherwise.
bool MoveNoReplace(const std::wstring& from, const std::wstring& to) {
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

bool IsTaken(DWORD err) { return err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS; }

// Opens the ordinary file `path` for reading, following links as a program opening it would.
Status OpenOrdinary(const std::string& path, Handle* h, Info* info) {
  *h = OpenFileToRead(Wide(path), Follow::kYes, info);
  if (!h->ok()) {
    DWORD err = GetLastError();
    if (err == ERROR_ACCESS_DENIED) {
      // A folder cannot be opened as a file; say so rather than "access denied".
      Handle look = OpenToLook(Wide(path), Follow::kYes);
      if (look.ok()) {
        Info i = InfoOf(look.get());
        if (i.ok && IsFolderAttr(i.attributes))
          return Status::IOError("cannot read " + path + ": it is a folder");
      }
    }
    return Status::IOError("cannot read " + path + ": " + ErrorText(err));
  }
  if (!IsOrdinary(*info)) {
    Info what = *info;
    h->reset();
    return Status::IOError("cannot read " + path + ": it " + Kind(what));
  }
  return Status::OK();
}

class Win32WritableFile final : public WritableFile {
 public:
  // `size`: the bytes the file holds already, after which this file appends.
  Win32WritableFile(std::string path, Handle h, std::size_t size = 0)
      : path_(std::move(path)), h_(std::move(h)), size_(size) {}
  ~Win32WritableFile() override {
    if (h_.ok()) (void)FlushBuffer();
  }

  Status Append(std::string_view data) override {
    if (!h_.ok()) return Closed();
    buffer_.append(data);
    if (buffer_.size() >= kBufferLimit) return FlushBuffer();
    return Status::OK();
  }
  Status Reserve(std::size_t bytes) override {
    if (!h_.ok()) return Closed();
    if (bytes == 0) return Status::OK();
    FILE_ALLOCATION_INFO alloc{};
    alloc.AllocationSize.QuadPart = static_cast<LONGLONG>(size_ + buffer_.size() + bytes);
    if (SetFileInformationByHandle(h_.get(), FileAllocationInfo, &alloc, sizeof alloc) != 0)
      return Status::OK();
    DWORD err = GetLastError();
    if (err == ERROR_DISK_FULL || err == ERROR_HANDLE_DISK_FULL)
      return Status::IOError("cannot write " + path_ + ": " + ErrorText(err));
    return Status::OK();  // a file system that sets nothing aside
  }
  Status Flush() override {
    if (!h_.ok()) return Closed();
    return FlushBuffer();
  }
  Status Sync() override {
    CIMPORT_RETURN_IF_ERROR(Flush());
    if (FlushFileBuffers(h_.get()) == 0)
      return Status::IOError("cannot sync " + path_ + ": " + LastErrorText());
    return Status::OK();
  }
  Status Close() override {
    if (!h_.ok()) return Status::OK();
    Status s = FlushBuffer();
    if (!h_.reset() && s.ok()) s = Status::IOError("cannot close " + path_ + ": " + LastErrorText());
    return s;
  }

 private:
  static constexpr std::size_t kBufferLimit = 64 * 1024;

  Status Closed() const { return Status::IOError("file " + path_ + " is closed"); }

  // Writes the buffer whole, or cuts the file back to where it stood and reports why.
  Status FlushBuffer() {
    if (buffer_.empty()) return Status::OK();
    if (!WriteAll(h_.get(), buffer_.data(), buffer_.size())) {
      DWORD err = GetLastError();
      buffer_.clear();
      LARGE_INTEGER at;
      at.QuadPart = static_cast<LONGLONG>(size_);
      if (SetFilePointerEx(h_.get(), at, nullptr, FILE_BEGIN) != 0) (void)SetEndOfFile(h_.get());
      return Status::IOError("cannot write " + path_ + ": " + ErrorText(err));
    }
    size_ += buffer_.size();
    buffer_.clear();
    return Status::OK();
  }

  std::string path_;
  Handle h_;
  std::string buffer_;
  std::size_t size_;  // bytes of the file known to be whole
};

// A scratch folder is complaint-import.<16 hexadecimal digits> in the temporary folder, beside its marker,
// the same name with ".owner": a file the process that made the folder holds open, shared with nobody, while
// it lives. Windows closes the handle when the process ends, killed or not, so a marker that can be opened is
// a folder left by a process that is gone (see SweepScratchFolders).
constexpr wchar_t kScratchPrefix[] = L"complaint-import.";
constexpr wchar_t kScratchMarker[] = L".owner";
constexpr std::size_t kScratchRandom = 16;

// Whether `name` is the marker of a scratch folder: the exact form this file gives it, nothing else.
bool IsScratchMarker(const std::wstring& name) {
  const std::size_t prefix = std::size(kScratchPrefix) - 1, marker = std::size(kScratchMarker) - 1;
  if (name.size() != prefix + kScratchRandom + marker || name.compare(0, prefix, kScratchPrefix) != 0 ||
      name.compare(prefix + kScratchRandom, marker, kScratchMarker) != 0)
    return false;
  return std::all_of(name.begin() + prefix, name.begin() + prefix + kScratchRandom, [](wchar_t c) {
    return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
  });
}

// Removes the files of the folder `folder` (ending in a separator): links are removed, not followed; folders
// below it stay.
void RemoveFilesIn(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  std::wstring pattern = folder + L"*";
  HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
      (void)DeleteFileW((folder + found.cFileName).c_str());
  } while (FindNextFileW(find, &found) != 0);
  FindClose(find);
}

// Whether `h` is an ordinary file or, with `folder`, a folder; never a link or junction.
bool IsPlainEntry(const Handle& h, bool folder) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!h.ok() || GetFileInformationByHandle(h.get(), &info) == 0) return false;
  return !IsLinkAttr(info.dwFileAttributes) &&
         ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == folder;
}

// Removes the scratch folders in the folder `base` (ending in a separator) whose marker can be opened: those
// of processes that are gone. Only the exact names above are touched: an ordinary file as the marker and a
// folder beside it, neither a link or junction; in the folder only what is not a folder is removed, and a
// folder that is not empty then stays, with its marker. What cannot be removed is left: a later sweep tries
// again.
void SweepScratchFolders(const std::wstring& base) {
  WIN32_FIND_DATAW found;
  std::wstring pattern = base + kScratchPrefix + L"*" + kScratchMarker;
  HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return;
  std::vector<std::wstring> markers;
  do {
    if (IsScratchMarker(found.cFileName)) markers.push_back(found.cFileName);
  } while (FindNextFileW(find, &found) != 0);
  FindClose(find);
  for (const std::wstring& name : markers) {
    const std::wstring marker = base + name;
    // Shared with nobody while its process lives: opened here only once that process is gone.
    Handle held(CreateFileW(marker.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!IsPlainEntry(held, false)) continue;
    const std::wstring folder = marker.substr(0, marker.size() - (std::size(kScratchMarker) - 1));
    {
      // Held without sharing its deletion, so that nobody can put a link in its place meanwhile.
      Handle left(CreateFileW(folder.c_str(), GENERIC_READ, kShareFolder, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
      if (left.ok()) {
        if (!IsPlainEntry(left, true)) continue;
        RemoveFilesIn(folder + L"\\");
      } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
        continue;
      }
    }
    if (RemoveDirectoryW(folder.c_str()) == 0 && GetLastError() != ERROR_FILE_NOT_FOUND) continue;
    held.reset();
    (void)DeleteFileW(marker.c_str());
  }
}

class Win32ScratchFolder final : public ScratchFolder {
 public:
  Win32ScratchFolder(std::wstring wide, std::string path, std::wstring marker_path, Handle marker)
      : wide_(std::move(wide)),
        path_(std::move(path)),
        marker_path_(std::move(marker_path)),
        marker_(std::move(marker)) {}
  ~Win32ScratchFolder() override {
    RemoveFilesIn(wide_);
    (void)RemoveDirectoryW(wide_.c_str());
    // The marker goes last, so that no sweep takes the folder for one left behind meanwhile.
    marker_.reset();
    (void)DeleteFileW(marker_path_.c_str());
  }
  const std::string& path() const override { return path_; }

 private:
  std::wstring wide_;
  std::string path_;
  std::wstring marker_path_;
  Handle marker_;
};

class Win32FileLock final : public FileLock {
 public:
  Win32FileLock(std::wstring path, Handle h, FileId id) : path_(std::move(path)), h_(std::move(h)), id_(id) {}
  ~Win32FileLock() override {
    // Removed while still held, and only if the name is still this file, so no other program's lock file
    // goes.
    Handle look = OpenToLook(path_, Follow::kNo);
    if (look.ok()) {
      Info info = InfoOf(look.get());
      look.reset();
      if (info.ok && IdOf(info) == id_) (void)DeleteFileW(path_.c_str());
    }
  }

 private:
  std::wstring path_;
  Handle h_;
  FileId id_;
};

// Takes the exclusive lock of the byte LockFileItself locks, for the handle `h`, without waiting: offset
// 2^62, far beyond any byte a database engine locks (SQLite's lie just above 1 GiB, Jet's below 4 GiB) and
// any size a file reaches; a lock beyond the end of a file is allowed.
bool LockItselfByte(HANDLE h) {
  OVERLAPPED at{};
  at.Offset = 0;
  at.OffsetHigh = DWORD{1} << 30;
  return LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

// Opens the file `path` leads to for LockItselfByte: to read only, sharing everything, so that the database
// engine's and the ODBC driver's own opens, and a move of the file, are not refused on its account.
Handle OpenToLockItself(const std::wstring& path, Follow follow) {
  DWORD flags = FILE_ATTRIBUTE_NORMAL;
  if (follow == Follow::kNo) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  return Handle(CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr));
}

class Win32ItselfLock;

// The locks on files themselves that this program holds, for ReplaceFile to carry one to the file it puts in
// place.
struct ItselfLocks {
  std::mutex mu;
  std::vector<Win32ItselfLock*> held;  // guarded by mu
  Win32ItselfLock* Find(const FileId& id);
};

// Never destroyed, so that a lock released late in the program's exit still finds it.
ItselfLocks& HeldItselfLocks() {
  static ItselfLocks* locks = new ItselfLocks;
  return *locks;
}

class Win32ItselfLock final : public FileLock {
 public:
  Win32ItselfLock(Handle h, FileId id) : h(std::move(h)), id(id) {}
  ~Win32ItselfLock() override {
    ItselfLocks& locks = HeldItselfLocks();
    std::lock_guard<std::mutex> hold(locks.mu);
    locks.held.erase(std::remove(locks.held.begin(), locks.held.end(), this), locks.held.end());
  }

  // The locked file's handle and who it is; guarded by the registry's mu.
  Handle h;
  FileId id;
};

Win32ItselfLock* ItselfLocks::Find(const FileId& want) {
  for (Win32ItselfLock* lock : held)
    if (lock->id == want) return lock;
  return nullptr;
}

// Matches `name` against a pattern of '*' (any run of characters) and '?' (one character), ignoring the case
// of letters as Windows' file names do.
bool WildcardMatch(std::wstring_view pattern, std::wstring_view name) {
  auto same = [](wchar_t a, wchar_t b) { return CompareStringOrdinal(&a, 1, &b, 1, TRUE) == CSTR_EQUAL; };
  std::size_t p = 0, n = 0, star = std::wstring_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == L'?' || (pattern[p] != L'*' && same(pattern[p], name[n])))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == L'*') {
      star = p++;
      resume = n;
    } else if (star != std::wstring_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  return p == pattern.size();
}

// A file opened to read in a held folder.
class Win32FileToRead final : public FileToRead {
 public:
  Win32FileToRead(std::string path, Handle h, const Info& info)
      : path_(std::move(path)), h_(std::move(h)), info_(info), stat_(StatOf(info)) {}
  const FileStat& stat() const override { return stat_; }
  bool hidden() const override { return IsHiddenAttr(info_.attributes); }
  Status Read(char* buf, std::size_t size, std::size_t* got) override {
    DWORD n = 0;
    if (!ReadSome(h_.get(), buf, static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)), &n))
      return Status::IOError("cannot read " + path_ + ": " + LastErrorText());
    *got = n;
    return Status::OK();
  }
  Status Rewind() override {
    if (!cimport::Rewind(h_.get())) return Status::IOError("cannot read " + path_ + ": " + LastErrorText());
    return Status::OK();
  }
  void Close() override { h_.reset(); }

  const std::string& path() const { return path_; }
  HANDLE get() const { return h_.get(); }

 private:
  std::string path_;
  Handle h_;
  Info info_;
  FileStat stat_;
};

// A new file takes the permissions its folder passes on: Windows has no permission bits to copy.
class Win32NewFile final : public NewFile {
 public:
  Win32NewFile(std::string path, std::wstring target, Handle h, const Info& made)
      : path_(std::move(path)), target_(std::move(target)), h_(std::move(h)), made_(made) {}
  FileId id() const override { return IdOf(made_); }
  Status CopyFrom(FileToRead& from) override {
    auto& in = static_cast<Win32FileToRead&>(from);
    return CopyContent(in.get(), h_.get(), in.path(), path_);
  }
  Status TakePermissionsOf(const FileToRead&, bool) override { return Status::OK(); }
  Status Close(FileStat* written) override {
    if (!h_.reset()) return Status::IOError("cannot write " + path_ + ": " + LastErrorText());
    // Looked at once closed: a file system may set the times of a file when its last handle closes.
    Handle look = OpenToLook(target_, Follow::kNo);
    written_ = look.ok() ? InfoOf(look.get()) : Info();
    if (!written_.ok || IdOf(written_) != IdOf(made_))
      return Status::IOError("cannot copy to " + path_ + ": another file took its name while it was written");
    *written = StatOf(written_);
    return Status::OK();
  }
  void Discard() override {
    h_.reset();
    if (!written_.ok || IdOf(written_) == IdOf(made_)) (void)DeleteFileW(target_.c_str());
  }

 private:
  std::string path_;
  std::wstring target_;
  Handle h_;
  Info made_;
  Info written_;  // what has the name once the file is closed
};

class Win32HeldFolder final : public HeldFolder {
 public:
  Win32HeldFolder(Beneath place, Walked w) : HeldFolder(std::move(place)), w_(std::move(w)) {}

  std::unique_ptr<FileToRead> OpenToRead(const std::string& name, EntryError* err) override {
    const std::wstring path = w_.dir + Wide(name);
    Info info;
    Handle h = OpenFileToRead(path, Follow::kNo, &info);
    if (!h.ok()) {
      DWORD e = GetLastError();
      err->absent = IsMissing(e);
      err->why = Describe(path, e);
      return nullptr;
    }
    if (!IsOrdinary(info)) {
      err->why = Kind(info);
      return nullptr;
    }
    return std::make_unique<Win32FileToRead>(PathOf(name), std::move(h), info);
  }

  // The new file takes the permissions its folder passes on, from its creation: there are no bits to copy.
  std::unique_ptr<NewFile> CreateNew(const std::string& name, const FileToRead&, EntryError* err) override {
    const std::wstring target = w_.dir + Wide(name);
    Handle h = cimport::CreateNew(target);
    if (!h.ok()) {
      DWORD e = GetLastError();
      err->taken = IsTaken(e);
      err->why = ErrorText(e);
      return nullptr;
    }
    Info made = InfoOf(h.get());
    if (!made.ok) {
      err->why = LastErrorText();
      h.reset();
      (void)DeleteFileW(target.c_str());
      return nullptr;
    }
    return std::make_unique<Win32NewFile>(PathOf(name), target, std::move(h), made);
  }

  bool Stat(const std::string& name, FileStat* out, std::string* kind, EntryError* err) override {
    *out = FileStat();
    Handle look = OpenToLook(w_.dir + Wide(name), Follow::kNo);
    if (!look.ok()) {
      DWORD e = GetLastError();
      if (IsMissing(e)) return true;
      err->why = ErrorText(e);
      return false;
    }
    Info info = InfoOf(look.get());
    if (!info.ok) {
      out->exists = true;  // a device or pipe
      *kind = Kind(info);
      return true;
    }
    *out = StatOf(info);
    if (!IsOrdinary(info)) *kind = Kind(info);
    return true;
  }

  bool MoveNoReplace(const std::string& name, HeldFolder& to, const std::string& to_name,
                     EntryError* err) override {
    const std::wstring target = static_cast<Win32HeldFolder&>(to).w_.dir + Wide(to_name);
    if (cimport::MoveNoReplace(w_.dir + Wide(name), target)) return true;
    DWORD e = GetLastError();
    err->taken = IsTaken(e);
    err->why = ErrorText(e);
    return false;
  }

  bool Remove(const std::string& name, EntryError* err) override {
    if (DeleteFileW((w_.dir + Wide(name)).c_str()) != 0) return true;
    err->why = LastErrorText();
    return false;
  }

  bool MayAddFile(EntryError* err) override {
    if (OpenToLook(w_.dir, Follow::kYes, FILE_ADD_FILE).ok()) return true;
    err->why = LastErrorText();
    return false;
  }

 private:
  Walked w_;
};

class Win32FileSystem final : public FileSystem {
 public:
  bool CopiesMayOverlap() const override { return true; }  // no state kept between calls
  std::unique_ptr<HeldFolder> HoldFolder(const Beneath& at, bool create, EntryError* err) override {
    Walked w = OpenBeneath(at.folder, at.below, create);
    if (!w.ok()) {
      err->why = w.why;
      err->absent = w.absent;
      return nullptr;
    }
    return std::make_unique<Win32HeldFolder>(at, std::move(w));
  }

  bool IsOrdinaryFile(const std::string& path) override {
    if (path.empty() || path.back() == '/' || path.back() == '\\' || !RefuseNul({path}).ok()) return false;
    Handle h = OpenToLook(Wide(path), Follow::kYes);
    if (!h.ok()) return false;
    Info info = InfoOf(h.get());
    return IsOrdinary(info) && !IsHiddenAttr(info.attributes);
  }

  bool IsFolder(const std::string& path) override {
    if (path.empty() || !RefuseNul({path}).ok()) return false;
    Handle h = OpenToLook(Wide(path), Follow::kYes);
    if (!h.ok()) return false;
    Info info = InfoOf(h.get());
    return info.ok && IsFolderAttr(info.attributes);
  }

  bool FindOrdinaryFile(const std::string& pattern) override {
    if (pattern.empty() || !RefuseNul({pattern}).ok()) return false;
    std::size_t slash = pattern.find_last_of("/\\");
    std::string folder = slash == std::string::npos ? ".\\" : pattern.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    if (name.empty()) name = "*";
    if (name.find_first_of("*?") == std::string::npos) return IsOrdinaryFile(pattern);
    const std::wstring wfolder = Wide(folder);
    const std::wstring wname = Wide(name);
    WIN32_FIND_DATAW found;
    std::wstring all = wfolder + L"*";
    HANDLE find = FindFirstFileExW(all.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return false;
    bool any = false;
    do {
      const DWORD a = found.dwFileAttributes;
      if (IsFolderAttr(a) || IsHiddenAttr(a)) continue;
      if (!WildcardMatch(wname, found.cFileName)) continue;
      // A link counts when it leads to an ordinary file.
      if (IsLinkAttr(a) && !IsOrdinaryFile(Narrow(wfolder + found.cFileName))) continue;
      any = true;
    } while (!any && FindNextFileW(find, &found) != 0);
    FindClose(find);
    return any;
  }

  bool IsWritable(const std::string& path) override {
    if (path.empty() || !RefuseNul({path}).ok()) return false;
    const std::wstring w = Wide(path);
    Handle look = OpenToLook(w, Follow::kYes);
    if (!look.ok()) return false;
    Info info = InfoOf(look.get());
    if (!info.ok) return false;
    if (IsFolderAttr(info.attributes)) return OpenToLook(w, Follow::kYes, FILE_ADD_FILE).ok();
    if (IsReadOnlyAttr(info.attributes)) return false;
    return OpenToLook(w, Follow::kYes, FILE_WRITE_DATA).ok();
  }

  Status Identify(const std::string& path, FileId* id) override {
    CIMPORT_RETURN_IF_ERROR(RefuseNul({path}));
    Handle h = OpenToLook(Wide(path), Follow::kYes);
    Info info = h.ok() ? InfoOf(h.get()) : Info();
    if (!info.ok) return Status::IOError("cannot find " + path + ": " + LastErrorText());
    *id = IdOf(info);
    return Status::OK();
  }

  Status StatFile(const std::string& path, FileStat* out) override {
    *out = FileStat();
    CIMPORT_RETURN_IF_ERROR(RefuseNul({path}));
    Handle h = OpenToLook(Wide(path), Follow::kYes);
    if (!h.ok()) {
      DWORD err = GetLastError();
      if (IsMissing(err)) return Status::OK();
      return Status::IOError("cannot look at " + path + ": " + ErrorText(err));
    }
    Info info = InfoOf(h.get());
    if (!info.ok) {
      out->exists = true;  // a device or pipe
      return Status::OK();
    }
    *out = StatOf(info);
    return Status::OK();
  }

  Status ListFolder(const std::string& folder, std::vector<std::string>* names) override {
    names->clear();
    CIMPORT_RETURN_IF_ERROR(RefuseNul({folder}));
    std::string place = folder.empty() ? "." : folder;
    std::wstring pattern = Wide(place);
    if (!IsSeparator(pattern.back())) pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found;
    HANDLE find =
        FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) {
      DWORD err = GetLastError();
      if (err == ERROR_FILE_NOT_FOUND) return Status::OK();  // an empty folder without "." (a drive's root)
      return Status::IOError("cannot list folder " + place + ": " + ErrorText(err));
    }
    do {
      std::wstring name = found.cFileName;
      if (name != L"." && name != L"..") names->push_back(Narrow(name));
    } while (FindNextFileW(find, &found) != 0);
    DWORD err = GetLastError();
    FindClose(find);
    if (err != ERROR_NO_MORE_FILES)
      return Status::IOError("cannot list folder " + place + ": " + ErrorText(err));
    return Status::OK();
  }

  Status CopyFile(const std::string& from, const std::string& to) override {
    CIMPORT_RETURN_IF_ERROR(RefuseNul({from, to}));
    Handle in;
    Info info;
    CIMPORT_RETURN_IF_ERROR(OpenOrdinary(from, &in, &info));
    Handle out;
    CIMPORT_RETURN_IF_ERROR(CreateNewAt(to, &out));
    Status s = CopyContent(in.get(), out.get(), from, to);
    if (!out.reset() && s.ok()) s = Status::IOError("cannot write " + to + ": " + LastErrorText());
    if (!s.ok()) (void)DeleteFileW(Wide(to).c_str());
    return s;
  }

  Status CreateFileLike(const std::string& from, const std::string& to, FileId* id) override {
    CIMPORT_RETURN_IF_ERROR(RefuseNul({from, to}));
    Handle in;
    Info info;
    CIMPORT_RETURN_IF_ERROR(OpenOrdinary(from, &in, &info));
    Handle out;
    CIMPORT_RETURN_IF_ERROR(CreateNewAt(to, &out));
    Info made = InfoOf(out.get());
    if (!made.ok) {
      DWORD err = GetLastError();
      out.reset();
      (void)DeleteFileW(Wide(to).c_str());
      return Status::IOError("cannot create " + to + ": " + ErrorText(err));
    }
    *id = IdOf(made);
    return Status::OK();
  }

  Status RemoveFile(const std::string& path) override {
    CIMPORT_RETURN_IF_ERROR(RefuseNul({path}));
    if (DeleteFileW(Wide(path).c_str()) != 0) return Status::OK();
    DWORD err = GetLastError();
    if (IsMissing(err)) return Status::OK();
    return Status::IOError("cannot remove " + path + ": " + ErrorText(err));
  }

  Status CreateFolders(const std::string& path) override {
    CIMPORT_RETURN_IF_ERROR(RefuseNul({path}));
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(Wide(path)), ec);
    if (ec)
      return Status::IOError("cannot create folder " + path + ": " +
                             ErrorText(static_cast<DWORD>(ec.value())));
    return Status::OK();
  }

  Status ReadPrefix(const std::string& path, std::size_t max_bytes, std::string* out) override {
    out->clear();
    CIMPORT_RETURN_IF_ERROR(RefuseNul({path}));
    Handle in;
    Info info;
    CIMPORT_RETURN_IF_ERROR(OpenOrdinary(path, &in, &info));
    return ReadUpTo(in.get(), path, max_bytes, out);
  }

  Status ReadFile(const std::string& path, std::size_t max_bytes, std::string* out) override {
    out->clear();
    CIMPORT_RETURN_IF_ERROR(RefuseNul({path}));
    Handle in;
    Info info;
    CIMPORT_RETURN_IF_ERROR(OpenOrdinary(path, &in, &info));
    if (SizeOf(info) > max_bytes) return TooLarge(path, max_bytes);
    CIMPORT_RETURN_IF_ERROR(ReadUpTo(in.get(), path, max_bytes + 1, out));
    if (out->size() > max_bytes) {  // it grew while it was read
      out->clear();
      return TooLarge(path, max_bytes);
    }
    return Status::OK();
  }

  Result<std::unique_ptr<WritableFile>> NewWritableFile(const std::string& path) override {
    CIMPORT_RETURN_IF_ERROR(RefuseNul({path}));
    const std::wstring w = Wide(path);
    if (Handle look = OpenToLook(w, Follow::kNo); look.ok()) {
      Info info = InfoOf(look.get());
      look.reset();
      if (!IsOrdinary(info)) return Status::IOError("cannot create " + path + ": it " + Kind(info));
      if (IsReadOnlyAttr(info.attributes)) return ReadOnly(path);
      if (DeleteFileW(w.c_str()) == 0 && !IsMissing(GetLastError()))
        return Status::IOError("cannot replace " + path + ": " + LastErrorText());
    }
    Handle h = CreateNew(w);
    if (!h.ok()) {
      DWORD err = GetLastError();
      if (IsTaken(err))
        return Status::IOError("cannot create " + path + ": another file took its name meanwhile");
      return Status::IOError("cannot create " + path + ": " + ErrorText(err));
    }
    if (GetFileType(h.get()) != FILE_TYPE_DISK)
      return Status::IOError("cannot create " + path + ": it is a device");
    return std::unique_ptr<WritableFile>(new Win32WritableFile(path, std::move(h)));
  }

  Status ProbeWritableFile(const std::string& path) override {
    CIMPORT_RETURN_IF_ERROR(RefuseNul({path}));
    const std::wstring w = Wide(path);
    Handle look = OpenToLook(w, Follow::kNo);
    if (look.ok()) {
      Info info = InfoOf(look.get());
      if (!IsOrdinary(info)) return Status::IOError("cannot create " + path + ": it " + Kind(info));
      if (IsReadOnlyAttr(info.attributes)) return ReadOnly(path);
    } else if (!IsMissing(GetLastError())) {
      return Status::IOError("cannot create " + path + ": " + LastErrorText());
    }
    std::size_t slash = w.find_last_of(L"\\/");
    std::wstring folder = slash == std::wstring::npos ? L"." : w.substr(0, slash + 1);
    if (!OpenToLook(folder, Follow::kYes, FILE_ADD_FILE).ok())
      return Status::IOError("cannot create " + path + ": " + LastErrorText());
    return Status::OK();
  }

  Result<std::unique_ptr<WritableFile>> AppendableFile(const std::string& path) override {
    CIMPORT_RETURN_IF_ERROR(RefuseNul({path}));
    const std::wstring w = Wide(path);
    Handle h(CreateFileW(w.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h.ok()) {
      DWORD err = GetLastError();
      Handle look = OpenToLook(w, Follow::kNo);
      if (look.ok()) {
        Info info = InfoOf(look.get());
        if (!IsOrdinary(info)) return Status::IOError("cannot append to " + path + ": it " + Kind(info));
      }
      return Status::IOError("cannot append to " + path + ": " + ErrorText(err));
    }
    Info info = InfoOf(h.get());
    if (!IsOrdinary(info)) return Status::IOError("cannot append to " + path + ": it " + Kind(info));
    LARGE_INTEGER zero{};
    if (SetFilePointerEx(h.get(), zero, nullptr, FILE_END) == 0)
      return Status::IOError("cannot append to " + path + ": " + LastErrorText());
    return std::unique_ptr<WritableFile>(
        new Win32WritableFile(path, std::move(h), static_cast<std::size_t>(SizeOf(info))));
  }

  Status WriteAt(const std::string& path, const FileId& expected, std::uint64_t offset,
                 std::string_view bytes) override {
    CIMPORT_RETURN_IF_ERROR(RefuseNul({path}));
    const std::wstring w = Wide(path);
    Handle h(CreateFileW(w.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h.ok()) return Status::IOError("cannot write " + path + ": " + Describe(w, GetLastError()));
    Info info = InfoOf(h.get());
    if (!IsOrdinary(info)) return Status::IOError("cannot write " + path + ": it " + Kind(info));
    if (IdOf(info) != expected)
      return Status::IOError("cannot write " + path + ": another file took its name meanwhile");
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    if (SetFilePointerEx(h.get(), at, nullptr, FILE_BEGIN) == 0 ||
        !WriteAll(h.get(), bytes.data(), bytes.size()))
      return Status::IOError("cannot write " + path + ": " + LastErrorText());
    if (!h.reset()) return Status::IOError("cannot write " + path + ": " + LastErrorText());
    return Status::OK();
  }

  Status ReplaceFile(const std::string& from, const std::string& to) override {
    CIMPORT_RETURN_IF_ERROR(RefuseNul({from, to}));
    const std::wstring wfrom = Wide(from), wto = Wide(to);
    {
      Handle look = OpenToLook(wfrom, Follow::kNo);
      if (!look.ok() || !IsOrdinary(InfoOf(look.get())))
        return Status::IOError("cannot move " + from + " to " + to + ": it is not an ordinary file");
    }
    bool replacing = false;
    FileId replaced;
    if (Handle look = OpenToLook(wto, Follow::kNo); look.ok()) {
      Info info = InfoOf(look.get());
      if (!IsOrdinary(info)) return Status::IOError("cannot replace " + to + ": it " + Kind(info));
      replacing = true;
      replaced = IdOf(info);
    }
    ItselfLocks& locks = HeldItselfLocks();
    std::lock_guard<std::mutex> hold(locks.mu);
    Win32ItselfLock* guard = replacing ? locks.Find(replaced) : nullptr;
    // The file put in place is locked before it takes the name. Windows replaces no file that is open, so the
    // replaced file's lock goes just before the move, and comes back when the move fails.
    Handle carried;
    Info carried_info;
    if (guard != nullptr) {
      carried = OpenToLockItself(wfrom, Follow::kNo);
      if (!carried.ok() || !LockItselfByte(carried.get()))
        return Status::IOError("cannot move " + from + " to " + to + ": the lock on " + to +
                               " cannot be carried to it (" + LastErrorText() + ")");
      carried_info = InfoOf(carried.get());
      guard->h.reset();
    }
    if (MoveFileExW(wfrom.c_str(), wto.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
      DWORD err = GetLastError();
      if (guard != nullptr) {
        guard->h = OpenToLockItself(wto, Follow::kNo);
        if (guard->h.ok() && !LockItselfByte(guard->h.get())) guard->h.reset();
      }
      return Status::IOError("cannot move " + from + " to " + to + ": " + ErrorText(err));
    }
    if (guard != nullptr) {
      guard->h = std::move(carried);
      guard->id = IdOf(carried_info);
    }
    return Status::OK();
  }

  Status Fingerprint(const std::string& path, FileFingerprint* fp) override {
    CIMPORT_RETURN_IF_ERROR(RefuseNul({path}));
    Handle in;
    Info info;
    CIMPORT_RETURN_IF_ERROR(OpenOrdinary(path, &in, &info));
    BCRYPT_ALG_HANDLE alg = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    auto cannot = [&]() { return Status::IOError("cannot compute the digest of " + path); };
    if (BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return cannot();
    std::unique_ptr<void, void (*)(void*)> alg_guard(alg,
                                                     [](void* a) { BCryptCloseAlgorithmProvider(a, 0); });
    if (BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0) != 0) return cannot();
    std::unique_ptr<void, void (*)(void*)> hash_guard(hash, [](void* h) { BCryptDestroyHash(h); });
    std::string buffer(1 << 20, '\0');
    std::uint64_t total = 0;
    for (;;) {
      DWORD n = 0;
      if (!ReadSome(in.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &n))
        return Status::IOError("cannot read " + path + ": " + LastErrorText());
      if (n == 0) break;
      if (BCryptHashData(hash, reinterpret_cast<PUCHAR>(buffer.data()), n, 0) != 0) return cannot();
      total += n;
    }
    unsigned char digest[32];
    if (BCryptFinishHash(hash, digest, sizeof digest, 0) != 0) return cannot();
    fp->sha256 = Hex(digest, sizeof digest);
    fp->id = IdOf(info);
    fp->size = total;
    return Status::OK();
  }

  Result<std::unique_ptr<ScratchFolder>> NewScratchFolder() override {
    wchar_t tmp[MAX_PATH + 2];
    DWORD n = GetTempPathW(MAX_PATH + 1, tmp);
    if (n == 0 || n > MAX_PATH)
      return Status::IOError("cannot find the temporary folder: " + LastErrorText());
    std::wstring base(tmp, n);
    if (!IsSeparator(base.back())) base += L'\\';
    SweepScratchFolders(base);
    for (int attempt = 0; attempt < 100; ++attempt) {
      unsigned char random[8];
      if (BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
        return Status::IOError("cannot make a scratch folder: no random name");
      std::wstring name = base + kScratchPrefix + Wide(Hex(random, sizeof random));
      // The marker first, held from the moment it is made; then the folder beside it.
      const std::wstring marker = name + kScratchMarker;
      Handle held(CreateFileW(marker.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!held.ok()) {
        if (GetLastError() == ERROR_FILE_EXISTS) continue;
        break;
      }
      if (CreateDirectoryW(name.c_str(), nullptr) != 0) {
        name += L'\\';
        return std::unique_ptr<ScratchFolder>(
            new Win32ScratchFolder(name, Narrow(name), marker, std::move(held)));
      }
      const DWORD err = GetLastError();
      held.reset();
      (void)DeleteFileW(marker.c_str());
      SetLastError(err);
      if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    return Status::IOError("cannot make a scratch folder in " + Narrow(base) + ": " + LastErrorText());
  }

  Result<std::unique_ptr<FileLock>> LockFile(const std::string& path) override {
    CIMPORT_RETURN_IF_ERROR(RefuseNul({path}));
    const std::wstring w = Wide(path);
    for (int attempt = 0; attempt < 5; ++attempt) {
      Handle h(CreateFileW(w.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
      if (!h.ok()) {
        DWORD err = GetLastError();
        Handle look = OpenToLook(w, Follow::kNo);
        if (look.ok()) {
          Info info = InfoOf(look.get());
          if (!IsOrdinary(info))
            return Status::IOError("cannot take the lock " + path + ": it " + Kind(info));
        }
        if (err == ERROR_ACCESS_DENIED && look.ok())  // being removed by the program that held it
          continue;
        return Status::IOError("cannot take the lock " + path + ": " + ErrorText(err));
      }
      Info info = InfoOf(h.get());
      if (!IsOrdinary(info)) return Status::IOError("cannot take the lock " + path + ": it " + Kind(info));
      OVERLAPPED at{};
      if (LockFileEx(h.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) == 0) {
        DWORD err = GetLastError();
        if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING)
          return Status::IOError("another import is under way: another program holds the lock " + path);
        return Status::IOError("cannot take the lock " + path + ": " + ErrorText(err));
      }
      // The name may have been removed by the program that held the lock just before: then this lock guards
      // nothing, and the next attempt takes the new file.
      Handle now = OpenToLook(w, Follow::kNo);
      if (now.ok()) {
        Info now_info = InfoOf(now.get());
        if (now_info.ok && IdOf(now_info) == IdOf(info))
          return std::unique_ptr<FileLock>(new Win32FileLock(w, std::move(h), IdOf(info)));
      }
    }
    return Status::IOError("cannot take the lock " + path + ": it keeps being replaced");
  }

  Result<std::unique_ptr<FileLock>> LockFileItself(const std::string& path) override {
    CIMPORT_RETURN_IF_ERROR(RefuseNul({path}));
    Handle h = OpenToLockItself(Wide(path), Follow::kYes);
    if (!h.ok()) return Status::IOError("cannot take the lock on " + path + ": " + LastErrorText());
    Info info = InfoOf(h.get());
    if (!IsOrdinary(info) || !info.disk)
      return Status::IOError("cannot take the lock on " + path + ": it " + Kind(info));
    ItselfLocks& locks = HeldItselfLocks();
    std::lock_guard<std::mutex> hold(locks.mu);
    if (!LockItselfByte(h.get())) {
      DWORD err = GetLastError();
      if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING)
        return Status::IOError("another import is under way: another program is working on " + path);
      return Status::IOError("cannot take the lock on " + path + ": " + ErrorText(err));
    }
    auto lock = std::make_unique<Win32ItselfLock>(std::move(h), IdOf(info));
    locks.held.push_back(lock.get());
    return std::unique_ptr<FileLock>(std::move(lock));
  }

 private:
  // A file someone marked read-only is left as it is, not replaced behind the mark.
  static Status ReadOnly(const std::string& path) {
    return Status::IOError("cannot replace " + path + ": it is marked read-only");
  }

  // Creates the new file `to` exclusively, never through a link.
  static Status CreateNewAt(const std::string& to, Handle* out) {
    const std::wstring w = Wide(to);
    *out = CreateNew(w);
    if (out->ok()) return Status::OK();
    DWORD err = GetLastError();
    if (IsTaken(err)) {
      Handle look = OpenToLook(w, Follow::kNo);
      bool link = look.ok() && IsLinkAttr(InfoOf(look.get()).attributes);
      return Status::IOError("cannot create " + to + ": " +
                             (link ? "a symbolic link has that name" : "a file of that name exists"));
    }
    return Status::IOError("cannot create " + to + ": " + ErrorText(err));
  }

  // The buffer grows as the file turns out to be longer, so a generous limit costs nothing on a small file.
  static Status ReadUpTo(HANDLE h, const std::string& path, std::size_t max_bytes, std::string* out) {
    out->resize(std::min<std::size_t>(max_bytes, 64 * 1024));
    std::size_t got = 0;
    while (got < max_bytes) {
      if (got == out->size()) out->resize(std::min(max_bytes, out->size() * 2));
      DWORD n = 0;
      DWORD want = static_cast<DWORD>(std::min<std::size_t>(out->size() - got, 1u << 30));
      if (!ReadSome(h, out->data() + got, want, &n)) {
        out->clear();
        return Status::IOError("cannot read " + path + ": " + LastErrorText());
      }
      if (n == 0) break;
      got += n;
    }
    out->resize(got);
    return Status::OK();
  }
};

}  // namespace

FileSystem* DefaultFileSystem() {
  static Win32FileSystem fs;
  return &fs;
}

bool EntryNameFits(std::string_view name) { return ToUtf16(name).size() <= 255; }

namespace file_system_parts {

// A name that stays in its folder. Windows also reads a ':' as a drive or a file's second stream, a '\' as a
// separator, and drops trailing dots and blanks (so "..." and "x." are not what they look like).
bool IsPlainComponent(const std::string& c) {
  if (c.empty() || c == "." || c == "..") return false;
  if (c.find_first_of(":\\*?\"<>|") != std::string::npos) return false;
  if (c.back() == '.' || c.back() == ' ') return false;
  return std::none_of(c.begin(), c.end(), [](char ch) { return static_cast<unsigned char>(ch) < 32; });
}

// Hidden is an attribute on Windows (FileToRead::hidden); a dot name is an ordinary name.
bool IsHiddenName(const std::string&) { return false; }

}  // namespace file_system_parts

std::string EntryNameKey(std::string_view name) {
  // Letter by letter in the invariant culture's upper case, which is how the file system matches names.
  std::u16string wide = ToUtf16(name);
  if (wide.empty()) return std::string();
  std::u16string upper(wide.size(), u'\0');
  const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, reinterpret_cast<LPCWSTR>(wide.data()),
                              static_cast<int>(wide.size()), reinterpret_cast<LPWSTR>(upper.data()),
                              static_cast<int>(upper.size()), nullptr, nullptr, 0);
  if (n <= 0) return std::string(name);
  upper.resize(static_cast<std::size_t>(n));
  return FromUtf16(upper);
}

}  // namespace cimport
