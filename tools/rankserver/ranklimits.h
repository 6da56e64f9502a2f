// How often one client address may do something that costs the server (a password check, a new user): a token
// bucket per address (an IPv6 client per /64). A bucket holds up to `burst` tokens and gains `perPeriod` tokens each
// `period`, spread evenly; each action takes one. How often one user ID's password may be guessed wrong, from all
// addresses together; how often each address's connections were cut lately. The clocks are injected, so that tests
// step them.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// What the limits count a client by: an IPv4 address as it is (an IPv4-mapped IPv6 address as its IPv4 address),
// an IPv6 address by its /64 ("2001:db8:1:2::/64"), since a household or a host holds a whole /64. Text that is no
// numeric address is kept as it is.
std::string RankAddressKey(std::string_view address);

// The network a client is in, for the share of the connections one network may hold: an IPv4 address by its /24
// ("203.0.113.0/24", an IPv4-mapped IPv6 address as its IPv4 address), an IPv6 address by its /48 (a site).
// Text that is no numeric address is kept as it is.
std::string RankNetworkKey(std::string_view address);

class RankAddressBuckets {
public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // perPeriod 0 means no limit. Addresses whose bucket is full again carry nothing and are forgotten once more than
  // maxAddresses are known.
  RankAddressBuckets(int perPeriod, std::chrono::seconds period, Clock clock = &std::chrono::steady_clock::now,
                     std::size_t maxAddresses = 65'536);

  // Takes a token of the bucket of the address's key (RankAddressKey): true when there was one.
  bool Take(const std::string& address);
  // Puts back a token taken for work that did not happen, up to the bucket's burst.
  void GiveBack(const std::string& address);
  std::size_t AddressesKnownForTest();  // for tests: the addresses whose buckets are kept

private:
  struct Bucket {
    double tokens;
    std::chrono::steady_clock::time_point at;  // when tokens was right
  };
  double Refilled(const Bucket& bucket, std::chrono::steady_clock::time_point now) const;
  void ForgetFullBuckets(std::chrono::steady_clock::time_point now);

  const double burst_;
  const double perSecond_;
  const Clock clock_;
  const std::size_t maxAddresses_;
  std::mutex mutex_;
  std::map<std::string, Bucket, std::less<>> buckets_;
};

// Failed password checks of one user ID, counted from all addresses together, so that a crowd of addresses cannot
// guess at one ID faster than one address could. The first `free` failures cost nothing; each further one holds
// the ID's checks off for a while that starts at `firstHold` and doubles with each failure, up to `longestHold`.
// While an ID is held its checks are refused before the password is looked at, except from the addresses (keys of
// RankAddressKey) that have proven its password before: a crowd guessing at an ID does not lock its owner out. An
// ID's failures are forgotten after `forgetAfter` without one.
//
// A check that goes ahead is reserved until its outcome is known (its Ticket): checks under way count as failures
// would, so that guesses sent together get no more checks than guesses sent one after another. Once the free
// failures are used up, an ID has one check under way at most: at a hold's end one guess is checked, and the others
// sent with it are held until it is settled. The checks from proven addresses reserve nothing.
//
// Both tables are bounded: past `maxIds`, the IDs with the fewest failures are forgotten first (never one with a
// check under way); past `maxIds` IDs with proven addresses, those proven longest ago; an ID keeps its
// `provenPerId` latest addresses.
class RankGuessLimit {
public:
  using Clock = RankAddressBuckets::Clock;
  struct Settings {
    int free = 10;  // 0: no limit
    std::chrono::seconds firstHold{1};
    std::chrono::seconds longestHold{std::chrono::hours(1)};
    std::chrono::seconds forgetAfter{std::chrono::hours(24)};  // at least longestHold
    std::size_t maxIds = 65'536;
    std::size_t provenPerId = 8;
  };
  // A hold is told to the host at most this often for one ID.
  static constexpr std::chrono::seconds kTellEvery{60};

  // A check that went ahead, held until it is settled: by Failed or Proven once the password was looked at, or,
  // when it is dropped unsettled (the check was refused unlooked, or failed), by giving its place back.
  class Ticket {
  public:
    Ticket() = default;
    Ticket(Ticket&& other) noexcept;
    Ticket& operator=(Ticket&& other) noexcept;
    ~Ticket();
    void Failed();  // the password was wrong
    void Proven();  // the password was right: the address is proven for the ID
    void Release();

