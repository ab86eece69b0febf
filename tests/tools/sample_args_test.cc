/*
 * Runs argument lists through ParseSampleArguments and checks what comes out: a SampleCommand with
 * its options and help flag, or a refusal. One test reads all the values, one the defaults and the
 * usage text, one a list of bad inputs.
 */
#include "sample/sample_args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cimport::sample {
namespace {

// Values are given both as the next argument and after '=', mixed in a single list.
TEST(SampleArgumentsTest, ReadsEveryOptionInBothForms) {
  Result<SampleCommand> c =
      ParseSampleArguments({"--out", "/tmp/x", "--plain-text", "--complaints", "100000", "--lookup-rows=3",
                            "--docs", "7", "--photos=0", "--letters", "2", "--statuses", "4",
                            "--paragraphs=11", "--seed", "18446744073709551615"});
  ASSERT_TRUE(c.ok()) << c.status().message();
  const SampleOptions& o = c->options;
  EXPECT_FALSE(c->help);
  EXPECT_EQ(o.out_folder, "/tmp/x");
  EXPECT_EQ(o.complaints, 100000);
  EXPECT_EQ(o.lookup_rows, 3);
  EXPECT_EQ(o.docs, 7);
  EXPECT_EQ(o.photos, 0);
  EXPECT_EQ(o.letters, 2);
  EXPECT_EQ(o.statuses, 4);
  EXPECT_EQ(o.paragraphs, 11);
  // This is 2^64 - 1, the largest unsigned 64-bit value, so a seed parsed through a signed or
  // narrower type would fail here.
  EXPECT_EQ(o.seed, 18446744073709551615ULL);
  EXPECT_FALSE(o.nocase_columns);
}

TEST(SampleArgumentsTest, OnlyTheFolderIsRequiredAndHelpNeedsNothing) {
  Result<SampleCommand> c = ParseSampleArguments({"--out", "d"});
  ASSERT_TRUE(c.ok());
  // Compared with a default SampleOptions, so a changed default needs no change here.
  EXPECT_EQ(c->options.complaints, SampleOptions().complaints);
  EXPECT_EQ(c->options.seed, SampleOptions().seed);
  EXPECT_TRUE(c->options.nocase_columns);

  Result<SampleCommand> help = ParseSampleArguments({"--help"});
  ASSERT_TRUE(help.ok());
  EXPECT_TRUE(help->help);
  const std::string usage = SampleUsage("complaint-sample");
  EXPECT_NE(usage.find("--out DIR"), std::string::npos);
  EXPECT_NE(usage.find("--plain-text"), std::string::npos);
}

TEST(SampleArgumentsTest, RefusesWhatItCannotRead) {
  // In order: no folder (twice), a missing value (twice), text that is not wholly a number
  // (twice), a negative seed, an unknown option, a stray word, a value given to a flag.
  const std::vector<std::vector<std::string_view>> cases = {
      {},
      {"--complaints", "5"},
      {"--out"},
      {"--out", "d", "--complaints"},
      {"--out", "d", "--complaints", "many"},
      {"--out", "d", "--complaints", "12x"},
      {"--out", "d", "--seed", "-1"},
      {"--out", "d", "--size", "5"},
      {"--out", "d", "stray"},
      {"--out", "d", "--plain-text=yes"},
  };
  for (const auto& args : cases) {
    // Names the failing case in the message.
    std::string joined;
    for (std::string_view a : args) joined += std::string(a) + " ";
    Result<SampleCommand> c = ParseSampleArguments(args);
    EXPECT_FALSE(c.ok()) << joined;
    if (!c.ok()) {
      EXPECT_EQ(c.status().code(), Status::Code::kInvalidArgument) << joined;
    }
  }
}

}  // namespace
}  // namespace cimport::sample
