// Replays the table fuzzer's seed corpus through the same checks, so that
// every case it holds is tried by `make test` too.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <set>
#include <vector>

#include "tests/fuzz/table_check.h"

namespace kv::fuzz {
namespace {

TEST(TableCorpus, EveryTableGivesExactlyOneOutcome) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(KV_FUZZ_CORPUS_DIR)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  std::set<launcher::TableOutcome> outcomes;
  bool failure_seen = false;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TableVerdict verdict =
        check_one_table(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    EXPECT_EQ(verdict.fault, "") << file.filename();
    outcomes.insert(verdict.outcome);
    failure_seen = failure_seen || verdict.failure_seen;
  }
  // The corpus reaches each outcome of a table in memory, and a failed read.
  EXPECT_EQ(outcomes.count(launcher::TableOutcome::run), 1u);
  EXPECT_EQ(outcomes.count(launcher::TableOutcome::faulty_line), 1u);
  EXPECT_EQ(outcomes.count(launcher::TableOutcome::no_data), 1u);
  EXPECT_TRUE(failure_seen);
}

}  // namespace
}  // namespace kv::fuzz