  private:
    friend class RankGuessLimit;
    RankGuessLimit* limit_ = nullptr;  // none: settled, or nothing to settle
    std::string id_;
    std::string address_;
    bool reserved_ = false;  // counted among the ID's checks under way
  };

  // What a check of an ID from an address meets.
  struct Hold {
    bool held = false;            // the check may not go ahead
    bool tell = false;            // held, and the ID's first hold in kTellEvery: the host should hear of it
    int failures = 0;             // the ID's failures counted
    int refused = 0;              // when told: the checks of the ID refused since it was last told, this one too
    std::chrono::seconds left{};  // until a check of the ID may go ahead from any address (rounded up); 0 while
                                  // held only by a check under way, whose outcome decides
    Ticket ticket;                // when not held: the check's place, to be settled
  };

  explicit RankGuessLimit(const Settings& settings, Clock clock = &std::chrono::steady_clock::now);

  Hold Check(const std::string& id, const std::string& address);
  void Failed(const std::string& id);                              // a check found the password wrong
  void Proven(const std::string& id, const std::string& address);  // a check found it right
  // For tests: the IDs whose failures are kept, and those with proven addresses kept.
  std::size_t IdsKnownForTest();
  std::size_t ProvenIdsKnownForTest();

private:
  using Time = std::chrono::steady_clock::time_point;
  struct Failures {
    int count = 0;
    Time last{};
    Time heldUntil{};
    Time told{};
    bool everTold = false;
    int refused = 0;   // since told
    int underWay = 0;  // checks reserved and not yet settled
  };
  struct Proof {
    std::string address;  // its key
    Time at;
  };
  enum class Outcome { kFailed, kProven, kReleased };
  void Settle(Ticket& ticket, Outcome outcome);
  // With mutex_ held:
  void CountFailure(const std::string& id, Time now);
  void Prove(const std::string& id, std::string key, Time now);
  bool IsProven(const std::string& id, const std::string& key) const;
  bool Forgotten(const Failures& failures, Time now) const;
  std::chrono::seconds HoldAfter(int count) const;
  void MakeRoomForAnId(Time now);
  void MakeRoomForAProvenId();

  const Settings settings_;
  const Clock clock_;
  std::mutex mutex_;
  std::map<std::string, Failures, std::less<>> failures_;
  std::map<std::string, std::vector<Proof>, std::less<>> proven_;
};

// The connections each address and each network (keys of RankAddressKey, RankNetworkKey) opened lately and how many of
// them were cut (or given up by their clients before a whole request; each weighed by what it cost), both fading by
// half every `halfLife`: an address whose connections keep being cut is a crowd's, and its connections go first at the
// next cuts (rankcut.h). What an address carries is the share of its own connections cut, never more, so that a
// player's address cut now and then carries little beside a crowd's; a network's share stands in for one connection
// more of each of its addresses, so that a crowd spread over fresh addresses carries its network's share from its
// first connection, and an address known for long carries its own. The table keeps at most `bound` keys: when a
// newcomer finds it full, those with the fewest connections left are forgotten, down to seven eighths of it. Not
// locked: its owner's lock holds.
class RankCutStrikes {
public:
  using Time = std::chrono::steady_clock::time_point;
  explicit RankCutStrikes(std::chrono::seconds halfLife = std::chrono::seconds(10), std::size_t bound = 65'536);
  void Opened(const std::string& address, const std::string& network, Time now);
  // What a cut, or a connection given up by its client, weighs (0 to 1).
  void Cut(const std::string& address, const std::string& network, Time now, double weight = 1);
  // The share of the address's connections cut lately, 0 to 1, weighed with its network's.
  double ShareCut(const std::string& address, const std::string& network, Time now) const;
  std::size_t KeysKnownForTest() const { return keys_.size(); }  // for tests: the keys kept

private:
  struct Counts {
    double opened;
    double cut;
    Time at;
  };
  Counts Faded(const Counts& counts, Time now) const;
  Counts Left(const std::string& key, Time now) const;
  void Count(const std::string& key, double opened, double cut, Time now);

  std::chrono::seconds halfLife_;
  std::size_t bound_;
  std::map<std::string, Counts, std::less<>> keys_;
};
