#include "tools/rankserver/ranklimits.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

namespace {

// An address of `size` bytes with all but its first `bits` bits cleared, written with its prefix length; a whole
// IPv4 address is written bare.
std::string PrefixText(int family, unsigned char* bytes, std::size_t size, int bits) {
  for (std::size_t i = 0; i < size; ++i) {
    const int kept = std::clamp(bits - 8 * static_cast<int>(i), 0, 8);
    bytes[i] = static_cast<unsigned char>(bytes[i] & (0xFF00 >> kept));
  }
  char out[INET6_ADDRSTRLEN] = "";
  const std::string text = inet_ntop(family, bytes, out, sizeof out);
  return bits >= static_cast<int>(8 * size) ? text : text + "/" + std::to_string(bits);
}

// The address's first v4Bits (an IPv4 address, or an IPv4-mapped IPv6 one) or v6Bits; other text as it is.
std::string PrefixKey(std::string_view address, int v4Bits, int v6Bits) {
  const std::string text(address);
  in6_addr v6{};
  in_addr v4{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    if (!IN6_IS_ADDR_V4MAPPED(&v6)) return PrefixText(AF_INET6, v6.s6_addr, sizeof v6.s6_addr, v6Bits);
    std::memcpy(&v4, &v6.s6_addr[12], sizeof v4);
  } else if (inet_pton(AF_INET, text.c_str(), &v4) != 1) {
    return text;
  }
  return PrefixText(AF_INET, reinterpret_cast<unsigned char*>(&v4), sizeof v4, v4Bits);
}

}  // namespace

std::string RankAddressKey(std::string_view address) { return PrefixKey(address, 32, 64); }

std::string RankNetworkKey(std::string_view address) { return PrefixKey(address, 24, 48); }

RankAddressBuckets::RankAddressBuckets(int perPeriod, std::chrono::seconds period, Clock clock,
                                       std::size_t maxAddresses)
    : burst_(perPeriod),
      perSecond_(period.count() > 0 ? perPeriod / static_cast<double>(period.count()) : 0),
      clock_(std::move(clock)),
      maxAddresses_(std::max<std::size_t>(maxAddresses, 1)) {}

double RankAddressBuckets::Refilled(const Bucket& bucket, std::chrono::steady_clock::time_point now) const {
  const double seconds = std::chrono::duration<double>(now - bucket.at).count();
  return std::min(burst_, bucket.tokens + std::max(seconds, 0.0) * perSecond_);
}

void RankAddressBuckets::ForgetFullBuckets(std::chrono::steady_clock::time_point now) {
  std::erase_if(buckets_, [&](const auto& entry) { return Refilled(entry.second, now) >= burst_; });
}

bool RankAddressBuckets::Take(const std::string& address) {
  if (burst_ <= 0) return true;
  const std::string key = RankAddressKey(address);
  std::lock_guard lock(mutex_);
  const auto now = clock_();
  auto it = buckets_.find(key);
  if (it == buckets_.end()) {
    if (buckets_.size() >= maxAddresses_) ForgetFullBuckets(now);
    // Every address busy at once (more than the table holds): the newcomer waits for a place, as if its bucket
    // were empty, rather than the table growing without end.
    if (buckets_.size() >= maxAddresses_) return false;
    it = buckets_.emplace(key, Bucket{burst_, now}).first;
  }
  Bucket& bucket = it->second;
  bucket.tokens = Refilled(bucket, now);
  bucket.at = now;
  if (bucket.tokens < 1) return false;
  bucket.tokens -= 1;
  return true;
}

std::size_t RankAddressBuckets::AddressesKnown() {
  std::lock_guard lock(mutex_);
  return buckets_.size();
}
