#include "shell/playernews.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "platform/fs.h"
#include "platform/text.h"

namespace {

struct Reports {
  std::mutex lock;
  std::map<std::string, std::string> failing;  // host path -> the reason told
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

bool WriteReported(const std::string& hostPath, std::string_view bytes) {
  if (platform::fs::ReplaceFile(hostPath, bytes) != platform::fs::ReplaceResult::Done) {
    ReportWriteFailure(hostPath, std::strerror(errno));
    return false;
  }
  ReportWritten(hostPath);
  return true;
}

void ReportWriteFailure(const std::string& hostPath, const std::string& reason) {
  Reports& r = TheReports();
  std::lock_guard guard(r.lock);
  auto [it, added] = r.failing.try_emplace(hostPath, reason);
  if (!added && it->second == reason) return;
  it->second = reason;
  std::fprintf(stderr, "qorm: %s was not written: %s\n", hostPath.c_str(), reason.c_str());
  Queue(r, FileNameOf(hostPath) + " を保存できません（" + reason + "）");
}

void ReportWritten(const std::string& hostPath) {
  Reports& r = TheReports();
  std::lock_guard guard(r.lock);
  if (r.failing.erase(hostPath) != 0) std::fprintf(stderr, "qorm: %s is written again\n", hostPath.c_str());
}

std::string WriteFailureOf(const std::string& hostPath) {
  Reports& r = TheReports();
  std::lock_guard guard(r.lock);
  const auto it = r.failing.find(hostPath);
  return it == r.failing.end() ? std::string() : it->second;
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
