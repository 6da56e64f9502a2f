#include "shell/savereport.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/fs.h"
#include "platform/text.h"

namespace {

struct Reports {
  std::mutex lock;
  std::map<std::string, std::string> failing;  // host path -> the reason told
  std::string notice;                          // UTF-8, not yet taken
  std::atomic<bool> noticeWaiting{false};      // read by every composed frame, without the lock
};

Reports& TheReports() {
  static Reports reports;
  return reports;
}

std::string FileName(const std::string& hostPath) {
  const std::size_t slash = hostPath.rfind('/');
  return slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
}

}  // namespace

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
  r.notice = FileName(hostPath) + " を保存できません（" + reason + "）";
  r.noticeWaiting = true;
}

void PostNotice(const std::string& line) {
  if (line.empty()) return;
  Reports& r = TheReports();
  std::lock_guard guard(r.lock);
  r.notice = line;
  r.noticeWaiting = true;
}

void ReportWritten(const std::string& hostPath) {
  Reports& r = TheReports();
  std::lock_guard guard(r.lock);
  if (r.failing.erase(hostPath) != 0) std::fprintf(stderr, "qorm: %s is written again\n", hostPath.c_str());
}

std::string TakeWriteNotice() {
  Reports& r = TheReports();
  std::lock_guard guard(r.lock);
  std::string line;
  line.swap(r.notice);
  r.noticeWaiting = false;
  return line.empty() ? line : platform::text::Utf8ToCp932Lossy(line);
}

bool HasWriteNotice() { return TheReports().noticeWaiting.load(); }

void ResetWriteReports() {
  Reports& r = TheReports();
  std::lock_guard guard(r.lock);
  r.failing.clear();
  r.notice.clear();
  r.noticeWaiting = false;
}
