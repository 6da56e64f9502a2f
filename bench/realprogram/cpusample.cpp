#include "cpusample.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// The name and the user + system ticks of a /proc stat line: "tid (name) state ... utime stime ...". The name may
// hold spaces and parentheses; it ends at the last ')'.
bool ParseStat(const std::string& line, ThreadCpu& out) {
  const std::size_t open = line.find('('), close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  out.name = line.substr(open + 1, close - open - 1);
  std::istringstream rest(line.substr(close + 1));
  std::string field;
  // After the name: state (3) ... utime is field 14, stime field 15.
  for (int i = 3; i <= 13; ++i) rest >> field;
  long long utime = 0, stime = 0;
  if (!(rest >> utime >> stime)) return false;
  out.ticks = utime + stime;
  return true;
}

bool ReadStat(const std::filesystem::path& file, ThreadCpu& out) {
  std::ifstream in(file);
  std::string line;
  return std::getline(in, line) && ParseStat(line, out);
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
  const std::filesystem::path proc = "/proc/" + std::to_string(pid);
  ThreadCpu whole;
  if (ReadStat(proc / "stat", whole)) s.processTicks = whole.ticks;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(proc / "task", error)) {
    ThreadCpu t;
    if (ReadStat(task.path() / "stat", t)) s.threads[std::stoi(task.path().filename())] = t;
  }
  return s;
}

CpuShare ShareBetween(pid_t pid, const CpuSample& from, const CpuSample& to) {
  CpuShare share;
  share.seconds = static_cast<double>(to.wallNs - from.wallNs) / 1e9;
  if (share.seconds <= 0) return share;
  const double tick = 1.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  auto percent = [&](std::int64_t ticks) { return 100.0 * static_cast<double>(ticks) * tick / share.seconds; };
  share.processPercent = percent(to.processTicks - from.processTicks);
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
    share.threads.push_back({label, percent(t.ticks - (before != from.threads.end() ? before->second.ticks : 0))});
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
  std::snprintf(text, sizeof text, "load %.2f (1 min), %ld cores", LoadAverage(), sysconf(_SC_NPROCESSORS_ONLN));
  return text;
}
