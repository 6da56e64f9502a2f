#include "shell/playernews.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <filesystem>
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

// A line for the screen (UTF-8) and what it is about; no topic: something of its own. Lines to be read first wait
// before the others, the newest first.
struct Notice {
  std::string line, topic;
  bool first = false;
  bool held = false;  // posted under a TNoticeHold that lives still
};

// The lock is never held across I/O, nor across a conversion of text: a real-time thread takes it (the sound's news).
struct Reports {
  std::mutex lock;
  std::map<std::string, Told> failing;         // host path -> the failure told
  std::deque<Notice> notices;                  // oldest first, not yet taken
  std::atomic<bool> noticeWaiting{false};      // read by every composed frame, without the lock
  int holds = 0;                               // TNoticeHold alive
};

Reports& TheReports() {
  static Reports reports;
  return reports;
}

// Where a line goes in the queue.
enum class Place { kLast, kFirst, kAgain };

// Under the lock. A line that waits already is not queued again (a song tried again and again); a line on a topic
// takes the place of the one on that topic that waits (but not of one to be read first); one to be read first is
// taken out of its place and goes before every line, and one put back unread goes before all but those.
void Queue(Reports& r, std::string screen, std::string_view topic = {}, Place place = Place::kLast) {
  if (screen.empty()) return;
  const auto same = [&](const Notice& n) { return topic.empty() ? n.line == screen : n.topic == topic; };
  std::deque<Notice>& q = r.notices;
  if (const auto it = std::find_if(q.begin(), q.end(), same); it != q.end()) {
    if (place == Place::kLast) {
      if (!topic.empty() && !it->first) it->line = std::move(screen);
      return;
    }
    q.erase(it);
  }
  if (q.size() >= static_cast<std::size_t>(kWaitingNotices)) (place == Place::kLast ? q.pop_front() : q.pop_back());
  Notice notice{std::move(screen), std::string(topic), place == Place::kFirst, r.holds > 0 && place == Place::kLast};
  if (place == Place::kLast) {
    q.push_back(std::move(notice));
  } else {
    const auto after = place == Place::kFirst ? q.begin() : std::find_if(q.begin(), q.end(), [](const Notice& n) {
      return !n.first;
    });
    q.insert(after, std::move(notice));
  }
  r.noticeWaiting = true;
}

// The first notice waiting that `pick` accepts, taken; none: an empty one. The line is converted once the lock is let
// go (a first conversion may read the converter's files).
template <class Pick>
std::string Take(Pick pick, std::string* topic) {
  Notice taken;
  {
    Reports& r = TheReports();
    std::lock_guard guard(r.lock);
    const auto it =
        std::find_if(r.notices.begin(), r.notices.end(), [&](const Notice& n) { return !n.held && pick(n); });
    if (it == r.notices.end()) return {};
    taken = std::move(*it);
    r.notices.erase(it);
    r.noticeWaiting = !r.notices.empty();
  }
  if (topic != nullptr) *topic = std::move(taken.topic);
  return platform::text::Utf8ToCp932Lossy(taken.line);
}

}  // namespace

std::string FileNameOf(const std::string& hostPath) {
  const std::size_t slash = hostPath.rfind('/');
  return slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
}

std::string PlayerPath(const std::string& host, const std::string& gameFolder) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  const fs::path folder = fs::absolute(gameFolder, ignored).lexically_normal();
  const fs::path relative = fs::path(host).lexically_normal().lexically_relative(folder);
  if (relative.empty() || *relative.begin() == ".." || relative == ".") return host;
  return relative.generic_string();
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
  const std::string what = told.what;
  {
    Reports& r = TheReports();
    std::lock_guard guard(r.lock);
    auto [it, added] = r.failing.try_emplace(hostPath, told);
    if (!added && it->second.what == told.what) return;
    Queue(r, screen.empty() ? FileNameOf(hostPath) + " を保存できません（" + told.reason + "）" : screen);
    it->second = std::move(told);
  }
  std::fprintf(stderr, "qorm: %s was not written: %s\n", hostPath.c_str(), what.c_str());
}

void ReportWritten(const std::string& hostPath) {
  bool failed = false;
  {
    Reports& r = TheReports();
    std::lock_guard guard(r.lock);
    failed = r.failing.erase(hostPath) != 0;
  }
  if (failed) std::fprintf(stderr, "qorm: %s is written again\n", hostPath.c_str());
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

void PostNotice(const std::string& line, std::string_view topic) {
  Reports& r = TheReports();
  std::lock_guard guard(r.lock);
  Queue(r, line, topic);
}

void PostFirstNotice(const std::string& line, std::string_view topic) {
  Reports& r = TheReports();
  std::lock_guard guard(r.lock);
  Queue(r, line, topic, Place::kFirst);
}

void PostNoticeAgain(const std::string& line, std::string_view topic) {
  Reports& r = TheReports();
  std::lock_guard guard(r.lock);
  Queue(r, line, topic, Place::kAgain);
}

std::string UnusableFileTopic(const VXPackDamage& place) { return "file\n" + place.pack + '\n' + place.entry; }

void ReportNotice(const std::string& line, const std::string& screen) {
  PostNotice(screen);
  std::fprintf(stderr, "qorm: %s\n", line.c_str());
}

std::string TakeWriteNotice(std::string* topic) {
  return Take([](const Notice&) { return true; }, topic);
}

std::string TakeNoticeOn(std::string_view topic) {
  return Take([&](const Notice& n) { return n.topic == topic; }, nullptr);
}

std::string TakeFirstNotice(std::string* topic) {
  return Take([](const Notice& n) { return n.first; }, topic);
}

void DropNoticeOn(std::string_view topic) {
  Reports& r = TheReports();
  std::lock_guard guard(r.lock);
  std::erase_if(r.notices, [&](const Notice& n) { return n.topic == topic; });
  r.noticeWaiting = !r.notices.empty();
}

TNoticeHold::TNoticeHold() {
  Reports& r = TheReports();
  std::lock_guard guard(r.lock);
  ++r.holds;
}

TNoticeHold::~TNoticeHold() {
  Reports& r = TheReports();
  std::lock_guard guard(r.lock);
  if (--r.holds > 0) return;
  for (Notice& n : r.notices) n.held = false;
}

bool HasWriteNotice() { return TheReports().noticeWaiting.load(); }

void ResetWriteReports() {
  Reports& r = TheReports();
  std::lock_guard guard(r.lock);
  r.failing.clear();
  r.notices.clear();
  r.noticeWaiting = false;
}
