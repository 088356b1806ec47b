// The launcher's exit statuses, which scripts read.
#pragma once

namespace kv::launcher {

constexpr int kExitRan = 0;          // the line was handed to the interpreter
constexpr int kExitTableError = 1;   // a message or a report was shown
constexpr int kExitNotStarted = 127; // the interpreter could not be started

}  // namespace kv::launcher
