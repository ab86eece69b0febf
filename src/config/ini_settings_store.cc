#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "config/settings_store.h"
#include "util/text_case.h"

namespace cimport::config {
namespace {

// Paths are UTF-8 inside the program; std::filesystem is told so, or on Windows it would read them in the
// code page.
std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Of(const std::filesystem::path& path) {
  const std::u8string s = path.u8string();
  return std::string(s.begin(), s.end());
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

bool IsHexDigit(char16_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// `s` without its trailing blanks, but for those inside double quotes or after a backslash, which the value
// reader keeps.
std::string_view TrimEnd(std::string_view s) {
  std::size_t keep = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\') {
      i = std::min(i + 1, s.size() - 1);
    } else if (s[i] == '"') {
      quoted = !quoted;
    } else if (IsBlank(s[i]) && !quoted) {
      continue;
    }
    keep = i + 1;
  }
  return s.substr(0, keep);
}

// Whether `s` leaves a double quote open (one escaped by a backslash does not count).
bool LeavesQuoteOpen(std::string_view s) {
  bool quoted = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == '"') {
      quoted = !quoted;
    }
  }
  return quoted;
}

// One line of the file as the form reads it: the text up to its line end or to a comment, continued over
// the next line after a backslash that ends it. Every continuation is given as a backslash and LF, whatever
// line end the file had there.
struct LogicalLine {
  std::string text;
  std::size_t equals = std::string::npos;  // the first `=` outside double quotes and not escaped
};

// Reads the line that starts at `at` (past its leading blanks) and leaves `at` at its line end.
//
// Two cases Qt reads differently, as it would lose what the writer meant:
// - A line end ends the line even inside double quotes: Qt reads a value whose closing quote is missing on
//   into the lines after it, taking their keys into the value.
// - A backslash that the file ends after (at most a line end follows it) stands for itself: it has no next
//   line to continue on, so it was typed as part of the value (`sourceStartFolder=c:\\data\\`). Qt drops it.
LogicalLine ReadLogicalLine(std::string_view text, std::size_t& at) {
  LogicalLine line;
  bool quoted = false;
  while (at < text.size()) {
    const char c = text[at];
    if (IsLineEnd(c)) break;
    if (c == ';' && !quoted) {
      // A comment, to the end of the line; a backslash in it continues nothing.
      while (at < text.size() && !IsLineEnd(text[at])) ++at;
      break;
    }
    ++at;
    if (c == '\\') {
      if (at < text.size() && IsLineEnd(text[at])) {
        std::size_t after = at + 1;
        // CR LF and LF CR are one line end.
        if (after < text.size() && IsLineEnd(text[after]) && text[after] != text[at]) ++after;
        at = after;
        if (at < text.size()) {
          line.text += "\\\n";
          continue;
        }
      }
      if (at == text.size()) {
        line.text += "\\\\";  // written escaped, so that no line written after it continues it
        break;
      }
      line.text += '\\';
      line.text += text[at++];
      continue;
    }
    if (c == '"') {
      quoted = !quoted;
    } else if (c == '=' && !quoted && line.equals == std::string::npos) {
      line.equals = line.text.size();
    }
    line.text += c;
  }
  return line;
}

// One section of the file: its name ("General" for the keys before any header) and its keys with their
// values as written, in the file's order.
struct Section {
  std::string name;
  std::vector<std::pair<std::string, std::string>> entries;
  std::unordered_map<std::string, std::size_t> index;  // each key's place in `entries`

  // The written value of `key`, or null.
  std::string* Find(std::string_view key) {
    auto at = index.find(std::string(key));
    return at == index.end() ? nullptr : &entries[at->second].second;
  }
  const std::string* Find(std::string_view key) const {
    auto at = index.find(std::string(key));
    return at == index.end() ? nullptr : &entries[at->second].second;
  }
  void Add(std::string key, std::string written) {
    index.emplace(key, entries.size());
    entries.emplace_back(std::move(key), std::move(written));
  }
};

