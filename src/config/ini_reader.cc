#include "config/ini_reader.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "util/text_case.h"

namespace cimport::config {
namespace {

// Separator between the program's folder and the settings file's name; Windows takes it too.
constexpr char kSeparator = '/';

// A settings file is a few hundred bytes; anything past this is not one, and is not read.
constexpr std::size_t kMaxIniBytes = 1 << 20;

// Only blanks are trimmed: a tab is part of a name or value.
std::string_view TrimBlanks(std::string_view s) {
  std::size_t begin = s.find_first_not_of(' ');
  if (begin == std::string_view::npos) return {};
  std::size_t end = s.find_last_not_of(' ');
  return s.substr(begin, end - begin + 1);
}

std::string_view TrimTrailingBlanks(std::string_view s) {
  std::size_t end = s.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1);
}

// Names and words are compared by their upper-case forms, with the system's one letter-case rule.
std::string Upper(std::string_view s) { return UpperCase(s); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The position of the first non-digit at or after `i`.
std::size_t SkipDigits(std::string_view text, std::size_t i) {
  while (i < text.size() && IsDigit(text[i])) ++i;
  return i;
}

// The number `text` starts with, or 0. Accepts a sign, digits, a fraction and an exponent; anything after the
// longest such start is ignored ("30 seconds" is 30). A number too large for a double counts as none.
double LeadingNumber(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t start = i;
  i = SkipDigits(text, i);
  std::size_t digits = i - start;
  if (i < text.size() && text[i] == '.') {
    std::size_t fraction = i + 1;
    i = SkipDigits(text, fraction);
    digits += i - fraction;
  }
  if (digits == 0) return 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && IsDigit(text[j])) i = SkipDigits(text, j);
  }
  double value = 0;
  if (std::from_chars(text.data() + start, text.data() + i, value).ec != std::errc()) return 0;
  return negative ? -value : value;
}

// Splits on CR LF, LF or a lone CR. A last line without an ending still counts.
std::vector<std::string_view> Lines(std::string_view content) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.push_back(content.substr(start));
      break;
    }
    lines.push_back(content.substr(start, end - start));
    start = end + 1;
    if (content[end] == '\r' && start < content.size() && content[start] == '\n') ++start;
  }
  return lines;
}

// How an entry's value is worked out from the value as written.
enum class Rule {
  kAsWritten,
  kPath,       // the path rule
  kNumber,     // LeadingNumber
  kSetIfTrue,  // true for "TRUE"; any other value leaves the flag as it was
  kIsName,     // true for "NAME", else false
  kIsTrue,     // true for "TRUE", else false
};

// One recognised key of one section, and the member it fills: `text` for kAsWritten and kPath, `number` for
// kNumber, `flag` for the others.
struct Entry {
  std::string_view section;
  std::string_view key;
  Rule rule;
  std::string IniSettings::*text = nullptr;
  double IniSettings::*number = nullptr;
  bool IniSettings::*flag = nullptr;
};

constexpr Entry kEntries[] = {
    {"PATHS", "EXECUTE", Rule::kPath, &IniSettings::executePath},
    {"PATHS", "WORKING", Rule::kPath, &IniSettings::workingPath},
    {"PATHS", "PRIVATE", Rule::kAsWritten, &IniSettings::privatePath},
    {"PATHS", "IMPORT", Rule::kPath, &IniSettings::importPath},
    {"PATHS", "EXPORT", Rule::kPath, &IniSettings::exportPath},
    {"PATHS", "PARAMETERS", Rule::kPath, &IniSettings::parametersPath},
    {"PATHS", "ICONS", Rule::kPath, &IniSettings::iconsPath},
    {"PATHS", "OSD FORMS", Rule::kPath, &IniSettings::osdFormsPath},
    {"PATHS", "LETTERS", Rule::kPath, &IniSettings::lettersPath},
    {"PATHS", "OWNER", Rule::kAsWritten, &IniSettings::owner},
    {"DATABASE", "DEFAULTUSER", Rule::kAsWritten, &IniSettings::defaultUser},
    {"DATABASE", "CONNECTION", Rule::kAsWritten, &IniSettings::connection},
    {"DATABASE", "TIMEOUT", Rule::kNumber, nullptr, &IniSettings::timeout},
    {"DATABASE", "NOBACKUPMESSAGE", Rule::kSetIfTrue, nullptr, nullptr, &IniSettings::noBackupMessage},
    {"LETTERS", "FIRST PAGE", Rule::kAsWritten, &IniSettings::firstPage},
    {"LETTERS", "OTHER PAGES", Rule::kAsWritten, &IniSettings::otherPages},
    {"EMAIL", "EMAILID", Rule::kIsName, nullptr, nullptr, &IniSettings::emailId},
    {"EMAIL", "EMAILVISIBLE", Rule::kIsTrue, nullptr, nullptr, &IniSettings::emailVisible},
    {"EMAIL", "EMAILCLIENT", Rule::kAsWritten, &IniSettings::emailClient},
};

