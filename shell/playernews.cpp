#include "shell/playernews.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>

#include "platform/fs.h"
#include "platform/text.h"
#include "shell/reasontext.h"

namespace {

// A failure told: its English words (what is compared) and its Japanese reason.
struct Told {
  std::string what, reason;
};

struct Reports {
  std::mutex lock;
  std::map<std::string, Told> failing;         // host path -> the failure told
  std::deque<std::string> notices;             // UTF-8, oldest first, not yet taken
  std::atomic<bool> noticeWaiting{false};      // read by every composed frame, without the lock
};

Reports& TheReports() {
  static Reports reports;
  return reports;
}

// Under the lock. A line that waits already is not queued again (a song tried again and again).
void Queue(Reports& r, std::string screen) {
  if (screen.empty() || std::find(r.notices.begin(), r.notices.end(), screen) != r.notices.end()) return;
  if (r.notices.size() >= static_cast<std::size_t>(kWaitingNotices)) r.notices.pop_front();
  r.notices.push_back(std::move(screen));
  r.noticeWaiting = true;
}

}  // namespace

std::string FileNameOf(const std::string& hostPath) {
  const std::size_t slash = hostPath.rfind('/');
  return slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
}

bool WriteReported(const std::string& hostPath, std::string_view bytes, const std::string& target) {
  if (platform::fs::ReplaceFile(target.empty() ? hostPath : target, bytes) != platform::fs::ReplaceResult::Done) {
    ReportWriteFailure(hostPath, VXSystemFault(errno));
    return false;
  }
  ReportWritten(hostPath);
  return true;
}

void ReportWriteFailure(const std::string& hostPath, const VXFault& fault, const std::string& screen) {
  Told told{fault.what, ReasonText(fault)};
  Reports& r = TheReports();
  std::lock_guard guard(r.lock);
  auto [it, added] = r.failing.try_emplace(hostPath, told);
  if (!added && it->second.what == told.what) return;
  std::fprintf(stderr, "qorm: %s was not written: %s\n", hostPath.c_str(), told.what.c_str());
  Queue(r, screen.empty() ? FileNameOf(hostPath) + " を保存できません（" + told.reason + "）" : screen);
  it->second = std::move(told);
}

void ReportWritten(const std::string& hostPath) {
  Reports& r = TheReports();
  std::lock_guard guard(r.lock);
  if (r.failing.erase(hostPath) != 0) std::fprintf(stderr, "qorm: %s is written again\n", hostPath.c_str());
}

VXFault UnreadableFault(int error, const std::string& instead) {
  VXFault fault = VXSystemFault(error);
  fault.what = "it cannot be read (" + fault.what + "): " + instead;
  return fault;
}

void TellUnreadable(const std::string& hostPath, const VXFault& fault, const std::string& instead) {
  ReportWriteFailure(hostPath, fault, FileNameOf(hostPath) + " を読めません（" + ReasonText(fault) + "）。" + instead);
}

std::string WriteFailureOf(const std::string& hostPath) {
  Reports& r = TheReports();
  std::lock_guard guard(r.lock);
  const auto it = r.failing.find(hostPath);
  return it == r.failing.end() ? std::string() : it->second.reason;
}

void PostNotice(const std::string& line) {
  Reports& r = TheReports();
  std::lock_guard guard(r.lock);
  Queue(r, line);
}

void ReportNotice(const std::string& line, const std::string& screen) {
  Reports& r = TheReports();
  std::lock_guard guard(r.lock);
  std::fprintf(stderr, "qorm: %s\n", line.c_str());
  Queue(r, screen);
}

std::string TakeWriteNotice() {
  Reports& r = TheReports();
  std::lock_guard guard(r.lock);
  if (r.notices.empty()) return {};
  const std::string line = std::move(r.notices.front());
  r.notices.pop_front();
  r.noticeWaiting = !r.notices.empty();
  return platform::text::Utf8ToCp932Lossy(line);
}

bool HasWriteNotice() { return TheReports().noticeWaiting.load(); }

void ResetWriteReports() {
  Reports& r = TheReports();
  std::lock_guard guard(r.lock);
  r.failing.clear();
  r.notices.clear();
  r.noticeWaiting = false;
}
