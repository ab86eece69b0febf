#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sample/sample_generator.h"
#include "util/result.h"

namespace cimport::sample {

struct SampleCommand {
  SampleOptions options;
  bool help = false;  // --help: show SampleUsage and generate nothing
};

// Reads the arguments that follow the program name: --out DIR (required unless --help), --complaints N,
// --lookup-rows N, --docs N, --photos N, --letters N, --statuses N, --paragraphs N, --seed N, --plain-text
// and --help. Each option with a value may also be written --name=value. An unknown option, a missing or
// malformed value, a value given to --plain-text, or a missing --out is the invalid-argument error naming the
// option.
Result<SampleCommand> ParseSampleArguments(const std::vector<std::string_view>& args);

// The --help text.
std::string SampleUsage(std::string_view program);

}  // namespace cimport::sample