class Reader {
 public:
  Reader(FileSystem& fs, std::string base_folder) : fs_(fs), base_(std::move(base_folder)) {}

  void Line(std::string_view line) {
    std::size_t first = line.find_first_not_of(' ');
    if (first != std::string_view::npos && line[first] == '[') {
      section_ = Upper(TrimTrailingBlanks(line.substr(first + 1)));
      if (!section_.empty() && section_.back() == ']') section_.pop_back();
      return;
    }
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return;
    Store(Upper(TrimBlanks(line.substr(0, eq))), std::string(TrimBlanks(line.substr(eq + 1))));
  }

  IniSettings Take() { return std::move(out_); }

 private:
  void Store(const std::string& key, std::string value) {
    for (const Entry& e : kEntries) {
      if (e.section != section_ || e.key != key) continue;
      switch (e.rule) {
        case Rule::kAsWritten:
          out_.*e.text = std::move(value);
          break;
        case Rule::kPath:
          // Kept as written when a file matches it, otherwise behind the base folder.
          out_.*e.text = fs_.FindOrdinaryFile(value) ? value : base_ + value;
          break;
        case Rule::kNumber:
          out_.*e.number = LeadingNumber(value);
          break;
        case Rule::kSetIfTrue:
          if (Upper(value) == "TRUE") out_.*e.flag = true;
          break;
        case Rule::kIsName:
          out_.*e.flag = Upper(value) == "NAME";
          break;
        case Rule::kIsTrue:
          out_.*e.flag = Upper(value) == "TRUE";
          break;
      }
      return;
    }
  }

  FileSystem& fs_;
  const std::string base_;
  std::string section_;
  IniSettings out_;
};

}  // namespace

std::string BaseFolder(const std::string& program_folder) {
  // Walk back over seven characters, counting a UTF-8 sequence (lead byte and its continuation bytes) as one.
  std::size_t end = program_folder.size();
  for (int chars = 0; chars < 7; ++chars) {
    if (end == 0) return {};
    --end;
    while (end > 0 && (static_cast<unsigned char>(program_folder[end]) & 0xC0) == 0x80) --end;
  }
  return program_folder.substr(0, end);
}

std::string IniFolder(FileSystem& fs, const std::string& program_folder, const std::string& system_folder) {
  if (fs.IsOrdinaryFile(program_folder + kSeparator + kIniFileName)) return program_folder;
  if (!system_folder.empty() && fs.IsOrdinaryFile(system_folder + kSeparator + kIniFileName))
    return system_folder;
  return program_folder;
}

IniSettings ReadINI(FileSystem& fs, const std::string& program_folder) {
  std::string content;
  if (!fs.ReadFile(program_folder + kSeparator + kIniFileName, kMaxIniBytes, &content).ok())
    return IniSettings();
  Reader reader(fs, BaseFolder(program_folder));
  for (std::string_view line : Lines(content)) reader.Line(line);
  return reader.Take();
}

}  // namespace cimport::config
