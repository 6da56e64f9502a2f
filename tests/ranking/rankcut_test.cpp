// Which connections the ranking server cuts when its slots run short, and what the kernel tells of a connection's
// traffic.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "slowclients.h"
#include "support/waitfor.h"
#include "tools/rankserver/rankcut.h"

namespace {

RankCutCandidate Candidate(RankCutCandidate::Time accepted, std::optional<RankCutCandidate::Time> received,
                           std::optional<RankCutCandidate::Time> sent, bool unread, RankProgress progress) {
  RankCutCandidate c;
  c.accepted = accepted;
  c.lastReceived = received;
  c.lastSent = sent;
  c.unread = unread;
  c.progress = progress;
  return c;
}

// The indexes of the cuts chosen, first cut first.
std::vector<std::size_t> CutOrder(const std::vector<RankCutCandidate>& candidates,
                                  const std::vector<RankCutShare>& shares, RankCutCandidate::Time now,
                                  std::size_t count) {
  std::vector<std::size_t> order;
  using std::chrono::milliseconds;
  for (const RankCut& cut : RankChooseCuts(candidates, shares, now, milliseconds(1000), milliseconds(3000), count)) {
    order.push_back(cut.index);
  }
  return order;
}

// The candidate as one of the address whose share is given at that index, in the network whose share is given first.
RankCutCandidate InNetwork(RankCutCandidate c, std::size_t address, double cutShare = 0) {
  c.address = address;
  c.network = 0;
  c.cutShare = cutShare;
  return c;
}

// The cuts chosen, first cut first, each with whether it was taken as one its address or network held too many.
std::vector<std::pair<std::size_t, bool>> Chosen(const std::vector<RankCutCandidate>& candidates,
                                                 const std::vector<RankCutShare>& shares, RankCutCandidate::Time now,
                                                 std::size_t count) {
  std::vector<std::pair<std::size_t, bool>> chosen;
  using std::chrono::milliseconds;
  for (const RankCut& cut : RankChooseCuts(candidates, shares, now, milliseconds(1000), milliseconds(3000), count)) {
    chosen.emplace_back(cut.index, cut.overShare);
  }
  return chosen;
}

// The order in which connections without a whole request make room, seen at one moment: the silent since their connect
// first, then the stalled, the longest silent first; then the slow (sending for three seconds or more by their own
// bytes), however far they got, the longest first; then those whose hello is not whole, then the rest by how far they
// got, the longest coming in first within each step. A crowd that drips its hellos goes before players far away,
// however much livelier its bytes are than a player's waiting on its round trip; so does one silent for half a stall
// after its handshake, though one silent for less is still a player.
TEST(RankChooseCuts, TakesThoseDoingLeastFirst) {
  using std::chrono::milliseconds;
  using enum RankProgress;
  const RankCutCandidate::Time now = RankCutCandidate::Time{} + std::chrono::hours(1);
  const auto ago = [&](int ms) { return now - milliseconds(ms); };
  const std::optional<RankCutCandidate::Time> never;
  // In the order they are cut.
  const struct {
    const char* name;
    int accepted;  // milliseconds ago
    std::optional<RankCutCandidate::Time> received;
    std::optional<RankCutCandidate::Time> sent;
    bool unread;
    RankProgress progress;
  } table[] = {
      {"silent, older", 6000, never, never, false, kHelloPart},
      {"silent", 5000, never, never, false, kHelloPart},
      {"stalled after its handshake", 5000, ago(6000), ago(5000), false, kHandshakeDone},
      {"stalled", 3000, ago(3000), never, false, kHelloPart},
      {"stalled, silent the stall exactly", 1000, ago(1000), never, false, kHelloPart},
      {"trickling its head for long, a byte just now", 15000, ago(10), ago(14000), false, kRequestBegun},
      {"dripping its hello for long", 9000, ago(80), never, false, kHelloPart},
      {"dripping its hello for long, a byte just now", 8000, ago(1), never, false, kHelloPart},
      {"trickling its head for 4 s, its last byte waiting for the server", 4000, ago(5), ago(3900), true,
       kRequestBegun},
      {"handshake done, no request since for half a stall", 900, ago(600), ago(500), false, kHandshakeDone},
      {"dripping its hello, a byte waiting for the server", 250, ago(1), never, true, kHelloPart},
      {"knocked just now", 100, ago(100), never, false, kHelloPart},
      {"dripping its hello, young", 40, ago(10), never, false, kHelloPart},
      {"its whole hello unanswered for long, the server busy", 1500, ago(1500), never, false, kHelloWhole},
      {"a whole hello and nothing more for long", 900, ago(900), ago(899), false, kHelloWhole},
      {"far player, its turn after the server's reply", 700, ago(700), ago(300), false, kHelloWhole},
      {"player, its hello read after waiting long to be accepted", 5, ago(2700), never, false, kHelloWhole},
      {"player, its hello waiting whole for the server", 2, ago(2), never, true, kHelloWhole},
      {"handshake done, nothing since for less than half a stall", 800, ago(500), ago(400), false, kHandshakeDone},
      {"trickling its head, not yet slow", 2900, ago(20), ago(30), false, kRequestBegun},
      {"far player, its request coming in", 600, ago(1), ago(300), false, kRequestBegun},
      {"near player, its request coming in", 100, ago(1), ago(40), true, kRequestBegun},
  };
  // Given in another order: reversed halves.
  std::vector<std::size_t> given;
  for (std::size_t i = std::size(table) / 2; i-- > 0;) given.push_back(i);
  for (std::size_t i = std::size(table); i-- > std::size(table) / 2;) given.push_back(i);
  std::vector<RankCutCandidate> candidates;
  for (const std::size_t i : given) {
    const auto& t = table[i];
    candidates.push_back(Candidate(ago(t.accepted), t.received, t.sent, t.unread, t.progress));
  }
  const auto names = [&](std::size_t count) {
    std::vector<std::string> chosen;
    for (const std::size_t i : CutOrder(candidates, {}, now, count)) chosen.push_back(table[given[i]].name);
    return chosen;
  };
  std::vector<std::string> expected;
  for (const auto& t : table) expected.push_back(t.name);
  EXPECT_EQ(names(100), expected);
  EXPECT_EQ(names(7), std::vector<std::string>(expected.begin(), expected.begin() + 7));
  EXPECT_TRUE(names(0).empty());
}

// A crowd whose cut connections come straight back holds only young ones: within a tier, the addresses with the
// larger share of their connections cut lately go first however young their connections and however far they got
// (the crowd's requests coming in go before a clean player's handshake), and a far player's second-long request
// outlives them; shares too close to tell apart leave it to the age; tiers still come first (a silent connection
// from a clean address goes before a struck crowd's lively one, a struck player whose handshake is done outlives a
// clean address's dripping hello).
TEST(RankChooseCuts, TakesAddressesCutLatelyFirstWithinEachTier) {
  using std::chrono::milliseconds;
  using enum RankProgress;
  const RankCutCandidate::Time now = RankCutCandidate::Time{} + std::chrono::hours(1);
  const auto ago = [&](int ms) { return now - milliseconds(ms); };
  const auto at = [&](RankProgress progress, int accepted, double cutShare) {
    RankCutCandidate c = Candidate(ago(accepted), ago(20), ago(30), false, progress);
    c.cutShare = cutShare;
    return c;
  };
  const std::vector<RankCutCandidate> candidates = {
      at(kRequestBegun, 900, 0),                                          // 0: a far player, well into its request
      at(kRequestBegun, 100, 0.5),                                        // 1: the crowd, back just now
      Candidate(ago(5000), std::nullopt, std::nullopt, false, kHelloPart),  // 2: silent since its connect
      at(kRequestBegun, 300, 0.9),                                        // 3: the crowd, cut most
      at(kRequestBegun, 600, 0.55),                                       // 4: the crowd, older, much the same
      at(kRequestBegun, 2000, 0.01),                                      // 5: a player cut now and then, long at it
      at(kHandshakeDone, 50, 1.0),                                        // 6: behind a crowd's address
      at(kHelloPart, 20, 0),                                              // 7: a hello from a clean address
      at(kHelloWhole, 10, 0),                                             // 8: a player in its handshake
  };
  EXPECT_EQ(CutOrder(candidates, {}, now, 9), (std::vector<std::size_t>{2, 7, 6, 3, 4, 1, 8, 5, 0}));
}

// An address or a network that holds more than it keeps gives up as many connections as it holds too many, first
// of all but those doing nothing, and those it gives up are the ones that got least far of its own; the rest of it
// goes in its turn. Those doing nothing count against its excess.
TEST(RankChooseCuts, TakesWhatAnAddressOrNetworkHoldsOverItsShareFirst) {
  using std::chrono::milliseconds;
  using enum RankProgress;
  const RankCutCandidate::Time now = RankCutCandidate::Time{} + std::chrono::hours(1);
  const auto ago = [&](int ms) { return now - milliseconds(ms); };
  const auto in = [](RankCutCandidate c, std::size_t address, std::size_t network) {
    c.address = address;
    c.network = network;
    return c;
  };
  const auto at = [&](RankProgress progress, int accepted, std::size_t address, std::size_t network) {
    return in(Candidate(ago(accepted), ago(20), ago(30), false, progress), address, network);
  };
  // Shares 0-2: addresses; 3-4: networks. The crowd's network holds 3 over its share, the busy address 1 over its.
  const std::vector<RankCutShare> shares = {{3, 4}, {5, 4}, {1, 4}, {9, 6}, {3, 6}};
  const std::vector<RankCutCandidate> candidates = {
      at(kRequestBegun, 100, 0, 3),                                             // 0: the crowd's network, far on
      at(kHelloPart, 500, 0, 3),                                                // 1: the crowd, dripping
      at(kHelloWhole, 200, 1, 3),                                               // 2: the busy address in it
      in(Candidate(ago(5000), ago(5000), std::nullopt, false, kHelloPart), 0, 3),  // 3: the crowd, stalled
      at(kHelloPart, 400, 1, 3),                                                // 4: the busy address, dripping
      at(kHelloPart, 900, 2, 4),                                                // 5: elsewhere, dripping long
      at(kHandshakeDone, 300, 1, 3),                                            // 6: the busy address, further
      at(kHelloPart, 50, SIZE_MAX, SIZE_MAX),                                   // 7: of no share given
  };
  const std::vector<RankCut> cuts =
      RankChooseCuts(candidates, shares, now, milliseconds(1000), milliseconds(3000), 8);
  std::vector<std::size_t> order;
  std::vector<std::size_t> over;
  for (const RankCut& cut : cuts) {
    order.push_back(cut.index);
    if (cut.overShare) over.push_back(cut.index);
  }
  EXPECT_EQ(order, (std::vector<std::size_t>{3, 1, 4, 5, 7, 2, 6, 0}));
  EXPECT_EQ(over, (std::vector<std::size_t>{1, 4}));
  EXPECT_EQ(CutOrder(candidates, shares, now, 2), (std::vector<std::size_t>{3, 1}));
}

// A player sends its request's body with its head. A crowd whose whole heads came in and whose bodies drip, young
// (gone before it is slow), lively (never stalled), one connection an address (never over a share) and never cut
// (it closes its own), goes before the players in their pause or their handshake, and before a player whose body
// is a moment behind its head or whose body waits for the server.
TEST(RankChooseCuts, TakesRequestsWhoseBodiesTrickleBeforePlayersInTheirPause) {
  using std::chrono::milliseconds;
  using enum RankProgress;
  const RankCutCandidate::Time now = RankCutCandidate::Time{} + std::chrono::hours(1);
  const auto ago = [&](int ms) { return now - milliseconds(ms); };
  const auto body = [&](int accepted, int headIn, int received, bool unread) {
    RankCutCandidate c = Candidate(ago(accepted), ago(received), ago(headIn + 5), unread, kRequestBegun);
    c.headIn = ago(headIn);
    return c;
  };
  const std::vector<RankCutCandidate> candidates = {
      Candidate(ago(400), ago(400), ago(150), false, kHelloWhole),     // 0: a far player in its pause
      body(2500, 2300, 300, false),                                     // 1: the crowd, dripping for 2.3 s
      Candidate(ago(300), ago(1), ago(150), false, kHandshakeDone),     // 2: a player ending its handshake
      body(700, 500, 10, false),                                        // 3: the crowd, younger
      body(310, 5, 5, false),                                           // 4: a player, its body a moment behind
      body(2000, 900, 900, true),                                       // 5: a player whose body waits unread
      body(400, 150, 150, false),                                       // 6: the crowd, its head just past the lag
  };
  EXPECT_EQ(CutOrder(candidates, {}, now, 3), (std::vector<std::size_t>{1, 3, 6}));
}

// A network over its share gives up its crowd's connections, not its players': the crowd's requests whose bodies
// drip have got less far than a player in its pause, though their heads came in.
TEST(RankChooseCuts, ANetworkOverItsShareGivesUpItsCrowdNotItsPlayers) {
  using std::chrono::milliseconds;
  using enum RankProgress;
  const RankCutCandidate::Time now = RankCutCandidate::Time{} + std::chrono::hours(1);
  const auto ago = [&](int ms) { return now - milliseconds(ms); };
  const auto in = [](RankCutCandidate c, std::size_t address) { return InNetwork(c, address); };
  const auto dripping = [&](int headIn, std::size_t address) {
    RankCutCandidate c = Candidate(ago(headIn + 200), ago(headIn / 2), ago(headIn + 10), false, kRequestBegun);
    c.headIn = ago(headIn);
    return in(c, address);
  };
  // Share 0: the network, holding 3 over its share; 1-6: its addresses, one connection each.
  const std::vector<RankCutShare> shares = {{6, 3}, {1, 32}, {1, 32}, {1, 32}, {1, 32}, {1, 32}, {1, 32}};
  const std::vector<RankCutCandidate> candidates = {
      in(Candidate(ago(350), ago(350), ago(200), false, kHelloWhole), 1),  // 0: a player in its pause
      dripping(600, 2),                                                     // 1: the crowd
      in(Candidate(ago(500), ago(2), ago(200), false, kHandshakeDone), 3),  // 2: a player ending its handshake
      dripping(1500, 4),                                                    // 3
      in(Candidate(ago(200), ago(200), std::nullopt, false, kHelloWhole), 5),  // 4: a player, its hello whole
      dripping(300, 6),                                                     // 5
  };
  EXPECT_EQ(Chosen(candidates, shares, now, 3),
            (std::vector<std::pair<std::size_t, bool>>{{3, true}, {1, true}, {5, true}}));
}

// A crowd that does what a player does but waits long between its handshake and its request, in the players'
// network over its share: the addresses whose connections the cuts never reached hold many of them and the lowest
// share of cuts, while the players' addresses, newer, carry their network's. Its connections silent for half a stall
// go before the players in their handshakes, waiting on the server, or pausing less (300 ms); one silent for less
// stays with them.
TEST(RankChooseCuts, ANetworkOverItsShareGivesUpACrowdWaitingLongAfterItsHandshake) {
  using std::chrono::milliseconds;
  using enum RankProgress;
  const RankCutCandidate::Time now = RankCutCandidate::Time{} + std::chrono::hours(1);
  const auto ago = [&](int ms) { return now - milliseconds(ms); };
  const auto waiting = [&](int silent, std::size_t address, double cutShare) {
    const RankCutCandidate c = Candidate(ago(silent + 100), ago(silent + 5), ago(silent), false, kHandshakeDone);
    return InNetwork(c, address, cutShare);
  };
  // Share 0: the network, holding 3 over its share; 1: the crowd's address, 2-4: the players'.
  const std::vector<RankCutShare> shares = {{8, 5}, {4, 32}, {2, 32}, {1, 32}, {1, 32}};
  const std::vector<RankCutCandidate> candidates = {
      InNetwork(Candidate(ago(330), ago(330), ago(150), false, kHelloWhole), 2, 0.3),      // 0: in its round trip
      waiting(800, 1, 0.02),                                                                // 1: the crowd
      waiting(300, 2, 0.3),                                                                 // 2: a player pausing
      waiting(600, 1, 0.02),                                                                // 3
      InNetwork(Candidate(ago(900), ago(900), std::nullopt, false, kHelloWhole), 3, 0.3),  // 4: hello unanswered
      waiting(500, 1, 0.02),                                                                // 5: half a stall
      waiting(450, 1, 0.02),                                                                // 6: not yet
      InNetwork(Candidate(ago(600), ago(40), ago(300), true, kHandshakeDone), 4, 0.3),     // 7: request unread
  };
  EXPECT_EQ(Chosen(candidates, shares, now, 3),
            (std::vector<std::pair<std::size_t, bool>>{{1, true}, {3, true}, {5, true}}));
}

// A request's body sent with its head comes a few milliseconds after it at most (the pieces of one send split on the
// way): the player whose body is that late is no crowd and outlives a connection less far; a body held back a tenth
// of a second or more, none of it waiting for the server, goes among those that have not sent whole what they send
// at once, however far they got.
TEST(RankChooseCuts, WaitsForABodyAFewMillisecondsBehindItsHead) {
  using std::chrono::milliseconds;
  using enum RankProgress;
  const RankCutCandidate::Time now = RankCutCandidate::Time{} + std::chrono::hours(1);
  const auto ago = [&](int ms) { return now - milliseconds(ms); };
  const auto headIn = [&](int accepted, int head) {
    RankCutCandidate c = Candidate(ago(accepted), ago(head), ago(head + 50), false, kRequestBegun);
    c.headIn = ago(head);
    return c;
  };
  const std::vector<RankCutCandidate> candidates = {
      headIn(300, 5),                                                  // 0: a player, its body 5 ms behind
      headIn(400, 150),                                                // 1: its body held back 150 ms
      Candidate(ago(100), ago(10), ago(20), false, kHandshakeDone),    // 2: ending its handshake
      headIn(900, 40),                                                 // 3: a far player, its body 40 ms behind
      headIn(1000, 800),                                               // 4: its body held back 800 ms
  };
  EXPECT_EQ(CutOrder(candidates, {}, now, 5), (std::vector<std::size_t>{4, 1, 2, 3, 0}));
}

// The slow are slow by their own bytes: a player whose whole hello waited unread three seconds on a busy server, or
// was answered after that wait, sent nothing slowly, and outlives a young crowd whose addresses were cut every time;
// a crowd that has sent for three seconds is slow, however young its last bytes and however busy the server.
TEST(RankChooseCuts, CountsWhatTheClientDidNotTheServersWait) {
  using std::chrono::milliseconds;
  using enum RankProgress;
  const RankCutCandidate::Time now = RankCutCandidate::Time{} + std::chrono::hours(1);
  const auto ago = [&](int ms) { return now - milliseconds(ms); };
  const auto struck = [](RankCutCandidate c) {
    c.cutShare = 1;
    return c;
  };
  const std::vector<RankCutCandidate> candidates = {
      Candidate(ago(3100), ago(3100), std::nullopt, true, kHelloWhole),    // 0: a player, its hello unread 3.1 s
      struck(Candidate(ago(200), ago(10), std::nullopt, false, kHelloPart)),  // 1: the crowd, dripping its hello
      Candidate(ago(3300), ago(3300), ago(100), false, kHelloWhole),      // 2: a player answered after that wait
      struck(Candidate(ago(150), ago(150), ago(100), false, kHelloWhole)),   // 3: the crowd, its hello whole
      Candidate(ago(3200), ago(5), ago(3150), true, kHandshakeDone),      // 4: a trickler sending 3.2 s, unread
  };
  EXPECT_EQ(CutOrder(candidates, {}, now, 3), (std::vector<std::size_t>{4, 1, 3}));
}

// `count` loopback connections, their clients' ends and the server's.
bool Connected(int count, Sockets& client, Sockets& server) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  const bool listening = bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                         listen(listener, count) == 0 &&
                         getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length) == 0;
  for (int i = 0; listening && i < count; ++i) {
    client.push_back(ConnectFrom("127.0.0." + std::to_string(1 + i), ntohs(addr.sin_port)));
    server.push_back(accept(listener, nullptr, nullptr));
  }
  close(listener);
  return listening && std::count(client.begin(), client.end(), -1) + std::count(server.begin(), server.end(), -1) == 0;
}

