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

// In the order they are cut.
enum Tier { kNeverSent, kStalled, kSlow, kOverShare, kNotWhole, kRest };

// The shares of cuts told apart: finer differences leave the order to the age.
constexpr double kShareSteps = 8;

struct Seen {
  int tier;
  int shareStep;
  int progress;     // in the last tier: the further, the later cut
  Duration weight;  // the larger, the sooner cut within its tier
  std::size_t index;
  bool operator<(const Seen& other) const {  // the sooner cut
    if (tier != other.tier) return tier < other.tier;
    if (shareStep != other.shareStep) return shareStep > other.shareStep;
    if (progress != other.progress) return progress < other.progress;
    return weight != other.weight ? weight > other.weight : index < other.index;
  }
};

// The client's silence: none while its bytes wait for the server, nor while the server owes the answer to its
// whole hello (its keys being made on a busy core).
Duration SilenceOf(const RankCutCandidate& c, Time now) {
  if (c.unread || (c.progress == RankProgress::kHelloWhole && !c.lastSent)) return Duration::zero();
  Time last = c.accepted;
  if (c.lastReceived) last = std::max(last, *c.lastReceived);
  if (c.lastSent) last = std::max(last, *c.lastSent);
  return std::max(now - last, Duration::zero());
}

// How long the client has been sending, by its own bytes: from its first (the kernel hands a connection over once
// it has sent something) to its last.
Duration SendingFor(const RankCutCandidate& c) {
  return c.lastReceived ? std::max(*c.lastReceived - c.accepted, Duration::zero()) : Duration::zero();
}

// A player sends its hello whole, its request soon after its handshake's end (a client silent there for half a stall
// is holding it back), and its request's body with its head.
bool NotWhole(const RankCutCandidate& c, Time now, std::chrono::milliseconds stall) {
  switch (c.progress) {
    case RankProgress::kHelloPart:
      return true;
    case RankProgress::kHelloWhole:
      return false;
    case RankProgress::kHandshakeDone:
      return SilenceOf(c, now) >= stall / 2;
    case RankProgress::kRequestBegun:
      return c.headIn && !c.unread && now - *c.headIn >= kBodyLag;
  }
  return false;
}

// Those doing nothing are weighed by their silence, the slow by how long they have been sending, the rest by how
// long their request has been coming in.
Seen SeenOf(const RankCutCandidate& c, std::size_t index, Time now, std::chrono::milliseconds stall,
            std::chrono::milliseconds slow) {
  const Duration silence = SilenceOf(c, now);
  const Duration sending = SendingFor(c);
  const Duration age = std::max(now - c.accepted, Duration::zero());
  const int step = static_cast<int>(std::floor(std::clamp(c.cutShare, 0.0, 1.0) * kShareSteps));
  if (!c.lastReceived) return {kNeverSent, step, 0, silence, index};
  if (silence >= stall) return {kStalled, step, 0, silence, index};
  if (sending >= slow) return {kSlow, step, 0, sending, index};
  if (NotWhole(c, now, stall)) return {kNotWhole, step, 0, age, index};
  return {kRest, step, static_cast<int>(c.progress), age, index};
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
                                    std::chrono::milliseconds stall, std::chrono::milliseconds slow,
                                    std::size_t count) {
  std::vector<Seen> seen;
  for (std::size_t i = 0; i < candidates.size(); ++i) seen.push_back(SeenOf(candidates[i], i, now, stall, slow));
  std::sort(seen.begin(), seen.end());
  // An address or network over its share gives up its connections in the order they would go anyway: those doing
  // nothing or slow (already first) count against its excess too.
  std::vector<int> excess = Excess(shares);
  const auto holdsTooMany = [&](std::size_t share) { return share < excess.size() && excess[share] > 0; };
  std::vector<bool> over(candidates.size(), false);
  for (Seen& s : seen) {
    const RankCutCandidate& c = candidates[s.index];
    if (!holdsTooMany(c.address) && !holdsTooMany(c.network)) continue;
    for (const std::size_t share : {c.address, c.network}) {
      if (holdsTooMany(share)) --excess[share];
    }
    over[s.index] = s.tier > kSlow;
    if (over[s.index]) s.tier = kOverShare;
  }
  std::stable_sort(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) { return a.tier < b.tier; });
  std::vector<RankCut> cuts;
  for (std::size_t i = 0; i < seen.size() && i < count; ++i) cuts.push_back({seen[i].index, over[seen[i].index]});
  return cuts;
}

