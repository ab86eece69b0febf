/*
 * Runs ReadINI, BaseFolder, IniFolder and ProgramFolder against expected results, mostly without
 * touching the disk. ReadText puts INI text into a FakeFileSystem at the program folder's
 * complain.INI and returns the IniSettings that ReadINI makes of it. The parameterized suite
 * compares one string member per case, while flags, the timeout, and the order of searches have
 * tests of their own, since they are not plain strings. Tests that depend on real folders, file
 * kinds or sizes build them in a TempDir and go through DefaultFileSystem.
 */
#include "config/ini_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace cimport::config {
namespace {

using ::testing::ElementsAre;

// Serves one settings file and answers file searches from a fixed set of patterns, recording each search.
class FakeFileSystem final : public FileSystemWrapper {
 public:
  // The base class needs a file system to wrap; the four overrides below answer from the members
  // instead of the disk.
  FakeFileSystem() : FileSystemWrapper(*DefaultFileSystem()) {}
  std::map<std::string, std::string> files;  // path -> content
  std::set<std::string> matching;            // patterns for which a search finds a file
  // Makes ReadFile fail while IsOrdinaryFile still reports the file, which separates a failed read
  // from a missing file.
  bool unreadable = false;
  // Patterns in call order, repeats included, so a test can check both what was searched for and
  // what was not.
  std::vector<std::string> searched;

