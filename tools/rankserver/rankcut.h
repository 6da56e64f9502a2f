// Which connections make room when the server's slots run short: of those that have not sent a whole request, the
// ones that have got least far, or taken longest, first, so that a player whose handshake is going on outlives a
// crowd that only holds slots, however many addresses the crowd has, however many connections the player's address
// holds, and however lively the crowd's bytes are.
//
// A connection carries one request. A player sends at once what it has to send at each step: its hello whole, then
// (after the server's answer) the end of its handshake and its request, head and body together; between the steps
// it waits for the server. A connection's silence is the time since the last byte it moved either way (or since it
// was accepted, if later); one whose bytes wait for the server to read them, or whose whole hello the server has not
// answered yet, is not silent at all. The time a client has been sending is what its own bytes show, from the first
// to the last that came in: time its bytes waited for the server (a busy core) is not the client's. From first cut
// to last:
//   1. connections that never sent a byte (the kernel hands them over after the idle time), the longest silent
//      first;
//   2. stalled ones, silent for `stall` or longer, the longest silent first;
//   3. slow ones, their client sending for `slow` or longer (far longer than a player's request takes), however
//      lively their bytes and however far they got, the longest sending first;
//   4. of an address or a network that holds more than it keeps when the slots run short (its share), as many of
//      its connections as it holds too many, those that got least far of them (as below);
//   5. those that have not sent whole what a player sends at once, however lively their bytes: a TLS hello not yet
//      whole, a handshake ended with no whole request head since, the client silent for half a stall or more (far
//      longer than a player pauses there), or a request whose head came in a while ago (kBodyLag) and whose body
//      has not, none of it waiting for the server;
//   6. the rest.
// Within each, connections whose address had the larger share of its connections cut lately go first (a crowd whose
// cut connections come straight back holds young connections only); then, in the last, those that got least far (a
// hello whole, being answered or answered; the client speaking again after the answer, its handshake ending; a
// request whose head has come in); among equals, the longest coming in first. The share comes before how far a
// connection got: a crowd that trickles its requests is past its handshakes in a moment, further than a player far
// away still in its own. A crowd that does all a player does but waits long between its handshake and its request
// goes in the fifth: else, in a network over its share, its connections on the few addresses never cut (each
// holding many of them, their share of cuts the lowest) would outlive the players there.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// How far a connection got with its request, as the server saw it; later ones are cut later.
enum class RankProgress { kHelloPart, kHelloWhole, kHandshakeDone, kRequestBegun };

// How long after its head a request's body may still be coming in from a player: sent with the head, its pieces
// come within milliseconds of one another. Later, with none of it waiting for the server, the client is holding it
// back.
inline constexpr std::chrono::milliseconds kBodyLag{100};

struct RankCutCandidate {
  using Time = std::chrono::steady_clock::time_point;
  Time accepted;                     // its request has been coming in since
  std::optional<Time> lastReceived;  // none: it never sent a byte
  std::optional<Time> lastSent;      // none: the server never sent it a byte
  bool unread = false;               // bytes of it wait for the server
  RankProgress progress = RankProgress::kHelloPart;
  std::optional<Time> headIn;        // when its request's head came in (progress kRequestBegun); its body is due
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
                                    std::chrono::milliseconds stall, std::chrono::milliseconds slow,
                                    std::size_t count);

// The length of the TLS record (its header included) at the start of a connected TCP socket none of whose bytes
// were read yet: a client's hello. 0 when its header has not come in whole, some bytes were read, or it is no
// handshake record.
std::uint64_t RankHelloBytes(int fd);

// A connection that ended before its request was whole, as its socket shows it when the server closes it.
struct RankGiveUp {
  bool byClient = false;  // its client ended it: its end or a reset came in, and it had not been silent for the idle
                          // time (the server's idle timeout ends those); not when the server ended it (its idle
                          // timeout, a handshake that failed)
  RankCutCandidate::Time::duration held{};  // its slot, from its accept to its close
  bool answered = false;  // the server answered its hello: a handshake's keys were made for it
};

// What a connection its client gave up weighs on its address and network, 0 to 1 cut: what it cost the server. One
// cut once the server answered its hello or it held its slot for `full`, less in proportion to the time it held it;
// nothing when the server ended it.
double RankGiveUpWeight(const RankGiveUp& giveUp, std::chrono::milliseconds full);

// The give-up of a connection accepted at `accepted`, its socket still open as the server closes it at `now`;
// `idle` is the server's idle timeout. A socket that cannot say was ended by the server.
RankGiveUp RankProbeGiveUp(int fd, RankCutCandidate::Time accepted, RankCutCandidate::Time now,
                           std::chrono::milliseconds idle);

// What a connection cut at `now`, seen as `cut`, weighs on its address and network, 0 to 1 cut: a whole one once its
// hello came in whole (it asked for a handshake's keys), else what it cost the server, as a give-up would. A crowd
// behind the players' own address whose hellos the server cuts before their clients give them up costs no more than
// one that gives them up. A socket that cannot say weighs a whole cut.
double RankCutWeight(int fd, const RankCutCandidate& cut, RankCutCandidate::Time now, std::chrono::milliseconds full);

// What the kernel knows of a connected TCP socket's traffic, as a candidate seen at `now`. A candidate still at its
// hello (as the caller knows it) is taken further by what the socket holds: its hello whole once all of
// `helloBytes` came in, its handshake ending once it sent more after the server answered. `helloBytes` is
// RankHelloBytes's answer when the connection was accepted (0: none), asked again while none of it was read.
// False when the socket cannot say: the candidate is then one that never sent a byte.
bool RankProbeConnection(int fd, RankCutCandidate::Time accepted, RankCutCandidate::Time now,
                         std::uint64_t& helloBytes, RankCutCandidate& candidate);
