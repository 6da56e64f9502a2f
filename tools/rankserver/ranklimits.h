// How often one client address may do something that costs the server (a password check, a new user): a token
// bucket per address (an IPv6 client per /64). A bucket holds up to `burst` tokens and gains `perPeriod` tokens each `period`, spread evenly;
// each action takes one. The clock is injected, so that tests step it.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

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
  std::size_t AddressesKnown();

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
