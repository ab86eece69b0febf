#include "util/key_set.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace cimport {
namespace {

TEST(KeySetTest, KnowsEveryKeyItWasGivenAcrossItsMerges) {
  // Enough keys for several merges of the recent keys into the sorted ones.
  std::mt19937_64 random(7);
  std::vector<std::uint64_t> keys(300000);
  for (std::uint64_t& k : keys) k = random();
  KeySet set;
  for (std::uint64_t k : keys) EXPECT_TRUE(set.Insert(k));
  for (std::uint64_t k : keys) ASSERT_FALSE(set.Insert(k)) << k;
  // Erased keys, old and recent, can be added again; the others stay.
  set.Erase(keys[10]);
  set.Erase(keys.back());
  EXPECT_TRUE(set.Insert(keys[10]));
  EXPECT_TRUE(set.Insert(keys.back()));
  EXPECT_FALSE(set.Insert(keys[11]));
  EXPECT_TRUE(set.Insert(random()));
}

}  // namespace
}  // namespace cimport
