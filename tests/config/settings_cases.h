// Cases the tests of the INI settings file share: values for a store to write and read back, and files typed
// by hand with what they hold. The Qt tests check the same cases against Qt's reading and writing.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace cimport::config::settings_cases {

struct ValueCase {
  const char* what;
  std::string value;
  // Qt keeps the value when it writes and reads it itself (it drops a byte order mark at a value's start).
  bool qt_keeps_it = true;
};

// A value of each kind that the form quotes, escapes or writes as it is.
inline std::vector<ValueCase> ValueCases() {
  using namespace std::string_literals;
  return {
      {"plain", "plain"},
      {"empty", ""},
      {"folder ending in a backslash", "c:\\vesko\\data\\"},
      {"one backslash", "\\"},
      {"two backslashes at the end", "ends in \\\\"},
      {"blank then backslash at the end", "a \\"},
      {"escape lookalikes", "\\x41 \\n \\0 \\"},
      {"blank inside", "/home/admin/source data/"},
      {"blanks at the ends", " leading and trailing "},
      {"tabs at the ends", "\ttabs\t"},
      {"only blanks", "   "},
      {"comma, semicolon, equals", "a,b;c=d"},
      {"semicolon first", ";not a comment"},
      {"equals first", "=x"},
      {"comma alone", ","},
      {"hash first", "#not a comment"},
      {"bracket first", "[not a section]"},
      {"quotes inside", "say \"hi\""},
      {"one quote", "\""},
      {"quoted whole", "\"quoted\""},
      {"at sign first", "@at the start"},
      {"two at signs first", "@@two"},
      {"at sign and a type's name", "@ByteArray(x)"},
      {"tab and line end", "tab\there, line\nend"},
      {"CR LF", "one\r\ntwo"},
      {"CR alone at the end", "cr\r"},
      {"line end at the end", "last\n"},
      {"NUL, then a digit",
       "nul\0"
       "7"s},
      {"control characters", "\x01\x1f\x7f\x1b"},
      {"control character, then hex digits",
       "\x1f"
       "abc"},
      {"non-ASCII", "Ærø straße ЖУК σοφία 日本"},
      {"outside the BMP", "\xF0\x9F\x98\x80 smile"},
      {"C1 control and line separator", "\xC2\x85 \xE2\x80\xA8"},
      {"byte order mark first",
       "\xEF\xBB\xBF"
       "bom",
       false},
      {"percent", "100% of %41"},
      {"connect-string lookalike", "x}y{z;PWD=other"},
  };
}

// A settings file typed by hand and the values it holds. The keys other than the program's own are left to
// the file's other sections.
struct HandTypedCase {
  const char* what;
  std::string file;
  std::map<std::string, std::string> values;  // every key of [General] it holds, with its value
  // Keys of other sections, named as Qt names them, with what Qt reads once our store has saved the file.
  std::map<std::string, std::string> qt_other = {};
  // Where Qt reads the file otherwise, why we read it as above; empty when Qt reads it the same.
  const char* qt_differs = "";
};

inline std::vector<HandTypedCase> HandTypedCases() {
  const char* kBackslashAtEnd = "Qt drops a backslash the file ends on";
  return {
      {"the smallest: a key-less line ending in a backslash", "=\\", {{"", "\\"}}, {}, kBackslashAtEnd},
      {"the last line ends in a backslash",
       "[General]\ndatabasePassword=secret\\",
       {{"databasePassword", "secret\\"}},
       {},
       kBackslashAtEnd},
      {"the last line ends in a backslash and LF",
       "[General]\nsourceStartFolder=/data\ntargetStartFolder=c:\\\\data\\\n",
       {{"sourceStartFolder", "/data"}, {"targetStartFolder", "c:\\data\\"}},
       {},
       kBackslashAtEnd},
      {"the last line ends in a backslash and CR LF",
       "[General]\r\ndatabasePassword=secret\\\r\n",
       {{"databasePassword", "secret\\"}},
       {},
       kBackslashAtEnd},
      {"a quoted value at the end misses its closing quote and ends in a backslash",
       "[General]\ndatabasePassword=\"se;cret\\",
       {{"databasePassword", "se;cret\\"}},
       {},
       kBackslashAtEnd},
      {"the last line of another section ends in a backslash",
       "[General]\ndatabasePassword=secret\n[Other]\nkey=value\\",
       {{"databasePassword", "secret"}},
       {{"Other/key", "value\\"}}},
      {"a line continued over the next",
       "[General]\ndatabasePassword=sec\\\nret\nsourceStartFolder=/data\n",
       {{"databasePassword", "secret"}, {"sourceStartFolder", "/data"}}},
      {"a line continued over an empty last line",
       "[General]\ndatabasePassword=secret\\\n\n",
       {{"databasePassword", "secret"}}},
      {"a line continued after CR alone",
       "[General]\rdatabasePassword=sec\\\rret\rsourceStartFolder=/data\r",
       {{"databasePassword", "secret"}, {"sourceStartFolder", "/data"}}},
      {"an escaped blank at a line's end",
       "[General]\ndatabasePassword=secret\\ \nsourceStartFolder=/data\n",
       {{"databasePassword", "secret"}, {"sourceStartFolder", "/data"}}},
      {"an escaped blank before a comment, in another section",
       "[A]\nkey=value\\ ;note\nnext=kept\n[B]\nother=kept\n[General]\ndatabasePassword=secret\n",
       {{"databasePassword", "secret"}},
       {{"A/key", "value"}, {"A/next", "kept"}, {"B/other", "kept"}}},
      {"a comment line ends in a backslash",
       "[General]\n; the password\\\ndatabasePassword=secret\n",
       {{"databasePassword", "secret"}}},
      {"a comment after a value ends in a backslash",
       "[General]\ndatabasePassword=secret ; was c:\\\nsourceStartFolder=/data\n",
       {{"databasePassword", "secret"}, {"sourceStartFolder", "/data"}}},
      {"a quoted value misses its closing quote",
       "[General]\ndatabasePassword=\"se;cret \nsourceStartFolder=/data\n",
       {{"databasePassword", "se;cret "}, {"sourceStartFolder", "/data"}},
       {},
       "Qt reads the lines after a quote left open into the value"},
      {"a section header leaves a quote open, with a semicolon in it",
       "[Ot\"her;x]\nkey=value\n[General]\ndatabasePassword=secret\n",
       {{"databasePassword", "secret"}},
       {{"Ot\"her;x/key", "value"}},
       "Qt reads the lines after a quote left open into the header"},
      {"lines ended by CR alone", "[General]\rdatabasePassword=secret\r", {{"databasePassword", "secret"}}},
      {"a byte order mark first",
       "\xEF\xBB\xBF"
       "databasePassword=secret\n",
       {{"databasePassword", "secret"}}},
      {"the header in other letter case and with blanks",
       "[Other]\nkey=value\n[ general ]\ndatabasePassword=secret\n",
       {{"databasePassword", "secret"}}},
      {"a section named General, as Qt writes it, is not the main one",
       "[%General]\ndatabasePassword=other\n[General]\nsourceStartFolder=/data\n",
       {{"sourceStartFolder", "/data"}},
       {{"General/databasePassword", "other"}}},
      {"a line starting with a hash is a key",
       "[General]\n#databasePassword=secret\n",
       {{"#databasePassword", "secret"}}},
  };
}

}  // namespace cimport::config::settings_cases
