#include "db/odbc/odbc_secret.h"

#include <algorithm>
#include <vector>

#include "util/text_case.h"

namespace cimport::db::odbc {

std::string QuoteConnectValue(std::string_view value) {
  std::string out = "{";
  for (char c : value) {
    out += c;
    if (c == '}') out += '}';
  }
  return out + "}";
}

std::string ConnectValue(const std::string& value) {
  const bool plain = !value.empty() && value.find_first_of(";{}") == std::string::npos &&
                     value.front() != ' ' && value.back() != ' ';
  return plain ? value : QuoteConnectValue(value);
}

namespace {

constexpr char kMask[] = "***";
constexpr std::size_t kShortestCut = 3;  // a cut-off start of the password shorter than this stays
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD: a character cut in two reads as this

// The forms `secret` can appear in, longest first.
std::vector<std::string> FormsOf(const std::string& secret) {
  const std::string quoted = QuoteConnectValue(secret);
  std::vector<std::string> forms = {secret, quoted, quoted.substr(1, quoted.size() - 2),
                                    FromUtf16(ToUtf16(secret))};
  std::sort(forms.begin(), forms.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
  return forms;
}

bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool KeywordAt(std::string_view text, std::size_t at, std::string_view keyword) {
  if (at + keyword.size() > text.size()) return false;
  for (std::size_t i = 0; i < keyword.size(); ++i) {
    if (Lower(text[at + i]) != keyword[i]) return false;
  }
  return (at == 0 || !IsWordChar(text[at - 1])) &&
         (at + keyword.size() == text.size() || !IsWordChar(text[at + keyword.size()]));
}

// Where the value that starts at `at` ends: past its closing brace ('}}' being a brace inside) when it is
// braced, else at the next ';'; the end of the text when the value was cut.
std::size_t ValueEnd(std::string_view text, std::size_t at) {
  if (at < text.size() && text[at] == '{') {
    for (std::size_t i = at + 1; i < text.size(); ++i) {
      if (text[i] != '}') continue;
      if (i + 1 < text.size() && text[i + 1] == '}') {
        ++i;
        continue;
      }
      return i + 1;
    }
    return text.size();
  }
  const std::size_t semicolon = text.find(';', at);
  return semicolon == std::string_view::npos ? text.size() : semicolon;
}

// `text` with the value of each PWD= and PASSWORD= that is not masked yet masked.
std::string WithoutPasswordValues(const std::string& text) {
  std::string out;
  std::size_t copied = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    std::size_t after = 0;
    if (KeywordAt(text, at, "pwd")) {
      after = at + 3;
    } else if (KeywordAt(text, at, "password")) {
      after = at + 8;
    } else {
      continue;
    }
    while (after < text.size() && text[after] == ' ') ++after;
    if (after >= text.size() || text[after] != '=') continue;
    ++after;
    while (after < text.size() && text[after] == ' ') ++after;
    const std::size_t end = ValueEnd(text, after);
    if (text.compare(after, end - after, kMask) == 0 || end == after) continue;
    out.append(text, copied, after - copied);
    out += kMask;
    copied = end;
    at = end - 1;
  }
  out.append(text, copied, std::string::npos);
  return out;
}

// `text` with the longest start of a form (kShortestCut characters or more) that ends it masked, a character
// cut in two at the very end included.
std::string WithoutCutEnd(std::string text, const std::vector<std::string>& forms) {
  std::string_view body = text;
  if (body.size() >= kReplacement.size() && body.substr(body.size() - kReplacement.size()) == kReplacement)
    body.remove_suffix(kReplacement.size());
  std::size_t longest = 0;
  for (const std::string& form : forms) {
    for (std::size_t n = std::min(form.size(), body.size()); n >= kShortestCut && n > longest; --n) {
      if (body.substr(body.size() - n) == std::string_view(form).substr(0, n)) {
        longest = n;
        break;
      }
    }
  }
  if (longest == 0) return text;
  text.erase(body.size() - longest);
  return text + kMask;
}

}  // namespace

std::string WithoutSecret(std::string_view text, const std::string& secret) {
  if (secret.empty()) return std::string(text);
  const std::vector<std::string> forms = FormsOf(secret);
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    bool matched = false;
    for (const std::string& form : forms) {
      if (!form.empty() && text.compare(at, form.size(), form) == 0) {
        out += kMask;
        at += form.size();
        matched = true;
        break;
      }
    }
    if (!matched) out += text[at++];
  }
  return WithoutCutEnd(WithoutPasswordValues(out), forms);
}

}  // namespace cimport::db::odbc