  // Paths are compared exactly, so COMPLAIN.INI and complain.INI are two different files here,
  // whatever the host does.
  bool IsOrdinaryFile(const std::string& path) override { return files.count(path) > 0; }
  bool IsFolder(const std::string&) override { return false; }
  // Wildcards are not expanded: a pattern matches only if the same string is in matching. With
  // matching left empty, every search fails and path values get the base folder.
  bool FindOrdinaryFile(const std::string& pattern) override {
    searched.push_back(pattern);
    return matching.count(pattern) > 0;
  }
  Status ReadFile(const std::string& path, std::size_t max_bytes, std::string* out) override {
    auto it = files.find(path);
    if (unreadable || it == files.end()) return Status::IOError("cannot read " + path);
    // The limit is inclusive: content of exactly max_bytes is still served, one byte more is an
    // error. The output string is left untouched on both error paths.
    if (it->second.size() > max_bytes) return Status::IOError("cannot read " + path + ": too large");
    *out = it->second;
    return Status::OK();
  }
};

// The program sits in /opt/apps/tool12, so the base folder is /opt/apps.
constexpr const char* kProgram = "/opt/apps/tool12";
// kProgram without its last seven characters, "/tool12". The two constants must change together,
// or the expected paths no longer fit.
constexpr const char* kBase = "/opt/apps";

// Takes the fake from the caller, who can set matching or unreadable first and look at searched
// afterwards.
IniSettings ReadText(const std::string& ini, FakeFileSystem& fs) {
  fs.files[std::string(kProgram) + "/complain.INI"] = ini;
  return ReadINI(fs, kProgram);
}

// For cases that need no set-up: the fake starts empty, so no path value is ever found by a
// search.
IniSettings ReadText(const std::string& ini) {
  FakeFileSystem fs;
  return ReadText(ini, fs);
}

// One INI text and the single string member it should affect. The name becomes part of the test's
// name, so it may hold only letters, digits and underscores and must be unique within its
// instantiation.
struct TextCase {
  const char* name;
  std::string ini;
  // Pointer to member, so one test body can check any string setting. Settings of type bool or
  // double cannot be named this way.
  std::string IniSettings::*member;
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TextCase; without it, failures would show the case as raw bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class IniTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(IniTextTest, WorksOutValue) {
  const TextCase& c = GetParam();
  IniSettings got = ReadText(c.ini);
  EXPECT_EQ(got.*c.member, c.expected);
}

// A std::string so that the tables can write B + "x". The base folder goes in front of a value
// with no separator: LETTERS=x gives "/opt/appsx".
const std::string B = kBase;

// Blanks outside the brackets are dropped, but those inside belong to the name, so "[ PATHS ]" is
// an unknown section and its keys are ignored. One closing bracket is optional; a second one
// becomes part of the name. A line starting with a bracket is a section even if it holds an equals
// sign: "[OWNER=b" ends PATHS, so the OWNER=c after it is lost and owner stays empty.
INSTANTIATE_TEST_SUITE_P(
    Sections, IniTextTest,
    ::testing::Values(
        TextCase{"LowerCaseSection", "[paths]\r\nOWNER=me\r\n", &IniSettings::owner, "me"},
        TextCase{"UpperCaseSection", "[PATHS]\r\nOWNER=me\r\n", &IniSettings::owner, "me"},
        TextCase{"BlanksAroundBrackets", "   [Paths]   \r\nOWNER=me\r\n", &IniSettings::owner, "me"},
        TextCase{"NoClosingBracket", "[PATHS\r\nOWNER=me\r\n", &IniSettings::owner, "me"},
        TextCase{"BlanksInsideBrackets", "[ PATHS ]\r\nOWNER=me\r\n", &IniSettings::owner, ""},
        TextCase{"BlankAfterOpeningBracket", "[ PATHS]\r\nOWNER=me\r\n", &IniSettings::owner, ""},
        TextCase{"BlankBeforeClosingBracket", "[PATHS ]\r\nOWNER=me\r\n", &IniSettings::owner, ""},
        TextCase{"DoubleClosingBracket", "[PATHS]]\r\nOWNER=me\r\n", &IniSettings::owner, ""},
        TextCase{"KeyBeforeAnySection", "OWNER=me\r\n[PATHS]\r\n", &IniSettings::owner, ""},
        TextCase{"UnknownSectionEndsKnownOne", "[PATHS]\r\nOWNER=a\r\n[OTHER]\r\nOWNER=b\r\n",
                 &IniSettings::owner, "a"},
        TextCase{"SectionLineHoldingEquals", "[PATHS]\r\n[OWNER=b\r\nOWNER=c\r\n", &IniSettings::owner, ""},
        TextCase{"SectionReturnsLater", "[PATHS]\r\n[EMAIL]\r\n[paths]\r\nOWNER=c\r\n", &IniSettings::owner,
                 "c"},
        TextCase{"KeyOfOtherSection", "[PATHS]\r\nFIRST PAGE=p\r\n", &IniSettings::firstPage, ""},
        TextCase{"LettersAsSection", "[LETTERS]\r\nFIRST PAGE=p\r\n", &IniSettings::firstPage, "p"},
        TextCase{"LettersKeyUnderLettersSection", "[LETTERS]\r\nLETTERS=x\r\n", &IniSettings::lettersPath,
                 ""},
        TextCase{"LettersKeyUnderPaths", "[PATHS]\r\nLETTERS=x\r\n", &IniSettings::lettersPath, B + "x"}),
    [](const auto& info) { return std::string(info.param.name); });

// A line splits at its first equals sign, so "OWNER==b=" gives "=b=". Blanks around key and value
// are trimmed, but tabs are not, and blanks inside a key must match exactly. For these string
// settings the last occurrence wins even when it is empty. CR LF, a bare LF and a bare CR each end
// a line, and the last line needs no ending.
INSTANTIATE_TEST_SUITE_P(
    KeysAndValues, IniTextTest,
    ::testing::Values(
        TextCase{"KeyTrimmedAndUpperCased", "[PATHS]\r\n   private   =   My Folder\\   \r\n",
                 &IniSettings::privatePath, "My Folder\\"},
        TextCase{"MixedCaseKey", "[Email]\r\nEmailClient=Outlook\r\n", &IniSettings::emailClient, "Outlook"},
        TextCase{"TabIsNotTrimmed", "[PATHS]\r\n\tOWNER=me\r\n", &IniSettings::owner, ""},
        TextCase{"InnerBlanksOfKeyCount", "[PATHS]\r\nOSD  FORMS=f\r\n", &IniSettings::osdFormsPath, ""},
        TextCase{"TwoEquals", "[PATHS]\r\nOWNER=a=b\r\n", &IniSettings::owner, "a=b"},
        TextCase{"ValueStartingWithEquals", "[PATHS]\r\nOWNER==b=\r\n", &IniSettings::owner, "=b="},
        TextCase{"EmptyValue", "[PATHS]\r\nOWNER=\r\n", &IniSettings::owner, ""},
        TextCase{"LineWithoutEquals", "[PATHS]\r\nOWNER\r\n", &IniSettings::owner, ""},
        TextCase{"RepeatedKeyLaterWins", "[PATHS]\r\nOWNER=first\r\nowner=second\r\n", &IniSettings::owner,
                 "second"},
        TextCase{"RepeatedKeyLaterEmptyWins", "[PATHS]\r\nOWNER=first\r\nOWNER=\r\n", &IniSettings::owner,
                 ""},
        TextCase{"RepeatedAcrossSections", "[PATHS]\r\nOWNER=a\r\n[EMAIL]\r\n[PATHS]\r\nOWNER=b\r\n",
                 &IniSettings::owner, "b"},
        TextCase{"BareLineFeeds", "[PATHS]\nOWNER=me\nPRIVATE=p\n", &IniSettings::privatePath, "p"},
        TextCase{"BareCarriageReturns", "[PATHS]\rOWNER=me\rPRIVATE=p\r", &IniSettings::owner, "me"},
        TextCase{"LastLineWithoutEnding", "[PATHS]\r\nOWNER=me", &IniSettings::owner, "me"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every key of the table lands in its own member: path-rule keys get the base folder (nothing matches in the
// fake), the others keep the value as written.
INSTANTIATE_TEST_SUITE_P(
    EveryKey, IniTextTest,
    ::testing::Values(
        TextCase{"Execute", "[PATHS]\r\nEXECUTE=v\\\r\n", &IniSettings::executePath, B + "v\\"},
        TextCase{"Working", "[PATHS]\r\nWORKING=v\\\r\n", &IniSettings::workingPath, B + "v\\"},
        TextCase{"Private", "[PATHS]\r\nPRIVATE=v\\\r\n", &IniSettings::privatePath, "v\\"},
        TextCase{"Import", "[PATHS]\r\nIMPORT=v\\\r\n", &IniSettings::importPath, B + "v\\"},
        TextCase{"Export", "[PATHS]\r\nEXPORT=v\\\r\n", &IniSettings::exportPath, B + "v\\"},
        TextCase{"Parameters", "[PATHS]\r\nPARAMETERS=v\\\r\n", &IniSettings::parametersPath, B + "v\\"},
        TextCase{"Icons", "[PATHS]\r\nICONS=v\\\r\n", &IniSettings::iconsPath, B + "v\\"},
        TextCase{"OsdForms", "[PATHS]\r\nOSD FORMS=v\\\r\n", &IniSettings::osdFormsPath, B + "v\\"},
        TextCase{"Letters", "[PATHS]\r\nLETTERS=v\\\r\n", &IniSettings::lettersPath, B + "v\\"},
        TextCase{"Owner", "[PATHS]\r\nOWNER=v\\\r\n", &IniSettings::owner, "v\\"},
        TextCase{"DefaultUser", "[DATABASE]\r\nDEFAULTUSER=Admin\r\n", &IniSettings::defaultUser, "Admin"},
        TextCase{"Connection", "[DATABASE]\r\nCONNECTION=;PWD=x\r\n", &IniSettings::connection, ";PWD=x"},
        TextCase{"FirstPage", "[LETTERS]\r\nFIRST PAGE=Head.doc\r\n", &IniSettings::firstPage, "Head.doc"},
        TextCase{"OtherPages", "[LETTERS]\r\nOTHER PAGES=Rest.doc\r\n", &IniSettings::otherPages, "Rest.doc"},
        TextCase{"EmailClient", "[EMAIL]\r\nEMAILCLIENT=Mail\r\n", &IniSettings::emailClient, "Mail"}),
    [](const auto& info) { return std::string(info.param.name); });

// WORKING is trimmed before the search, found, and kept as it is. IMPORT is not found, so the base
// folder goes in front even though the value starts with a drive: "/opt/appsD:\in\". Each value is
// searched for once, in file order, without the base folder.
TEST(ReadINITest, PathRuleSearchesValueAsWrittenAndKeepsItWhenFound) {
  FakeFileSystem fs;
  fs.matching = {"C:\\data\\"};
  IniSettings got = ReadText("[PATHS]\r\n  working = C:\\data\\ \r\nIMPORT=D:\\in\\\r\n", fs);
  EXPECT_EQ(got.workingPath, "C:\\data\\");
  EXPECT_EQ(got.importPath, B + "D:\\in\\");
  EXPECT_THAT(fs.searched, ElementsAre("C:\\data\\", "D:\\in\\"));
}

// PRIVATE ends in a backslash like a path but is outside the path rule, so it must not cause a
// search either.
TEST(ReadINITest, ValuesKeptAsWrittenAreNotSearchedFor) {
  FakeFileSystem fs;
  ReadText("[PATHS]\r\nPRIVATE=p\\\r\nOWNER=o\r\n[LETTERS]\r\nFIRST PAGE=f\r\n", fs);
  EXPECT_THAT(fs.searched, ::testing::IsEmpty());
}

// The whole trimmed value has to be "true" in any letter case; "yes" and "TRUEX" do not count.
// Once set, the flag stays set: TRUE followed by False still gives true, unlike the string
// settings, where the last line wins.
TEST(ReadINITest, NoBackupMessageOnlySetByTrue) {
  struct Case {
    std::string lines;
    bool expected;
  };
  for (const Case& c : std::vector<Case>{{"", false},
                                         {"NOBACKUPMESSAGE=False\r\n", false},
                                         {"NOBACKUPMESSAGE=TRUE\r\n", true},
                                         {"nobackupmessage = true \r\n", true},
                                         {"NOBACKUPMESSAGE=yes\r\n", false},
                                         {"NOBACKUPMESSAGE=TRUEX\r\n", false},
                                         {"NOBACKUPMESSAGE=TRUE\r\nNOBACKUPMESSAGE=False\r\n", true},
                                         {"NOBACKUPMESSAGE=False\r\nNOBACKUPMESSAGE=True\r\n", true}}) {
    EXPECT_EQ(ReadText("[DATABASE]\r\n" + c.lines).noBackupMessage, c.expected) << c.lines;
  }
}

// EMAILID is on for the value "name" and EMAILVISIBLE for "true", in any letter case and as the
// whole value, so "names" is off. Here a later line can switch a flag off again, which
// NOBACKUPMESSAGE does not allow.
TEST(ReadINITest, EmailFlags) {
  struct Case {
    std::string lines;
    bool emailId;
    bool emailVisible;
  };
  for (const Case& c : std::vector<Case>{{"", false, false},
                                         {"EMAILID=name\r\nEMAILVISIBLE=true\r\n", true, true},
                                         {"EmailID = NAME \r\nEMAILVISIBLE=TRUE\r\n", true, true},
                                         {"EMAILID=other\r\nEMAILVISIBLE=yes\r\n", false, false},
                                         {"EMAILID=names\r\nEMAILVISIBLE=\r\n", false, false},
                                         {"EMAILID=name\r\nEMAILID=other\r\n", false, false},
                                         {"EMAILVISIBLE=true\r\nEMAILVISIBLE=false\r\n", false, false}}) {
    IniSettings got = ReadText("[EMAIL]\r\n" + c.lines);
    EXPECT_EQ(got.emailId, c.emailId) << c.lines;
    EXPECT_EQ(got.emailVisible, c.emailVisible) << c.lines;
  }
}

// The longest numeric start of the value counts: "30 seconds" gives 30, and "12e" gives 12 because
// an exponent without digits is left out. No number at all gives 0, and so does 1e999, which is
// too large for a double. A later line replaces an earlier one even when it holds no number, so 45
// followed by x ends as 0.
TEST(ReadINITest, TimeoutIsTheNumberTheValueStartsWith) {
  struct Case {
    std::string lines;
    double expected;
  };
  for (const Case& c : std::vector<Case>{{"", 0},
                                         {"TIMEOUT=30\r\n", 30},
                                         {"TIMEOUT = 30 seconds\r\n", 30},
                                         {"TIMEOUT=abc\r\n", 0},
                                         {"TIMEOUT=\r\n", 0},
                                         {"TIMEOUT=-5\r\n", -5},
                                         {"TIMEOUT=+7\r\n", 7},
                                         {"TIMEOUT=2.5\r\n", 2.5},
                                         {"TIMEOUT=.5s\r\n", 0.5},
                                         {"TIMEOUT=1e3\r\n", 1000},
                                         {"TIMEOUT=12e\r\n", 12},
                                         {"TIMEOUT=-\r\n", 0},
                                         {"TIMEOUT=1e999\r\n", 0},
                                         {"TIMEOUT=45\r\nTIMEOUT=x\r\n", 0}}) {
    EXPECT_DOUBLE_EQ(ReadText("[DATABASE]\r\n" + c.lines).timeout, c.expected) << c.lines;
  }
}

// Both failures must give default settings, not an error. In the second half the file is listed
// with a valid OWNER line, so only the failed read can explain an empty result.
TEST(ReadINITest, MissingOrUnreadableFileGivesNoValues) {
  FakeFileSystem missing;
  EXPECT_EQ(ReadINI(missing, kProgram), IniSettings());

  FakeFileSystem unreadable;
  unreadable.unreadable = true;
  EXPECT_EQ(ReadText("[PATHS]\r\nOWNER=me\r\n", unreadable), IniSettings());
}

// Something other than an ordinary file of a sensible size at complain.INI is skipped; FIFOs and devices are
// in ini_reader_posix_test.cc.
TEST(ReadINITest, AFolderOrAnOverLargeFileIsSkipped) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    std::function<void(const std::string& ini)> make;
  };
  const std::vector<Case> cases = {
      {"folder", [](const std::string& ini) { fs::create_directory(ini); }},
      {"over-large file",
       [](const std::string& ini) {
         // The valid OWNER line comes first, so reading even the start of this file of just over 2
         // MiB would set owner and fail the comparison.
         testing::WriteFile(ini, "[PATHS]\r\nOWNER=me\r\n" + std::string(2 << 20, ';'));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir tmp;
    const std::string program = tmp.File("apps/tool12");
    // The program folder has to exist before make runs, since neither maker creates parent
    // folders.
    fs::create_directories(program);
    c.make(program + "/complain.INI");
    EXPECT_EQ(ReadINI(*DefaultFileSystem(), program), IniSettings());
  }
}

// Neither another letter case nor the parent folder is tried as a fallback.
TEST(ReadINITest, ReadsFileNamedExactlyInProgramFolder) {
  FakeFileSystem fs;
  fs.files["/opt/apps/tool12/COMPLAIN.INI"] = "[PATHS]\r\nOWNER=upper\r\n";
  fs.files["/opt/apps/complain.INI"] = "[PATHS]\r\nOWNER=parent\r\n";
  EXPECT_EQ(ReadINI(fs, kProgram), IniSettings());
}

// "/opt" has only four characters, so the base folder is empty and the unmatched value comes back
// with nothing in front.
TEST(ReadINITest, ShortProgramFolderHasNoBaseFolder) {
  FakeFileSystem fs;
  fs.files["/opt/complain.INI"] = "[PATHS]\r\nWORKING=data\\\r\n";
  EXPECT_EQ(ReadINI(fs, "/opt").workingPath, "data\\");
}

// Characters are counted, not path parts: "/abcdefg" has eight and leaves "/", while seven or
// fewer leave an empty string. Dropping seven bytes from the last example would leave "/srv/x/"
// with its slash.
TEST(BaseFolderTest, DropsLastSevenCharacters) {
  EXPECT_EQ(BaseFolder("/opt/apps/tool12"), "/opt/apps");
  EXPECT_EQ(BaseFolder("/abcdefg"), "/");
  EXPECT_EQ(BaseFolder("/abcdef"), "");
  EXPECT_EQ(BaseFolder("/ab"), "");
  EXPECT_EQ(BaseFolder(""), "");
  // Seven characters, eight bytes: a UTF-8 character is not split.
  EXPECT_EQ(BaseFolder("/srv/x/w\xC3\xB6rter"), "/srv/x");
}

// The path rule against the host's file system: only an ordinary, visible file counts as a match.
TEST(ReadINITest, PathRuleOnRealFolders) {
  testing::TempDir tmp;
  namespace fs = std::filesystem;
  const std::string program = tmp.File("apps/tool12");
  // The program folder less "/tool12", which is what the path rule puts in front of values without
  // a match.
  const std::string base = tmp.File("apps");
  fs::create_directories(program);
  fs::create_directories(tmp.File("data"));
  fs::create_directories(tmp.File("empty"));
  fs::create_directories(tmp.File("hidden"));
  testing::WriteFile(tmp.File("data/a.mdb"), "x");
  testing::WriteHiddenFile(tmp.File("hidden"), "a.mdb", "x");

  // A trailing slash asks for any file in the folder. Only data/ holds a visible one; empty/ has
  // none, and the only file in hidden/ does not count.
  const std::string data = tmp.File("data/");
  const std::string empty = tmp.File("empty/");
  const std::string hidden = tmp.File("hidden/");
  const std::string file = tmp.File("data/a.mdb");
  const std::string wildcard = tmp.File("data/*.mdb");
  // Without the trailing slash the pattern names the folder itself, which is not an ordinary file,
  // so it counts as no match.
  const std::string folder = tmp.File("data");
  const std::string nomatch = tmp.File("data/*.txt");
  // Each pattern goes under a different path key, so one read covers all seven and no value
  // overwrites another.
  testing::WriteFile(program + "/complain.INI", "[PATHS]\r\nWORKING=" + data + "\r\nIMPORT=" + empty +
                                                    "\r\nEXPORT=" + hidden + "\r\nPARAMETERS=" + file +
                                                    "\r\nEXECUTE=" + wildcard + "\r\nICONS=" + folder +
                                                    "\r\nLETTERS=" + nomatch + "\r\n");

  IniSettings got = ReadINI(*DefaultFileSystem(), program);
  EXPECT_EQ(got.workingPath, data);
  EXPECT_EQ(got.importPath, base + empty);
  EXPECT_EQ(got.exportPath, base + hidden);
  EXPECT_EQ(got.parametersPath, file);
  EXPECT_EQ(got.executePath, wildcard);
  EXPECT_EQ(got.iconsPath, base + folder);
  EXPECT_EQ(got.lettersPath, base + nomatch);
}

TEST(ReadINITest, MissingFileOnRealFolder) {
  testing::TempDir tmp;
  EXPECT_EQ(ReadINI(*DefaultFileSystem(), tmp.path()), IniSettings());
}

// An installed program's folder holds no complain.INI, so it reads the one in the system's folder; a file
// beside the program comes first, and something other than a file there does not hide the system's.
TEST(IniFolderTest, BesideTheProgramFirstThenTheSystemFolder) {
  const std::string system = "/etc/complaint-import";
  // The files that exist, the system folder passed in, and the folder, not the file path, that
  // IniFolder should return.
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::string system_folder;
    std::string expected;
  };
  // With no file anywhere, the program folder is still the answer, and ReadINI then finds nothing
  // there. An empty system folder means there is none, so the existing system file is not
  // considered. COMPLAIN.INI beside the program does not count, so the system folder is chosen.
  const std::vector<Case> cases = {
      {"beside the program", {"/opt/apps/tool12/complain.INI", system + "/complain.INI"}, system, kProgram},
      {"only in the system folder", {system + "/complain.INI"}, system, system},
      {"nowhere", {}, system, kProgram},
      {"no system folder on this platform", {system + "/complain.INI"}, "", kProgram},
      {"other letter case beside the program",
       {"/opt/apps/tool12/COMPLAIN.INI", system + "/complain.INI"},
       system,
       system},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem fs;
    // Only the presence of the file matters to the choice, so the content is minimal.
    for (const std::string& f : c.files) fs.files[f] = "[PATHS]\r\n";
    EXPECT_EQ(IniFolder(fs, kProgram, c.system_folder), c.expected);
  }
}

// The result is checked for success and then for being non-empty before back() is called, which is
// undefined on an empty string. There must be no trailing separator, because file names are
// appended with their own slash and BaseFolder counts characters from the end. Finding the test
// program in the folder shows that it is the right one.
TEST(ProgramFolderTest, IsTheFolderOfThisExecutable) {
  Result<std::string> folder = ProgramFolder();
  ASSERT_TRUE(folder.ok()) << folder.status().message();
  ASSERT_FALSE(folder->empty());
  EXPECT_NE(folder->back(), '/');
  EXPECT_NE(folder->back(), '\\');
  EXPECT_TRUE(DefaultFileSystem()->IsOrdinaryFile(*folder + "/" + CIMPORT_TEST_PROGRAM_FILE)) << *folder;
}

}  // namespace
}  // namespace cimport::config
