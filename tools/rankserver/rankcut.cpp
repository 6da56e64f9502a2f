#include "tools/rankserver/rankcut.h"

#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

using Time = RankCutCandidate::Time;
using Duration = Time::duration;

// In the order they are cut; the progress of a connection still doing something follows kOverShare.
enum Tier { kNeverSent, kStalled, kOverShare, kHelloPart };

// The shares of cuts told apart: finer differences leave the order to the age.
constexpr double kShareSteps = 8;

struct Seen {
  int tier;
  int shareStep;
  Duration weight;  // the larger, the sooner cut within its tier
  std::size_t index;
  bool operator<(const Seen& other) const {  // the sooner cut
    if (tier != other.tier) return tier < other.tier;
    if (shareStep != other.shareStep) return shareStep > other.shareStep;
    return weight != other.weight ? weight > other.weight : index < other.index;
  }
};

Duration SilenceOf(const RankCutCandidate& c, Time now) {
  if (c.unread) return Duration::zero();
  Time last = c.accepted;
  if (c.lastReceived) last = std::max(last, *c.lastReceived);
  if (c.lastSent) last = std::max(last, *c.lastSent);
  return std::max(now - last, Duration::zero());
}

// Those doing nothing are weighed by their silence, the rest by how long their request has been coming in.
Seen SeenOf(const RankCutCandidate& c, std::size_t index, Time now, std::chrono::milliseconds stall) {
  const Duration silence = SilenceOf(c, now);
  const int step = static_cast<int>(std::floor(std::clamp(c.cutShare, 0.0, 1.0) * kShareSteps));
  if (!c.lastReceived) return {kNeverSent, step, silence, index};
  if (silence >= stall) return {kStalled, step, silence, index};
  return {kHelloPart + static_cast<int>(c.progress), step, std::max(now - c.accepted, Duration::zero()), index};
}

// How many connections each share holds over what it keeps.
std::vector<int> Excess(const std::vector<RankCutShare>& shares) {
  std::vector<int> excess;
  for (const RankCutShare& s : shares) excess.push_back(std::max(s.held - s.keeps, 0));
  return excess;
}

}  // namespace

std::vector<RankCut> RankChooseCuts(const std::vector<RankCutCandidate>& candidates,
                                    const std::vector<RankCutShare>& shares, Time now,
                                    std::chrono::milliseconds stall, std::size_t count) {
  std::vector<Seen> seen;
  for (std::size_t i = 0; i < candidates.size(); ++i) seen.push_back(SeenOf(candidates[i], i, now, stall));
  std::sort(seen.begin(), seen.end());
  // An address or network over its share gives up its connections in the order they would go anyway: those doing
  // nothing (already first) count against its excess too.
  std::vector<int> excess = Excess(shares);
  std::vector<bool> over(candidates.size(), false);
  for (Seen& s : seen) {
    const RankCutCandidate& c = candidates[s.index];
    bool taken = false;
    for (const std::size_t share : {c.address, c.network}) {
      if (share < excess.size() && excess[share] > 0) taken = true;
    }
    if (!taken) continue;
    for (const std::size_t share : {c.address, c.network}) {
      if (share < excess.size() && excess[share] > 0) --excess[share];
    }
    over[s.index] = s.tier > kStalled;
    if (over[s.index]) s.tier = kOverShare;
  }
  std::stable_sort(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) { return a.tier < b.tier; });
  std::vector<RankCut> cuts;
  for (std::size_t i = 0; i < seen.size() && i < count; ++i) cuts.push_back({seen[i].index, over[seen[i].index]});
  return cuts;
}

namespace {

constexpr unsigned char kHandshakeRecord = 0x16;
constexpr std::size_t kRecordHeader = 5;

// A TLS hello whole in the socket, none of it read yet: its record's header tells its length.
bool HelloWaitsWhole(int fd, std::uint64_t received, int unread) {
  if (unread < static_cast<int>(kRecordHeader) || received != static_cast<std::uint64_t>(unread)) return false;
  unsigned char header[kRecordHeader];
  if (recv(fd, header, sizeof header, MSG_PEEK | MSG_DONTWAIT) != static_cast<ssize_t>(sizeof header)) return false;
  const std::size_t length = kRecordHeader + (std::size_t{header[3]} << 8 | header[4]);
  return header[0] == kHandshakeRecord && static_cast<std::size_t>(unread) >= length;
}

}  // namespace

bool RankProbeConnection(int fd, Time accepted, Time now, std::uint64_t handshakeBytes,
                         RankCutCandidate& candidate) {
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
  // sent something and never been answered, and as far as the server's TLS saw.
  const bool counted = length >= offsetof(tcp_info, tcpi_data_segs_out) + sizeof info.tcpi_data_segs_out;
  if (!counted || info.tcpi_bytes_received > 0) candidate.lastReceived = ago(info.tcpi_last_data_recv);
  if (counted && info.tcpi_data_segs_out > 0) candidate.lastSent = ago(info.tcpi_last_data_sent);
  candidate.unread = unread > 0;
  if (!counted) return true;
  if (candidate.progress == RankProgress::kHelloPart && HelloWaitsWhole(fd, info.tcpi_bytes_received, unread)) {
    candidate.progress = RankProgress::kHelloWhole;
  }
  if (candidate.progress == RankProgress::kHandshakeDone && info.tcpi_bytes_received > handshakeBytes) {
    candidate.progress = RankProgress::kRequestBegun;
  }
  return true;
}
