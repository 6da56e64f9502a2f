// The cores a benchmark may run on, printed beside its figures: a taskset narrows them, and the figures were read
// on those cores, not on the whole machine.
#pragma once

#include <sched.h>

#include <thread>

namespace bench {

// The count of cores this process may run on (its affinity), the machine's when the affinity cannot be read.
inline int AllowedCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set)
                                                      : static_cast<int>(std::thread::hardware_concurrency());
}

}  // namespace bench
