#include "tools/rankserver/rankcut.h"

#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstddef>

namespace {

using Time = RankCutCandidate::Time;
using Duration = Time::duration;

// In the order they are cut.
enum Group { kNeverSent, kStalled, kUnanswered, kAdvancing };

struct Seen {
  Group group;
  int strikes;
  Duration weight;  // the larger, the sooner cut within its group
  std::size_t index;
};

Duration SilenceOf(const RankCutCandidate& c, Time now) {
  if (c.unread) return Duration::zero();
  Time last = c.accepted;
  if (c.lastReceived) last = std::max(last, *c.lastReceived);
  if (c.lastSent) last = std::max(last, *c.lastSent);
  return std::max(now - last, Duration::zero());
}

// How long the server may take over what it has just read before it answers (a handshake's keys made on a busy
// core): till then the wait is the server's, not the client's.
constexpr std::chrono::milliseconds kServerTurn{50};

Group GroupOf(const RankCutCandidate& c, Duration silence, std::chrono::milliseconds stall) {
  if (c.unread) return kAdvancing;
  if (!c.lastReceived) return kNeverSent;
  if (silence >= stall) return kStalled;
  return c.lastSent || silence < kServerTurn ? kAdvancing : kUnanswered;
}

// Those doing nothing are weighed by their silence, those still sending by how long their request has been coming
// in: lively bytes that never make a whole request count for nothing.
Duration WeightOf(const RankCutCandidate& c, Group group, Duration silence, Time now) {
  if (group == kNeverSent || group == kStalled) return silence;
  return std::max(now - c.accepted, Duration::zero());
}

}  // namespace

std::vector<std::size_t> RankChooseCuts(const std::vector<RankCutCandidate>& candidates, Time now,
                                        std::chrono::milliseconds stall, std::size_t count) {
  std::vector<Seen> seen;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const Duration silence = SilenceOf(candidates[i], now);
    const Group group = GroupOf(candidates[i], silence, stall);
    seen.push_back({group, candidates[i].strikes, WeightOf(candidates[i], group, silence, now), i});
  }
  // By group, the most struck, then the heaviest first, the earlier candidate first among equals.
  std::sort(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) {
    if (a.group != b.group) return a.group < b.group;
    if (a.strikes != b.strikes) return a.strikes > b.strikes;
    return a.weight != b.weight ? a.weight > b.weight : a.index < b.index;
  });
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < seen.size() && i < count; ++i) order.push_back(seen[i].index);
  return order;
}

bool RankProbeConnection(int fd, Time accepted, Time now, RankCutCandidate& candidate) {
  candidate.accepted = accepted;
  candidate.lastReceived.reset();
  candidate.lastSent.reset();
  candidate.unread = false;
  tcp_info info{};
  socklen_t length = sizeof info;
  int unread = 0;
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 || ioctl(fd, SIOCINQ, &unread) != 0) return false;
  const auto ago = [&](std::uint32_t ms) { return now - std::chrono::milliseconds(ms); };
  // A kernel too old to count the bytes (before 4.6) leaves the counts out: the connection counts as having
  // sent something and never been answered.
  const bool counted = length >= offsetof(tcp_info, tcpi_data_segs_out) + sizeof info.tcpi_data_segs_out;
  if (!counted || info.tcpi_bytes_received > 0) candidate.lastReceived = ago(info.tcpi_last_data_recv);
  if (counted && info.tcpi_data_segs_out > 0) candidate.lastSent = ago(info.tcpi_last_data_sent);
  candidate.unread = unread > 0;
  return true;
}