namespace {

constexpr unsigned char kHandshakeRecord = 0x16;
constexpr int kRecordHeader = 5;

// The kernel's count of the bytes received and of those waiting unread.
bool Counts(int fd, tcp_info& info, socklen_t& length, int& unread) {
  length = sizeof info;
  return getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 && ioctl(fd, SIOCINQ, &unread) == 0;
}

// The length of the TLS record at the start of the socket, when none of its bytes were read and its header is there.
std::uint64_t HelloBytes(int fd, std::uint64_t received, int unread) {
  if (unread < kRecordHeader || received != static_cast<std::uint64_t>(unread)) return 0;
  unsigned char header[kRecordHeader];
  if (recv(fd, header, sizeof header, MSG_PEEK | MSG_DONTWAIT) != kRecordHeader) return 0;
  if (header[0] != kHandshakeRecord) return 0;
  return kRecordHeader + (std::uint64_t{header[3]} << 8 | header[4]);
}

}  // namespace

std::uint64_t RankHelloBytes(int fd) {
  tcp_info info{};
  socklen_t length = 0;
  int unread = 0;
  return Counts(fd, info, length, unread) ? HelloBytes(fd, info.tcpi_bytes_received, unread) : 0;
}

bool RankProbeConnection(int fd, Time accepted, Time now, std::uint64_t& helloBytes, RankCutCandidate& candidate) {
  candidate.accepted = accepted;
  candidate.lastReceived.reset();
  candidate.lastSent.reset();
  candidate.unread = false;
  tcp_info info{};
  socklen_t length = 0;
  int unread = 0;
  if (!Counts(fd, info, length, unread)) return false;
  const auto ago = [&](std::uint32_t ms) { return now - std::chrono::milliseconds(ms); };
  // A kernel too old to count the bytes (before 4.6) leaves the counts out: the connection counts as having
  // sent something and never been answered, as far as the server saw.
  const bool counted = length >= offsetof(tcp_info, tcpi_data_segs_out) + sizeof info.tcpi_data_segs_out;
  if (!counted || info.tcpi_bytes_received > 0) candidate.lastReceived = ago(info.tcpi_last_data_recv);
  if (counted && info.tcpi_data_segs_out > 0) candidate.lastSent = ago(info.tcpi_last_data_sent);
  candidate.unread = unread > 0;
  if (!counted || candidate.progress != RankProgress::kHelloPart) return true;
  const std::uint64_t received = info.tcpi_bytes_received;
  if (helloBytes == 0) helloBytes = HelloBytes(fd, received, unread);
  if (helloBytes == 0 || received < helloBytes) return true;
  // The client speaking again after the server answered its hello: its handshake's end, and its request.
  const bool spokeAgain = candidate.lastSent.has_value() && received > helloBytes;
  candidate.progress = spokeAgain ? RankProgress::kHandshakeDone : RankProgress::kHelloWhole;
  return true;
}

namespace {

// The kernel's TCP states of a socket whose peer's end came in, or that a reset closed (linux/tcp.h leaves them
// out, netinet/tcp.h clashes with it).
enum TcpState : std::uint8_t { kClose = 7, kCloseWait = 8, kLastAck = 9, kClosing = 11 };
bool PeerEnded(std::uint8_t state) {
  static constexpr std::uint8_t kEnded[] = {kCloseWait, kLastAck, kClosing, kClose};
  return std::find(std::begin(kEnded), std::end(kEnded), state) != std::end(kEnded);
}

// More than the server sends before a hello is whole: a TLS alert, whatever the version.
constexpr std::uint64_t kAlertBytes = 64;

// The server answered the hello: its client acknowledged more than an alert.
bool Answered(const tcp_info& info, socklen_t length) {
  const bool counted = length >= offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked;
  return counted && info.tcpi_bytes_acked > kAlertBytes;
}

// One cut once the hello was answered or the slot held for `full`, less in proportion to the time it was held.
double CostOf(Duration held, bool answered, std::chrono::milliseconds full) {
  if (answered || full <= std::chrono::milliseconds::zero()) return 1;
  return std::clamp(std::chrono::duration<double>(held) / full, 0.0, 1.0);
}

}  // namespace

double RankGiveUpWeight(const RankGiveUp& giveUp, std::chrono::milliseconds full) {
  return giveUp.byClient ? CostOf(giveUp.held, giveUp.answered, full) : 0;
}

RankGiveUp RankProbeGiveUp(int fd, Time accepted, Time now, std::chrono::milliseconds idle) {
  RankGiveUp giveUp;
  giveUp.held = std::max(now - accepted, Duration::zero());
  tcp_info info{};
  socklen_t length = sizeof info;
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return giveUp;
  giveUp.byClient = PeerEnded(info.tcpi_state) && std::chrono::milliseconds(info.tcpi_last_data_recv) < idle;
  giveUp.answered = Answered(info, length);
  return giveUp;
}

double RankCutWeight(int fd, const RankCutCandidate& cut, Time now, std::chrono::milliseconds full) {
  if (cut.progress != RankProgress::kHelloPart) return 1;
  tcp_info info{};
  socklen_t length = sizeof info;
  const bool answered = getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 || Answered(info, length);
  return CostOf(std::max(now - cut.accepted, Duration::zero()), answered, full);
}
