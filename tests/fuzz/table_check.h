// The checks that the table fuzzer and the corpus replay run on one table:
// the launcher's reader must give exactly one outcome, the one a plain
// reading of the bytes gives, however the bytes arrive and wherever a read
// fails; and the whole check of every line must agree with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "launcher/table.h"

namespace kv::fuzz {

struct TableVerdict {
  launcher::TableOutcome outcome = launcher::TableOutcome::missing;  // of the table in memory
  bool failure_seen = false;  // a run with a failing read ended as missing
  std::string fault;          // empty when every check held
};

TableVerdict check_one_table(const std::uint8_t* data, std::size_t size);

}  // namespace kv::fuzz
