// CPU time of a running process and of each of its threads, to the nanosecond (the process's CPU clock, which
// counts its ended threads too, and each thread's /proc schedstat), and the machine's load: what the real-program
// benchmark reports beside each figure. The utime and stime of /proc stat come in whole clock ticks (10 ms): over a
// stretch of a few seconds that is a step of a tenth of a percent in each figure.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct ThreadCpu {
  std::string name;
  std::int64_t ns = 0;      // time on a processor
  std::int64_t slices = 0;  // times it was given a processor: its wake-ups, and its preemptions
  std::int64_t waitNs = 0;  // time ready to run, waiting for a processor
};

struct CpuSample {
  std::int64_t wallNs = 0;  // CLOCK_MONOTONIC when it was read
  std::int64_t processNs = 0;
  std::map<pid_t, ThreadCpu> threads;
};

CpuSample SampleCpu(pid_t pid);

// One process's CPU between two samples, as a share of one core.
struct ThreadShare {
  std::string label;  // the thread's name; "(main)" for the first thread, else "#n" where threads share a name
  double percent = 0;
  double slicesPerSecond = 0;
};

struct CpuShare {
  double seconds = 0;
  double processPercent = 0;
  double waitPercent = 0;  // its threads' time ready to run and waiting for a processor, added up
  std::vector<ThreadShare> threads;  // in the order of their ids
};

CpuShare ShareBetween(pid_t pid, const CpuSample& from, const CpuSample& to);

// "load 1.23 (1 min) of 8 cores online": the machine's load and its processors, whatever cores this process may
// run on (which the callers print beside it).
std::string MachineLoad();
double LoadAverage();  // over the last minute
std::int64_t MonotonicNs();
