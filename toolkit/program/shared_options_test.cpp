// The shared table of options: what it tells of each value agrees with
// what reads it, as the completions offer what the table names.
#include "toolkit/program/shared_options.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(SharedOptionsTest, EveryChoiceIsAValueItsSettingTakes) {
  int choices = 0;
  for (const Option& option : kSettings) {
    if (option.kind != ValueKind::choice) {
      EXPECT_TRUE(option.choices.empty()) << option.name;
      continue;
    }
    ASSERT_NE(option.value_name, nullptr) << option.name << ": a switch has no choice";
    ASSERT_NE(option.read, nullptr) << option.name;
    EXPECT_FALSE(option.choices.empty()) << option.name;
    for (const char* choice : option.choices) {
      TerminalSettings settings;
      EXPECT_EQ(option.read(choice, settings), nullptr) << option.name << "=" << choice;
      ++choices;
    }
    TerminalSettings settings;
    EXPECT_NE(option.read("", settings), nullptr) << option.name << " takes an empty value";
  }
  EXPECT_GT(choices, 0);
}

}  // namespace
}  // namespace kv
