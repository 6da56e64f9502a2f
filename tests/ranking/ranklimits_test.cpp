// The ranking server's limits: token buckets per address, the network a client is in, the holds of an ID guessed
// at too often with the checks under way, and the share of each address's connections cut lately.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tools/rankserver/rankhttps.h"
#include "tools/rankserver/ranklimits.h"

namespace {

TEST(RankAddressBuckets, GiveEachAddressItsBurstThenItsRate) {
  using std::chrono::seconds;
  std::chrono::steady_clock::time_point now{};
  RankAddressBuckets buckets(3, std::chrono::minutes(1), [&] { return now; });
  const struct {
    int after;  // seconds since the step before
    const char* address;
    bool taken;
  } steps[] = {
      {0, "a", true},    {0, "a", true},  {0, "a", true},  {0, "a", false},  // the burst
      {0, "b", true},                                                         // another address, another bucket
      {19, "a", false},  {1, "a", true},  {0, "a", false},                   // then one every 20 s
      {3600, "a", true}, {0, "a", true},  {0, "a", true},  {0, "a", false},  // refilled to the burst, no further
  };
  int step = 0;
  for (const auto& s : steps) {
    now += seconds(s.after);
    EXPECT_EQ(buckets.Take(s.address), s.taken) << "step " << step;
    ++step;
  }

  RankAddressBuckets unlimited(0, std::chrono::minutes(1), [&] { return now; });
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(unlimited.Take("a"));
  EXPECT_EQ(unlimited.AddressesKnownForTest(), 0u);
}

// The limits count an IPv6 client by its /64 (a household holds one) and an IPv4-mapped address as its IPv4 address.
TEST(RankAddressBuckets, CountIPv6ClientsByTheirSlash64) {
  const struct {
    const char* address;
    const char* key;
  } keys[] = {
      {"203.0.113.9", "203.0.113.9"},
      {"::ffff:203.0.113.9", "203.0.113.9"},
      {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
      {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
      {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
      {"::1", "::/64"},
      {"?", "?"},
  };
  for (const auto& k : keys) EXPECT_EQ(RankAddressKey(k.address), k.key) << k.address;

  std::chrono::steady_clock::time_point now{};
  RankAddressBuckets buckets(2, std::chrono::hours(1), [&] { return now; });
  EXPECT_TRUE(buckets.Take("2001:db8:1:2::1"));
  EXPECT_TRUE(buckets.Take("2001:db8:1:2:ffff::9"));  // the same /64: its last token
  EXPECT_FALSE(buckets.Take("2001:db8:1:2::1"));
  EXPECT_TRUE(buckets.Take("2001:db8:1:3::1"));  // another /64
  EXPECT_TRUE(buckets.Take("203.0.113.9"));
  EXPECT_TRUE(buckets.Take("::ffff:203.0.113.9"));  // the same IPv4 client
  EXPECT_FALSE(buckets.Take("203.0.113.9"));
  EXPECT_EQ(buckets.AddressesKnownForTest(), 3u);
}

// The table of addresses stays bounded: addresses whose bucket is full again are forgotten when room is needed, and
// while every known address is still busy a newcomer is held off rather than the table growing.
TEST(RankAddressBuckets, KeepABoundedTable) {
  std::chrono::steady_clock::time_point now{};
  RankAddressBuckets buckets(2, std::chrono::minutes(1), [&] { return now; }, 2);
  EXPECT_TRUE(buckets.Take("a"));
  EXPECT_TRUE(buckets.Take("b"));
  EXPECT_FALSE(buckets.Take("c"));
  now += std::chrono::seconds(30);  // a and b are full again
  EXPECT_TRUE(buckets.Take("c"));
  EXPECT_EQ(buckets.AddressesKnownForTest(), 1u);
  EXPECT_TRUE(buckets.Take("a"));
  EXPECT_TRUE(buckets.Take("a"));
  EXPECT_FALSE(buckets.Take("a"));  // a's bucket was new again, not left over
}

// The share of the connections one network may hold counts an IPv4 client by its /24 and an IPv6 client by its /48.
TEST(RankNetworkKey, CountsIPv4ClientsByTheirSlash24AndIPv6ByTheirSlash48) {
  const struct {
    const char* address;
    const char* key;
  } keys[] = {
      {"203.0.113.9", "203.0.113.0/24"},
      {"203.0.113.250", "203.0.113.0/24"},
      {"203.0.114.9", "203.0.114.0/24"},
      {"::ffff:203.0.113.9", "203.0.113.0/24"},
      {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1::/48"},
      {"2001:db8:1:ffff::1", "2001:db8:1::/48"},
      {"2001:db8:2::1", "2001:db8:2::/48"},
      {"::1", "::/48"},
      {"?", "?"},
  };
  for (const auto& k : keys) EXPECT_EQ(RankNetworkKey(k.address), k.key) << k.address;
}

// Failed checks of one ID count from every address together: a few cost nothing, then each further one holds the
// ID's checks off for twice as long as the one before, up to the longest hold; a quiet day forgets them.
TEST(RankGuessLimit, HoldsAnIdWithABackoffThatGrows) {
  std::chrono::steady_clock::time_point now{};
  RankGuessLimit limit({.free = 3, .firstHold = std::chrono::seconds(1), .longestHold = std::chrono::seconds(8),
                        .forgetAfter = std::chrono::seconds(600)},
                       [&] { return now; });
  const struct {
    int after;  // seconds since the step before
    bool fail;  // a failed check, else a check from an address of its own: is the ID held?
    int held;   // the look: seconds left (rounded up), 0: not held
  } steps[] = {
      {0, true, 0},   {0, true, 0},  {0, true, 0},  {0, false, 0},  // the free failures
      {0, true, 0},   {0, false, 1}, {1, false, 0},                 // the first hold, over after its second
      {0, true, 0},   {0, false, 2}, {1, false, 1}, {1, false, 0},  // twice as long
      {0, true, 0},   {0, false, 4}, {4, true, 0},  {0, false, 8},  // and again
      {8, true, 0},   {0, false, 8},                                // no longer than the longest
      {599, false, 0}, {1, true, 0}, {0, false, 0},                 // forgotten after a quiet spell: free again
  };
  int step = 0;
  int address = 0;
  for (const auto& s : steps) {
    now += std::chrono::seconds(s.after);
    const std::string from = "10.0.0." + std::to_string(++address);
    if (s.fail) {
      limit.Failed("alice");
    } else {
      const RankGuessLimit::Hold hold = limit.Check("alice", from);
      EXPECT_EQ(hold.held, s.held > 0) << "step " << step;
      EXPECT_EQ(hold.left.count(), s.held) << "step " << step;
    }
    ++step;
  }
  EXPECT_FALSE(limit.Check("bob", "10.0.0.1").held);  // each ID its own count

  RankGuessLimit unlimited({.free = 0}, [&] { return now; });
  for (int i = 0; i < 100; ++i) unlimited.Failed("alice");
  EXPECT_FALSE(unlimited.Check("alice", "10.0.0.1").held);
  EXPECT_EQ(unlimited.IdsKnownForTest(), 0u);
}

// A held ID still takes checks from the addresses (by their keys) that gave its password before, its latest few;
// the host hears of a hold once a minute with the checks refused since.
TEST(RankGuessLimit, LetsTheOwnerThroughAndTellsOnceAMinute) {
  std::chrono::steady_clock::time_point now{};
  RankGuessLimit limit({.free = 1, .firstHold = std::chrono::seconds(600), .provenPerId = 2}, [&] { return now; });
  limit.Proven("alice", "2001:db8:1:2::1");
  limit.Proven("alice", "203.0.113.1");
  limit.Proven("bob", "203.0.113.9");
  limit.Failed("alice");
  limit.Failed("alice");
  const struct {
    int after;
    const char* address;
    bool held;
    int toldRefused;  // 0: not told
  } steps[] = {
      {0, "2001:db8:1:2:ffff::7", false, 0},  // the owner's /64
      {0, "::ffff:203.0.113.1", false, 0},    // the owner's IPv4 address, as a dual-stack socket gives it
      {0, "203.0.113.9", true, 1},            // bob's address proves nothing for alice
      {10, "198.51.100.1", true, 0},
      {10, "198.51.100.2", true, 0},
      {40, "198.51.100.3", true, 3},  // a minute after the first word
      {1, "198.51.100.4", true, 0},
  };
  int step = 0;
  for (const auto& s : steps) {
    now += std::chrono::seconds(s.after);
    const RankGuessLimit::Hold hold = limit.Check("alice", s.address);
    EXPECT_EQ(hold.held, s.held) << "step " << step;
    EXPECT_EQ(hold.tell, s.toldRefused > 0) << "step " << step;
    if (hold.tell) {
      EXPECT_EQ(hold.refused, s.toldRefused) << "step " << step;
      EXPECT_EQ(hold.failures, 2) << "step " << step;
    }
    ++step;
  }
  // A third address pushes out the one proven longest ago; proving again keeps one fresh.
  limit.Proven("alice", "2001:db8:1:2::1");
  limit.Proven("alice", "192.0.2.1");
  EXPECT_TRUE(limit.Check("alice", "203.0.113.1").held);
  EXPECT_FALSE(limit.Check("alice", "2001:db8:1:2::1").held);
  EXPECT_FALSE(limit.Check("alice", "192.0.2.1").held);
}

// Both tables stay bounded; the IDs guessed at most are the last forgotten, the IDs proven latest the last too.
TEST(RankGuessLimit, KeepsBoundedTables) {
  std::chrono::steady_clock::time_point now{};
  RankGuessLimit limit({.free = 2, .firstHold = std::chrono::seconds(3600), .maxIds = 16}, [&] { return now; });
  for (int i = 0; i < 3; ++i) limit.Failed("target");
  limit.Proven("owner", "203.0.113.1");
  for (int i = 0; i < 1000; ++i) {
    now += std::chrono::milliseconds(1);
    limit.Failed("crowd" + std::to_string(i));
    limit.Proven("crowd" + std::to_string(i), "198.51.100.1");
    limit.Proven("owner", "203.0.113.1");
    ASSERT_LE(limit.IdsKnownForTest(), 16u);
    ASSERT_LE(limit.ProvenIdsKnownForTest(), 16u);
  }
  EXPECT_TRUE(limit.Check("target", "198.51.100.2").held);
  limit.Failed("owner");
  limit.Failed("owner");
  limit.Failed("owner");
  EXPECT_FALSE(limit.Check("owner", "203.0.113.1").held);
}

// Checks sent together get no more than checks sent one after another: the free failures and the one that starts
// the first hold may be under way at once, then one at a time, however many arrive while one is; a proven address
// needs no place, and a check under way keeps its ID's place in a full table.
TEST(RankGuessReservation, LetsOneCheckAtATimePastTheFreeFailures) {
  using std::chrono::seconds;
  std::chrono::steady_clock::time_point now{};
  RankGuessLimit limit({.free = 2, .firstHold = seconds(10), .maxIds = 4}, [&] { return now; });
  int address = 0;
  const auto together = [&](int count) {  // checks from addresses of their own, none settled yet
    std::vector<RankGuessLimit::Hold> holds;
    for (int i = 0; i < count; ++i) holds.push_back(limit.Check("alice", "198.51.100." + std::to_string(++address)));
    return holds;
  };
  const auto ahead = [](const std::vector<RankGuessLimit::Hold>& holds) {
    return std::count_if(holds.begin(), holds.end(), [](const RankGuessLimit::Hold& h) { return !h.held; });
  };
  std::vector<RankGuessLimit::Hold> first = together(5);
  EXPECT_EQ(ahead(first), 3);
  EXPECT_EQ(first[4].left, seconds(0));  // held by the checks under way, not by a hold
  for (RankGuessLimit::Hold& hold : first) hold.ticket.Failed();  // a held check's ticket settles nothing
  EXPECT_EQ(limit.Check("alice", "192.0.2.1").left, seconds(10));

  now += seconds(10);  // the hold's end: one check of sixteen
  limit.Proven("alice", "203.0.113.1");
  std::vector<RankGuessLimit::Hold> atEnd = together(16);
  EXPECT_EQ(ahead(atEnd), 1);
  EXPECT_FALSE(atEnd[0].held);
  RankGuessLimit::Hold owner = limit.Check("alice", "203.0.113.1");
  EXPECT_FALSE(owner.held);             // the owner goes through while a guess is under way
  owner.ticket.Release();               // and takes no place from it
  EXPECT_TRUE(limit.Check("alice", "192.0.2.2").held);
  for (int i = 0; i < 100; ++i) limit.Failed("crowd" + std::to_string(i));
  EXPECT_LE(limit.IdsKnownForTest(), 4u);
  EXPECT_TRUE(limit.Check("alice", "192.0.2.3").held);  // its place survived the crowd
  atEnd[0].ticket.Failed();
  const RankGuessLimit::Hold after = limit.Check("alice", "192.0.2.4");
  EXPECT_EQ(after.left, seconds(20));
  EXPECT_EQ(after.failures, 4);
}

// The outcome of the one check under way at a hold's end decides for the next: a failure starts the next hold, a
// proof or a check given back unsettled (dropped: no password looked at, an error, the client gone) lets the next
// go ahead at once.
TEST(RankGuessReservation, TheCheckUnderWaySettlesOnce) {
  using std::chrono::seconds;
  const struct {
    const char* outcome;
    int held;  // the next check from another address: seconds left, 0 not held
    int failures;
  } cases[] = {{"failed", 20, 4}, {"proven", 0, 3}, {"released", 0, 3}, {"dropped", 0, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.outcome);
    std::chrono::steady_clock::time_point now{};
    RankGuessLimit limit({.free = 2, .firstHold = seconds(10)}, [&] { return now; });
    for (int i = 0; i < 3; ++i) limit.Failed("alice");
    now += seconds(10);
    {
      RankGuessLimit::Hold hold = limit.Check("alice", "198.51.100.1");
      ASSERT_FALSE(hold.held);
      RankGuessLimit::Ticket moved = std::move(hold.ticket);  // a ticket moved settles once, from its new place
      ASSERT_TRUE(limit.Check("alice", "198.51.100.2").held);
      const std::string outcome = c.outcome;
      if (outcome == "failed") moved.Failed();
      if (outcome == "proven") moved.Proven();
      if (outcome == "released") moved.Release();
      if (outcome != "dropped") moved.Failed();  // settled already: nothing more
    }  // "dropped": given back here
    const RankGuessLimit::Hold next = limit.Check("alice", "198.51.100.3");
    EXPECT_EQ(next.held, c.held > 0);
    EXPECT_EQ(next.left, seconds(c.held));
    EXPECT_EQ(next.failures, c.held > 0 ? c.failures : 0);
    EXPECT_EQ(limit.Check("alice", "198.51.100.1").held, std::string(c.outcome) != "proven");
  }
}

// An address carries the share of its own connections cut lately, fading by half each half-life, with its network's
// share standing in for one connection more: a crowd's fresh address carries its network's share, a player's
// address cut now and then little, however often its network was cut. The table stays bounded: a newcomer that
// finds it full makes room by forgetting the keys with the fewest connections left.
TEST(RankCutStrikes, WeighTheShareOfConnectionsCut) {
  using std::chrono::seconds;
  RankCutStrikes::Time now{};
  RankCutStrikes strikes(seconds(10), 64);
  for (int i = 0; i < 40; ++i) {  // a crowd spread thin: each address once, each connection cut
    const std::string address = "10.0.0." + std::to_string(i);
    strikes.Opened(address, "10.0.0.0/24", now);
    strikes.Cut(address, "10.0.0.0/24", now);
  }
  for (int i = 0; i < 20; ++i) strikes.Opened("10.0.0.200", "10.0.0.0/24", now);  // a neighbour, long known
  strikes.Cut("10.0.0.200", "10.0.0.0/24", now);
  for (int i = 0; i < 20; ++i) strikes.Opened("192.0.2.1", "192.0.2.0/24", now);  // a player elsewhere
  strikes.Cut("192.0.2.1", "192.0.2.0/24", now);
  strikes.Cut("192.0.2.1", "192.0.2.0/24", now);
  const double crowd = 41.0 / 60;  // the network's share
  EXPECT_NEAR(strikes.ShareCut("10.0.0.1", "10.0.0.0/24", now), (1 + crowd) / 2, 1e-9);
  EXPECT_NEAR(strikes.ShareCut("10.0.0.99", "10.0.0.0/24", now), crowd, 1e-9);  // a fresh address of the crowd's
  EXPECT_NEAR(strikes.ShareCut("10.0.0.200", "10.0.0.0/24", now), (1 + crowd) / 21, 1e-9);
  EXPECT_NEAR(strikes.ShareCut("192.0.2.1", "192.0.2.0/24", now), (2 + 0.1) / 21, 1e-9);
  EXPECT_EQ(strikes.ShareCut("198.51.100.1", "198.51.100.0/24", now), 0);
  now += seconds(10);  // everything at half: the shares stand
  EXPECT_NEAR(strikes.ShareCut("10.0.0.1", "10.0.0.0/24", now), (0.5 + crowd) / 1.5, 1e-9);
  strikes.Opened("10.0.0.1", "10.0.0.0/24", now);
  EXPECT_NEAR(strikes.ShareCut("10.0.0.1", "10.0.0.0/24", now), (0.5 + 20.5 / 31) / 2.5, 1e-9);
  for (int i = 0; i < 4; ++i) strikes.Cut("10.0.0.1", "10.0.0.0/24", now);  // never more than all
  EXPECT_EQ(strikes.ShareCut("10.0.0.1", "10.0.0.0/24", now), 1.0);
  EXPECT_EQ(strikes.KeysKnownForTest(), 44u);
  for (int i = 0; i < 21; ++i) strikes.Opened("203.0.113." + std::to_string(i), "203.0.113.0/24", now);
  EXPECT_LE(strikes.KeysKnownForTest(), 64u);
  EXPECT_GT(strikes.ShareCut("192.0.2.1", "192.0.2.0/24", now), 0);  // those with most connections are kept
  EXPECT_GT(strikes.ShareCut("10.0.0.99", "10.0.0.0/24", now), 0);
}

}  // namespace
