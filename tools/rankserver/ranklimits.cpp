#include "tools/rankserver/ranklimits.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

std::string RankAddressKey(std::string_view address) {
  const std::string text(address);
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return text;
  char out[INET6_ADDRSTRLEN] = "";
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    in_addr v4{};
    std::memcpy(&v4, &v6.s6_addr[12], sizeof v4);
    return inet_ntop(AF_INET, &v4, out, sizeof out);
  }
  std::memset(&v6.s6_addr[8], 0, 8);
  return std::string(inet_ntop(AF_INET6, &v6, out, sizeof out)) + "/64";
}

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