class IniFileStore final : public SettingsStore {
 public:
  IniFileStore(FileSystem& fs, std::string path, std::vector<Section> sections)
      : fs_(fs), path_(std::move(path)), sections_(std::move(sections)) {}

  std::optional<std::string> Value(std::string_view key) const override {
    for (const Section& s : sections_) {
      if (s.name != "General") continue;
      if (const std::string* written = s.Find(key)) return DecodeIniValue(*written);
    }
    return std::nullopt;
  }

  void SetValue(std::string_view key, std::string value) override {
    std::string written = EncodeIniValue(value);
    Section* general = nullptr;
    for (Section& s : sections_)
      if (s.name == "General") general = &s;
    if (general == nullptr) {
      sections_.insert(sections_.begin(), Section{"General", {}, {}});
      general = &sections_.front();
    }
    if (std::string* w = general->Find(key)) {
      if (*w != written) dirty_ = true;
      *w = std::move(written);
      return;
    }
    general->Add(std::string(key), std::move(written));
    dirty_ = true;
  }

  Status Sync() override {
    if (!dirty_) return Status::OK();
    std::string text;
    for (const Section& s : sections_) {
      if (s.entries.empty()) continue;
      if (!text.empty()) text += "\n";
      text += "[" + s.name + "]\n";
      for (const auto& [k, w] : s.entries) text += k + "=" + w + "\n";
    }
    namespace stdfs = std::filesystem;
    std::error_code ec;
    // A link at the settings file's place (a dotfile manager's) stays, and the file it names is written.
    stdfs::path target = PathOf(path_);
    if (stdfs::is_symlink(target, ec)) {
      stdfs::path resolved = stdfs::read_symlink(target, ec);
      if (!ec) target = resolved.is_absolute() ? resolved : target.parent_path() / resolved;
    }
    auto failed = [&](const std::string& why) {
      return Status::IOError("cannot write the settings file " + path_ + ": " + why);
    };
    if (target.has_parent_path()) {
      Status made = fs_.CreateFolders(Utf8Of(target.parent_path()));
      if (!made.ok()) return failed(made.message());
    }
    const std::string fresh = Utf8Of(target) + ".new";
    Result<std::unique_ptr<WritableFile>> file = fs_.NewWritableFile(fresh);
    if (!file.ok()) return failed(file.status().message());
    Status s = (*file)->Append(text);
    if (s.ok()) s = (*file)->Sync();
    Status closed = (*file)->Close();
    if (s.ok()) s = closed;
    if (s.ok()) {
      // The new file gets the old one's permissions: it may hold the password.
      const stdfs::file_status old = stdfs::status(target, ec);
      if (!ec && stdfs::exists(old)) stdfs::permissions(PathOf(fresh), old.permissions(), ec);
      s = fs_.ReplaceFile(fresh, Utf8Of(target));
    }
    if (!s.ok()) {
      (void)fs_.RemoveFile(fresh);
      return failed(s.message());
    }
    dirty_ = false;
    return Status::OK();
  }

  std::string Location() const override { return path_; }

 private:
  FileSystem& fs_;
  std::string path_;
  std::vector<Section> sections_;
  bool dirty_ = false;
};

