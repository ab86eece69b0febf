// complaint-sample: writes a source and a target complaint database for trying out and measuring imports.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "sample/sample_args.h"
#include "sample/sample_generator.h"
#include "util/arguments.h"
#include "util/file_system.h"

// Returns 0 on success or after --help, 1 when generating fails and 2 when the arguments are
// wrong, so a script can tell the two failures apart.
int main(int argc, char** argv) {
  using namespace cimport::sample;
  const std::string_view program = argc > 0 ? argv[0] : "complaint-sample";
  const std::vector<std::string> owned = cimport::ProcessArguments(argc, argv);
  // `args` only points into `owned`, which must stay alive and unchanged until parsing is done;
  // the parsed command keeps the folder as a string of its own.
  std::vector<std::string_view> args(owned.begin(), owned.end());

  cimport::Result<SampleCommand> command = ParseSampleArguments(args);
  if (!command.ok()) {
    std::fprintf(stderr, "complaint-sample: %s\n\n%s", command.status().message().c_str(),
                 SampleUsage(program).c_str());
    return 2;
  }
  // Checked before generating, since with --help the output folder may be missing.
  if (command->help) {
    std::fputs(SampleUsage(program).c_str(), stdout);
    return 0;
  }

  SampleResult result;
  cimport::Status status = GenerateSampleDatabases(*cimport::DefaultFileSystem(), command->options, &result);
  if (!status.ok()) {
    std::fprintf(stderr, "complaint-sample: %s\n", status.message().c_str());
    return 1;
  }
  const SampleOptions& o = command->options;
  // The complaint, document and photo totals are the requested numbers; the notes and the missing
  // files were counted while writing.
  std::printf(
      "source: %s\ntarget: %s\nmain account: %s (%ld complaints, %ld note files, %d document rows of "
      "which %ld without a file, %d photo rows of which %ld without a file)\n",
      result.source_path.c_str(), result.target_path.c_str(), result.main_account.c_str(), o.complaints,
      result.main_notes, o.docs, result.main_docs_missing, o.photos, result.main_photos_missing);
  return 0;
}