// What the kernel tells of real sockets: a connection that sent nothing, one whose bytes wait unread, one that was
// read and answered. A hello's length is learnt from its record's header while none of it was read; it is whole
// once all its bytes came in, and past it once the client sent more after the server's answer. Bytes that are no
// handshake record tell no length.
TEST(RankProbeConnection, ReadsTheSocketsTraffic) {
  using enum RankProgress;
  Sockets client;
  Sockets server;
  ASSERT_TRUE(Connected(2, client, server));
  std::uint64_t helloBytes = 0;
  const auto probe = [&](RankProgress known = kHelloPart) {
    RankCutCandidate c;
    c.progress = known;
    const auto now = std::chrono::steady_clock::now();
    EXPECT_TRUE(RankProbeConnection(server[0], now, now, helloBytes, c));
    return std::make_tuple(c.lastReceived.has_value(), c.lastSent.has_value(), c.unread, c.progress);
  };
  const auto unread = [&](int fd) {
    int n = 0;
    return ioctl(fd, SIOCINQ, &n) == 0 ? n : -1;
  };
  const auto send = [&](int fd, std::initializer_list<unsigned char> bytes) {
    const std::vector<unsigned char> data(bytes);
    ASSERT_EQ(::send(fd, data.data(), data.size(), MSG_NOSIGNAL), static_cast<ssize_t>(data.size()));
  };
  EXPECT_EQ(probe(), std::make_tuple(false, false, false, kHelloPart));
  Knock({client[0]});  // a handshake record's first byte
  ASSERT_TRUE(WaitFor([&] { return unread(server[0]) == 1; }));
  EXPECT_EQ(RankHelloBytes(server[0]), 0u);
  EXPECT_EQ(probe(), std::make_tuple(true, false, true, kHelloPart));
  send(client[0], {0x03, 0x01, 0x00, 0x04, 0x01});  // a header announcing four bytes, and one of them
  ASSERT_TRUE(WaitFor([&] { return unread(server[0]) == 6; }));
  EXPECT_EQ(RankHelloBytes(server[0]), 9u);
  EXPECT_EQ(probe(), std::make_tuple(true, false, true, kHelloPart));
  EXPECT_EQ(helloBytes, 9u);  // learnt
  send(client[0], {0x00, 0x00, 0x00});
  ASSERT_TRUE(WaitFor([&] { return unread(server[0]) == 9; }));
  EXPECT_EQ(probe(), std::make_tuple(true, false, true, kHelloWhole));
  char bytes[9];
  ASSERT_EQ(recv(server[0], bytes, 1, 0), 1);
  EXPECT_EQ(RankHelloBytes(server[0]), 0u);  // being read: no longer told
  EXPECT_EQ(std::get<3>(probe()), kHelloWhole);
  helloBytes = 0;
  EXPECT_EQ(std::get<3>(probe()), kHelloPart);  // nor learnt
  helloBytes = 9;
  ASSERT_EQ(recv(server[0], bytes, 8, 0), 8);
  ASSERT_EQ(::send(server[0], bytes, 1, MSG_NOSIGNAL), 1);  // the answer
  EXPECT_EQ(probe(), std::make_tuple(true, true, false, kHelloWhole));
  send(client[0], {0x14});
  ASSERT_TRUE(WaitFor([&] { return unread(server[0]) == 1; }));
  EXPECT_EQ(std::get<3>(probe()), kHandshakeDone);
  EXPECT_EQ(std::get<3>(probe(kRequestBegun)), kRequestBegun);  // what the server saw stands
  send(client[1], {'G', 'E', 'T', ' ', '/', ' '});
  ASSERT_TRUE(WaitFor([&] { return unread(server[1]) == 6; }));
  EXPECT_EQ(RankHelloBytes(server[1]), 0u);
  RankCutCandidate closed;
  EXPECT_FALSE(RankProbeConnection(-1, {}, {}, helloBytes, closed));
  EXPECT_FALSE(closed.lastReceived.has_value());
}