// The sections of an INI text, read as Qt reads them but for the two cases at ReadLogicalLine. Lines are
// ended by LF, CR or both; blank lines, comments (`;` first) and lines without a `=` are left out. Every
// value is kept in a form that reads the same and, written back as its own line, ends at that line's end: a
// quote left open is closed, and a backslash the file ended on is escaped.
std::vector<Section> ParseIni(std::string_view text) {
  std::vector<Section> sections;
  std::unordered_map<std::string, std::size_t> section_index;
  Section* current = nullptr;
  auto section = [&](const std::string& name) -> Section* {
    auto [at, added] = section_index.emplace(name, sections.size());
    if (added) sections.push_back(Section{name, {}, {}});
    return &sections[at->second];
  };
  std::size_t at = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;  // a byte order mark
  while (at < text.size()) {
    const char c = text[at];
    if (IsBlank(c) || IsLineEnd(c) || c == '\f' || c == '\v') {
      ++at;
      continue;
    }
    const LogicalLine line = ReadLogicalLine(text, at);
    const std::string_view l = line.text;
    if (l.empty()) continue;  // a comment
    if (l.front() == '[') {
      const std::size_t close = l.find(']');
      std::string_view name = l.substr(1, close == std::string_view::npos ? l.size() - 1 : close - 1);
      while (!name.empty() && IsBlank(name.front())) name.remove_prefix(1);
      while (!name.empty() && IsBlank(name.back())) name.remove_suffix(1);
      if (name.empty() || EqualFolded(name, "General")) {
        current = section("General");
        continue;
      }
      std::string kept(name);
      // A quote left open in a header would go on over the lines after it when Qt reads the file: the
      // name's quotes, and the semicolons they held, are written as Qt's escapes for them in a name
      // instead, which it reads the same.
      if (LeavesQuoteOpen(kept)) {
        std::string escaped;
        for (char ch : kept) escaped += ch == '"' ? "%22" : ch == ';' ? "%3B" : std::string(1, ch);
        kept = std::move(escaped);
      }
      current = section(kept);
      continue;
    }
    if (line.equals == std::string::npos) continue;
    if (current == nullptr) current = section("General");
    std::string key(TrimEnd(l.substr(0, line.equals)));
    std::string_view value = l.substr(line.equals + 1);
    while (!value.empty() && IsBlank(value.front())) value.remove_prefix(1);
    std::string written(TrimEnd(value));
    if (LeavesQuoteOpen(written)) written += '"';
    if (std::string* w = current->Find(key)) {
      *w = std::move(written);  // the last of a key given twice counts
    } else {
      current->Add(std::move(key), std::move(written));
    }
  }
  return sections;
}

}  // namespace

std::string EncodeIniValue(std::string_view value) {
  const std::u16string units = ToUtf16(value);
  std::string out;
  bool quote = false;
  bool escape_next_hex_digit = false;
  if (!units.empty() && units.front() == u'@') out += '@';  // a leading @ marks a typed value: doubled
  std::u16string plain;  // characters written as they are, flushed as UTF-8
  auto flush = [&]() {
    out += FromUtf16(plain);
    plain.clear();
  };
  for (char16_t c : units) {
    if (c == ';' || c == ',' || c == '=') quote = true;
    if (escape_next_hex_digit && IsHexDigit(c)) {
      flush();
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%x", static_cast<unsigned>(c));
      out += buf;
      continue;
    }
    escape_next_hex_digit = false;
    const char* named = nullptr;
    switch (c) {
      case u'\0':
        named = "\\0";
        escape_next_hex_digit = true;
        break;
      case u'\a':
        named = "\\a";
        break;
      case u'\b':
        named = "\\b";
        break;
      case u'\f':
        named = "\\f";
        break;
      case u'\n':
        named = "\\n";
        break;
      case u'\r':
        named = "\\r";
        break;
      case u'\t':
        named = "\\t";
        break;
      case u'\v':
        named = "\\v";
        break;
      case u'"':
        named = "\\\"";
        break;
      case u'\\':
        named = "\\\\";
        break;
      default:
        break;
    }
    if (named != nullptr) {
      flush();
      out += named;
    } else if (c <= 0x1F || c == 0xFEFF) {
      // A byte order mark is escaped too: Qt drops one at the start of a value, or after an escape.
      flush();
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%x", static_cast<unsigned>(c));
      out += buf;
      escape_next_hex_digit = true;
    } else {
      plain += c;
    }
  }
  flush();
  if (quote || (!out.empty() && (out.front() == ' ' || out.back() == ' '))) out = "\"" + out + "\"";
  return out;
}

