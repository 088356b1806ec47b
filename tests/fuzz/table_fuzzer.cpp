// libFuzzer entry: every input is a table for the launcher's reader (`make fuzz`).
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/table_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kv::fuzz::TableVerdict verdict = kv::fuzz::check_one_table(data, size);
  if (!verdict.fault.empty()) {
    std::fprintf(stderr, "table reader: %s\n", verdict.fault.c_str());
    std::abort();
  }
  return 0;
}
