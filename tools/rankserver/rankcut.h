// Which connections make room when the server's slots run short: of those that have not sent a whole request, the
// ones that have got least far first, so that a player whose handshake is going on outlives a crowd that only holds
// slots, however many addresses the crowd has, however many connections the player's address holds, and however
// lively the crowd's bytes are.
//
// A connection carries one request: its request has been coming in since it was accepted. A connection's silence
// is the time since the last byte it moved either way (or since it was accepted, if later); one whose bytes wait
// for the server to read them is not silent at all. From first cut to last:
//   1. connections that never sent a byte (the kernel hands them over after the idle time), the longest silent
//      first;
//   2. stalled ones, silent for `stall` or longer, the longest silent first;
//   3. of an address or a network that holds more than it keeps when the slots run short (its share), as many of
//      its connections as it holds too many, those that got least far of them (as below);
//   4. the rest by how far they got: a TLS hello not yet whole (however lively its bytes), then a hello whole (being
//      answered or answered), then a handshake done, then a request whose head is coming in.
// Within each, connections whose address had the larger share of its connections cut lately go first (a crowd whose
// cut connections come straight back holds young connections only); among equals, the longest coming in first.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// How far a connection got with its request, as the server saw it; later ones are cut later.
enum class RankProgress { kHelloPart, kHelloWhole, kHandshakeDone, kRequestBegun };

struct RankCutCandidate {
  using Time = std::chrono::steady_clock::time_point;
  Time accepted;                     // its request has been coming in since
  std::optional<Time> lastReceived;  // none: it never sent a byte
  std::optional<Time> lastSent;      // none: the server never sent it a byte
  bool unread = false;               // bytes of it wait for the server
  RankProgress progress = RankProgress::kHelloPart;
  double cutShare = 0;  // of its address's connections, the share cut lately, 0 to 1 (RankCutStrikes, ranklimits.h)
  // Its address's and its network's entries in the shares given with it; past their end: none.
  std::size_t address = SIZE_MAX;
  std::size_t network = SIZE_MAX;
};

// The connections one address (or network) holds, cut candidates or not, and as many as it keeps when the slots run
// short.
struct RankCutShare {
  int held = 0;
  int keeps = 0;
};

struct RankCut {
  std::size_t index;  // into the candidates
  bool overShare;     // taken as one its address or network held too many
};

// The `count` connections to cut (fewer when there are fewer), first cut first.
std::vector<RankCut> RankChooseCuts(const std::vector<RankCutCandidate>& candidates,
                                    const std::vector<RankCutShare>& shares, RankCutCandidate::Time now,
                                    std::chrono::milliseconds stall, std::size_t count);

// What the kernel knows of a connected TCP socket's traffic, as a candidate seen at `now`. The candidate's progress
// is what the server's TLS saw and is raised by what the kernel holds: a whole hello waiting unread, a byte of a
// request received after the handshake was done (when `handshakeBytes` had come in).
// False when the socket cannot say: the candidate is then one that never sent a byte.
bool RankProbeConnection(int fd, RankCutCandidate::Time accepted, RankCutCandidate::Time now,
                         std::uint64_t handshakeBytes, RankCutCandidate& candidate);
