// Which connections make room when the server's slots run short: of those that have not sent a whole request, the
// ones that have made least of their time go first, so that a player whose handshake is still going on outlives a
// crowd that only holds slots, however many addresses the crowd has, however many connections the player's
// address holds, and however lively the crowd's bytes are.
//
// A connection carries one request: its request has been coming in since it was accepted. A player's comes in
// whole within a few of its round trips; a connection that has been at it for long goes first, though it sends a
// byte more often than a far player's round trip lets it send. A connection's silence is the time since the last
// byte it moved either way (or since it was accepted, if later); one whose bytes wait for the server to read them
// is not silent at all. From first cut to last:
//   1. connections that never sent a byte (the kernel hands them over after the idle time), the longest silent
//      first;
//   2. stalled ones, silent for `stall` or longer, the longest silent first;
//   3. the rest that the server has never answered (a handshake that has not come in whole), the longest coming
//      in first;
//   4. those whose bytes wait for the server, that sent a byte within the server's turn (a hello read, its answer
//      being made) or that it has answered, the longest coming in first.
// Within each, connections from addresses whose connections were cut lately go first, the most cut first: a crowd
// whose cut connections come straight back holds young connections only, and would otherwise outlive a player
// far away whose handshake and request take a second.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

struct RankCutCandidate {
  using Time = std::chrono::steady_clock::time_point;
  Time accepted;                     // its request has been coming in since
  std::optional<Time> lastReceived;  // none: it never sent a byte
  std::optional<Time> lastSent;      // none: the server never sent it a byte
  bool unread = false;               // bytes of it wait for the server
  int strikes = 0;                   // its address's recent cuts (RankCutStrikes, ranklimits.h)
};

// The indexes into `candidates` of the `count` connections to cut (fewer when there are fewer), first cut first.
std::vector<std::size_t> RankChooseCuts(const std::vector<RankCutCandidate>& candidates,
                                        RankCutCandidate::Time now, std::chrono::milliseconds stall,
                                        std::size_t count);

// What the kernel knows of a connected TCP socket's traffic, as a candidate seen at `now`.
// False when the socket cannot say: the candidate is then one that never sent a byte.
bool RankProbeConnection(int fd, RankCutCandidate::Time accepted, RankCutCandidate::Time now,
                         RankCutCandidate& candidate);