// A connection its client ended, by its end or a reset, was given up by it; one the server ended first (a handshake
// that failed), one still open both ways, one whose socket cannot say, and one whose client had been silent for the
// idle time (the server's timeout ends those) were not. One the server sent more than an alert to had its hello
// answered.
TEST(RankProbeGiveUp, TellsTheClientsEndFromTheServers) {
  using std::chrono::milliseconds;
  const auto ended = [](int fd) {  // the client sees the server's end
    char bytes[512];
    return WaitFor([&] { return recv(fd, bytes, sizeof bytes, MSG_DONTWAIT) == 0; });
  };
  const auto reset = [](int fd) {
    const linger now{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
  };
  const struct {
    const char* name;
    bool clientCloses;
    bool clientResets;
    bool serverEndsFirst;
    std::size_t serverSends;
    milliseconds idle;
    bool givenUp;
  } cases[] = {
      {"the client closed", true, false, false, 0, milliseconds(60'000), true},
      {"the client reset", true, true, false, 0, milliseconds(60'000), true},
      {"the client closed after an alert", true, false, false, 7, milliseconds(60'000), true},
      {"the client closed after the answer", true, false, false, 300, milliseconds(60'000), true},
      {"the server ended it, the client still open", false, false, true, 7, milliseconds(60'000), false},
      {"open both ways", false, false, false, 0, milliseconds(60'000), false},
      {"the client closed, silent for the idle time", true, false, false, 0, milliseconds(0), false},
  };
  for (const auto& c : cases) {
    Sockets client;
    Sockets server;
    ASSERT_TRUE(Connected(1, client, server)) << c.name;
    Knock({client[0]});
    const std::vector<char> answer(c.serverSends, 'a');
    ASSERT_EQ(send(server[0], answer.data(), answer.size(), MSG_NOSIGNAL), static_cast<ssize_t>(answer.size()));
    if (c.serverEndsFirst) {
      ASSERT_EQ(shutdown(server[0], SHUT_WR), 0);
      ASSERT_TRUE(ended(client[0])) << c.name;
    }
    if (c.clientResets) reset(client[0]);
    if (c.clientCloses) {
      close(client[0]);
      client[0] = -1;
      // Its end has come in once the server's socket tells it, whatever the idle time.
      ASSERT_TRUE(WaitFor([&] {
        const auto now = std::chrono::steady_clock::now();
        return RankProbeGiveUp(server[0], now, now, milliseconds(60'000)).byClient;
      })) << c.name;
    }
    const auto accepted = std::chrono::steady_clock::now();
    const RankGiveUp giveUp = RankProbeGiveUp(server[0], accepted, accepted + milliseconds(250), c.idle);
    EXPECT_EQ(giveUp.byClient, c.givenUp) << c.name;
    EXPECT_EQ(giveUp.answered, c.serverSends > 64) << c.name;
    EXPECT_EQ(giveUp.held, milliseconds(250)) << c.name;
  }
  const RankGiveUp unknown = RankProbeGiveUp(-1, {}, {}, milliseconds(60'000));
  EXPECT_FALSE(unknown.byClient);
}

// A give-up weighs what it cost the server: the time it held its slot, as a share of a stall's, or a whole cut once
// its hello was answered (the keys made for it); nothing when the server ended it.
TEST(RankGiveUpWeight, WeighsWhatItCost) {
  using std::chrono::milliseconds;
  const struct {
    bool byClient;
    int heldMs;
    bool answered;
    double weight;
  } cases[] = {
      {true, 0, false, 0},     {true, 100, false, 0.1}, {true, 1000, false, 1}, {true, 5000, false, 1},
      {true, 10, true, 1},     {false, 5000, true, 0},  {false, 100, false, 0},
  };
  for (const auto& c : cases) {
    const RankGiveUp giveUp{c.byClient, milliseconds(c.heldMs), c.answered};
    EXPECT_NEAR(RankGiveUpWeight(giveUp, milliseconds(1000)), c.weight, 1e-9)
        << c.byClient << " " << c.heldMs << " " << c.answered;
  }
}

// A cut weighs a whole one once the hello came in whole (a handshake's keys asked for, answered or not), else what the
// connection cost the server, as a give-up does: on a real socket, a connection whose hello was never answered weighs
// the time it held its slot, as a share of a stall's, and one answered (more than an alert sent to it) a whole cut
// however young; one whose socket cannot say weighs a whole cut.
TEST(RankCutWeight, WeighsWhatTheConnectionCost) {
  using std::chrono::milliseconds;
  using enum RankProgress;
  const struct {
    RankProgress progress;
    std::size_t serverSends;
    int heldMs;
    double weight;
  } cases[] = {{kHelloPart, 0, 0, 0},      {kHelloPart, 0, 100, 0.1}, {kHelloPart, 7, 250, 0.25},
               {kHelloPart, 0, 1500, 1},   {kHelloPart, 300, 10, 1},  {kHelloWhole, 0, 10, 1},
               {kHandshakeDone, 0, 10, 1}};
  for (const auto& c : cases) {
    Sockets client;
    Sockets server;
    ASSERT_TRUE(Connected(1, client, server));
    Knock({client[0]});
    const std::vector<char> answer(c.serverSends, 'a');
    ASSERT_EQ(send(server[0], answer.data(), answer.size(), MSG_NOSIGNAL), static_cast<ssize_t>(answer.size()));
    ASSERT_TRUE(WaitFor([&] {  // the client has it, and its acknowledgement came back
      tcp_info info{};
      socklen_t length = sizeof info;
      return getsockopt(server[0], IPPROTO_TCP, TCP_INFO, &info, &length) == 0 &&
             info.tcpi_bytes_acked >= c.serverSends;
    }));
    RankCutCandidate cut;
    cut.accepted = std::chrono::steady_clock::now();
    cut.progress = c.progress;
    EXPECT_NEAR(RankCutWeight(server[0], cut, cut.accepted + milliseconds(c.heldMs), milliseconds(1000)), c.weight,
                1e-9)
        << static_cast<int>(c.progress) << " " << c.serverSends << " " << c.heldMs;
  }
  EXPECT_EQ(RankCutWeight(-1, RankCutCandidate{}, {}, milliseconds(1000)), 1);
}

}  // namespace
