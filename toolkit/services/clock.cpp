// The clock services: the time of day and the whole-second waits.
#include "toolkit/services/services.h"

namespace kv {

void Services::read_clock(TimeRecord& record) { record = host_.local_time(); }

// Counts changes of the seconds field only, from wherever the start fell
// within its second, so a wait of n lasts between n - 1 and n seconds.
void Services::wait_seconds(int n) {
  TimeRecord start;
  TimeRecord now;
  read_clock(start);
  for (;;) {
    read_clock(now);
    int elapsed = now.second - start.second;
    if (now.second < start.second) elapsed += 60;
    if (elapsed >= n) return;
    if (!host_.clock_wait()) return;  // a key or a resize is waiting
  }
}

}  // namespace kv