std::string DecodeIniValue(std::string_view written) {
  std::vector<std::u16string> list;
  std::u16string current;
  bool is_list = false, in_quotes = false, current_quoted = false;
  std::size_t chop_limit = 0;  // blanks up to here stay when the value's unquoted end is trimmed
  std::size_t i = 0;
  auto skip_blanks = [&]() {
    while (i < written.size() && IsBlank(written[i])) ++i;
  };
  auto chop_trailing_blanks = [&]() {
    while (current.size() > chop_limit && (current.back() == u' ' || current.back() == u'\t'))
      current.pop_back();
  };
  skip_blanks();
  chop_limit = 0;
  while (i < written.size()) {
    const char c = written[i];
    if (c == '\\') {
      ++i;
      if (i >= written.size()) break;
      const char e = written[i++];
      static const std::pair<char, char16_t> kNamed[] = {
          {'a', u'\a'}, {'b', u'\b'}, {'f', u'\f'}, {'n', u'\n'},  {'r', u'\r'}, {'t', u'\t'},
          {'v', u'\v'}, {'"', u'"'},  {'?', u'?'},  {'\'', u'\''}, {'\\', u'\\'}};
      bool done = false;
      for (const auto& [name, value] : kNamed) {
        if (e == name) {
          current += value;
          done = true;
          break;
        }
      }
      if (!done) {
        if (e == 'x' && i < written.size() && IsHexDigit(static_cast<char16_t>(written[i]))) {
          unsigned v = 0;
          while (i < written.size() && IsHexDigit(static_cast<char16_t>(written[i]))) {
            const char h = written[i++];
            v = v * 16 + static_cast<unsigned>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
          }
          current += static_cast<char16_t>(v);
        } else if (e >= '0' && e <= '7') {
          unsigned v = static_cast<unsigned>(e - '0');
          while (i < written.size() && written[i] >= '0' && written[i] <= '7')
            v = v * 8 + static_cast<unsigned>(written[i++] - '0');
          current += static_cast<char16_t>(v);
        } else if (e == '\n' || e == '\r') {
          // A line continued: the line end itself is left out.
          if (i < written.size() && (written[i] == '\n' || written[i] == '\r') && written[i] != e) ++i;
        }
        // Any other escaped character is left out, as the form's reader does.
      }
      chop_limit = current.size();
      continue;
    }
    if (c == '"') {
      ++i;
      current_quoted = true;
      in_quotes = !in_quotes;
      if (!in_quotes) {
        skip_blanks();
        chop_limit = current.size();
      }
      continue;
    }
    if (c == ',' && !in_quotes) {
      if (!current_quoted) chop_trailing_blanks();
      is_list = true;
      list.push_back(std::move(current));
      current.clear();
      current_quoted = false;
      ++i;
      skip_blanks();
      chop_limit = 0;
      continue;
    }
    std::size_t j = i + 1;
    while (j < written.size() && written[j] != '\\' && written[j] != '"' && (written[j] != ',' || in_quotes))
      ++j;
    current += ToUtf16(written.substr(i, j - i));
    i = j;
  }
  if (!current_quoted) chop_trailing_blanks();
  std::u16string joined;
  if (is_list) {
    list.push_back(std::move(current));
    for (std::size_t k = 0; k < list.size(); ++k) joined += (k == 0 ? u"" : u",") + list[k];
  } else {
    joined = std::move(current);
  }
  std::string out = FromUtf16(joined);
  // A leading @ was doubled when written. Qt writes a text that holds a NUL as @String(...); any other typed
  // value (@Invalid(), @ByteArray(...)) is read as its text.
  if (out.rfind("@@", 0) == 0) {
    out.erase(0, 1);
  } else if (out.rfind("@String(", 0) == 0 && out.back() == ')') {
    out = out.substr(8, out.size() - 9);
  }
  return out;
}

Result<std::unique_ptr<SettingsStore>> OpenIniFile(FileSystem& fs, const std::string& path,
                                                   std::size_t max_bytes) {
  std::string text;
  std::error_code ec;
  if (std::filesystem::exists(PathOf(path), ec)) {
    Status read = fs.ReadFile(path, max_bytes, &text);
    if (!read.ok())
      return Status::IOError("the settings file " + path + " cannot be read: " + read.message());
  }
  return std::unique_ptr<SettingsStore>(new IniFileStore(fs, path, ParseIni(text)));
}

}  // namespace cimport::config
