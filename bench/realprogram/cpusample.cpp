#include "cpusample.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// The name in a /proc stat line: "tid (name) state ...". It may hold spaces and parentheses; it ends at the last ')'.
bool ParseName(const std::string& line, std::string& name) {
  const std::size_t open = line.find('('), close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  name = line.substr(open + 1, close - open - 1);
  return true;
}

// A thread's name from its stat, and its time on a processor from its schedstat ("run ns, wait ns, slices").
bool ReadThread(const std::filesystem::path& task, ThreadCpu& out) {
  std::ifstream stat(task / "stat"), sched(task / "schedstat");
  std::string line;
  long long ns = 0, wait = 0, slices = 0;
  if (!std::getline(stat, line) || !ParseName(line, out.name) || !(sched >> ns >> wait >> slices)) return false;
  out.ns = ns;
  out.slices = slices;
  out.waitNs = wait;
  return true;
}

std::int64_t ProcessCpuNs(pid_t pid) {
  clockid_t clock{};
  timespec t{};
  if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &t) != 0) return 0;
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

std::int64_t MonotonicNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

CpuSample SampleCpu(pid_t pid) {
  CpuSample s;
  s.wallNs = MonotonicNs();
  s.processNs = ProcessCpuNs(pid);
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    ThreadCpu t;
    if (ReadThread(task.path(), t)) s.threads[std::stoi(task.path().filename())] = t;
  }
  if (s.processNs == 0)  // a process whose clock is not ours to read: its living threads
    for (const auto& [tid, t] : s.threads) s.processNs += t.ns;
  return s;
}

CpuShare ShareBetween(pid_t pid, const CpuSample& from, const CpuSample& to) {
  CpuShare share;
  share.seconds = static_cast<double>(to.wallNs - from.wallNs) / 1e9;
  if (share.seconds <= 0) return share;
  auto percent = [&](std::int64_t ns) { return 100.0 * static_cast<double>(ns) / 1e9 / share.seconds; };
  share.processPercent = percent(to.processNs - from.processNs);
  std::map<std::string, int> named, seen;
  for (const auto& [tid, t] : to.threads) ++named[t.name];
  for (const auto& [tid, t] : to.threads) {
    const auto before = from.threads.find(tid);
    const int place = seen[t.name]++;
    std::string label = t.name;
    if (tid == pid)
      label += " (main)";
    else if (named[t.name] > 1)
      label += " #" + std::to_string(place);
    const bool known = before != from.threads.end();
    share.waitPercent += percent(t.waitNs - (known ? before->second.waitNs : 0));
    share.threads.push_back({label, percent(t.ns - (known ? before->second.ns : 0)),
                             static_cast<double>(t.slices - (known ? before->second.slices : 0)) / share.seconds});
  }
  return share;
}

double LoadAverage() {
  std::ifstream in("/proc/loadavg");
  double one = 0;
  in >> one;
  return one;
}

std::string MachineLoad() {
  char text[96];
  std::snprintf(text, sizeof text, "load %.2f (1 min) of %ld cores online", LoadAverage(),
                sysconf(_SC_NPROCESSORS_ONLN));
  return text;
}
