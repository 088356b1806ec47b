// The pace of the period machine. Each costly thing a program does costs
// its nominal time on a virtual clock; the terminal host sleeps whenever the
// virtual clock runs ahead of real time, so the animations keep the speed
// they had on a 16-bit machine while the processor stays idle.
#pragma once

#include <cstdint>

namespace kv::pace {

// One count of an empty counting loop: 32000 counts take about 8 ms.
constexpr std::int64_t kBusyCountNs = 250;
// One keyboard status query through the operating system.
constexpr std::int64_t kKeyPollNs = 50'000;
// One byte to the console, which drew about 20,000 bytes a second.
constexpr std::int64_t kOutputByteNs = 50'000;

// How far the host lets the virtual clock run ahead before it sleeps at a key
// poll or a busy delay; output is gathered over the whole stretch and leaves
// in one write. Each sleep is a wake-up, and a wake-up costs tens of
// microseconds of kernel time on a virtual machine, so this sets both the
// frame rate (20 a second) and most of the processor time a program uses.
// A key still wakes the sleep at once.
constexpr std::int64_t kSlackNs = 50'000'000;
// Output alone (no poll, no delay) may run further ahead before it sleeps.
constexpr std::int64_t kOutputSlackNs = 66'000'000;
// The longest single sleep, so a stopped or frozen clock cannot hang a program.
constexpr std::int64_t kLongestSleepNs = 100'000'000;
// Real time lost beyond this (a whole-second wait, a slow terminal) is not
// made up for by running fast afterwards.
constexpr std::int64_t kMostLagNs = 150'000'000;

}  // namespace kv::pace
