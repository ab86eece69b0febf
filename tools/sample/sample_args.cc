/*
 * Turns command-line words into sample options and builds the help text. The parser walks the
 * words once from left to right, splits each option from its value, stores the value and returns
 * at the first error; an option given twice keeps its last value. Numbers are checked here only
 * for their form, and their ranges are checked when the databases are generated. The help text
 * reads the defaults from a default-constructed options object, so it follows a change made there.
 */
#include "sample/sample_args.h"

#include <charconv>
#include <cstdint>

namespace cimport::sample {
namespace {

// Accepts the text only when std::from_chars uses all of it: "12" passes, while "12x", "+5", an
// empty text and a number too large for T fail. A minus sign is accepted for signed types alone,
// so "-3" passes here as a count and is refused later by ValidateSampleOptions. `*out` is
// untouched on failure.
template <typename T>
Status ParseNumber(std::string_view option, std::string_view text, T* out) {
  T value{};
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) {
    return Status::InvalidArgument("--" + std::string(option) + " needs a whole number, not \"" +
                                   std::string(text) + "\"");
  }
  *out = value;
  return Status::OK();
}

}  // namespace

Result<SampleCommand> ParseSampleArguments(const std::vector<std::string_view>& args) {
  SampleCommand command;
  SampleOptions& o = command.options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // --help does not end the walk: a bad option after it is still reported as an error.
    if (arg == "--help" || arg == "-h") {
      command.help = true;
      continue;
    }
    if (arg.substr(0, 2) != "--" || arg.size() == 2) {
      return Status::InvalidArgument("unexpected argument \"" + std::string(arg) + "\"");
    }
    std::string_view name = arg.substr(2);
    // The one option without a value.
    if (name == "plain-text") {
      o.nocase_columns = false;
      continue;
    }
    // Without this test the form would reach the chain below and be reported as an unknown option.
    if (name.starts_with("plain-text=")) return Status::InvalidArgument("--plain-text takes no value");
    std::string_view value;
    bool has_value = false;
    // Splits at the first equals sign, so the value may hold further ones; "--docs=5" gives "docs"
    // and "5". Without an equals sign the next word is the value, whatever it looks like: "--docs
    // --photos" fails because "--photos" is not a number.
    if (std::size_t eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      has_value = true;
    } else if (i + 1 < args.size()) {
      value = args[++i];
      has_value = true;
    }
    Status status;
    if (name == "out") {
      o.out_folder = std::string(value);
      if (o.out_folder.empty()) status = Status::InvalidArgument("--out needs a folder");
    } else if (name == "complaints") {
      status = ParseNumber(name, value, &o.complaints);
    } else if (name == "lookup-rows") {
      status = ParseNumber(name, value, &o.lookup_rows);
    } else if (name == "docs") {
      status = ParseNumber(name, value, &o.docs);
    } else if (name == "photos") {
      status = ParseNumber(name, value, &o.photos);
    } else if (name == "letters") {
      status = ParseNumber(name, value, &o.letters);
    } else if (name == "statuses") {
      status = ParseNumber(name, value, &o.statuses);
    } else if (name == "paragraphs") {
      status = ParseNumber(name, value, &o.paragraphs);
    } else if (name == "seed") {
      status = ParseNumber(name, value, &o.seed);
    } else {
      return Status::InvalidArgument("unknown option --" + std::string(name));
    }
    // Tested after the name, so an unknown last word is reported as unknown, and before `status`,
    // so "--docs" at the end says that it needs a value rather than a whole number.
    if (!has_value) return Status::InvalidArgument("--" + std::string(name) + " needs a value");
    if (!status.ok()) return status;
  }
  if (!command.help && o.out_folder.empty()) return Status::InvalidArgument("--out DIR is required");
  return command;
}

std::string SampleUsage(std::string_view program) {
  const SampleOptions d;
  std::string p(program);
  return "Usage: " + p +
         " --out DIR [--complaints N] [--lookup-rows N] [--docs N] [--photos N]\n"
         "       [--letters N] [--statuses N] [--paragraphs N] [--seed N] [--plain-text]\n"
         "\n"
         "Writes a source and a target complaint database for trying out an import:\n"
         "  DIR/source/complain.mdb and DIR/target/complain.mdb (SQLite files), each with\n"
         "  its ScanDocs, Photos and Notes folders. Existing databases are never overwritten.\n"
         "\n"
         "  --out DIR          folder to write into (created when missing)\n"
         "  --complaints N     complaints of the main source account (default " +
         std::to_string(d.complaints) + ", at most " + std::to_string(kMaxSampleComplaints) +
         ")\n"
         "  --lookup-rows N    rows of each lookup table of the main account (default " +
         std::to_string(d.lookup_rows) +
         ")\n"
         "  --docs N           document index rows of the main account (default " +
         std::to_string(d.docs) +
         ")\n"
         "  --photos N         photo index rows of the main account (default " +
         std::to_string(d.photos) +
         ")\n"
         "  --letters N        letters of the main account (default " +
         std::to_string(d.letters) +
         ")\n"
         "  --statuses N       complaint status codes (default " +
         std::to_string(d.statuses) +
         ")\n"
         "  --paragraphs N     standard paragraphs (default " +
         std::to_string(d.paragraphs) +
         ")\n"
         "  --seed N           seed of the generated content (default " +
         std::to_string(d.seed) +
         ")\n"
         "  --plain-text       declare text columns plain TEXT, without COLLATE NOCASE\n"
         "  --help             show this text\n";
}

}  // namespace cimport::sample
