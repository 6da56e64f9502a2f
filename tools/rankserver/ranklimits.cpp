#include "tools/rankserver/ranklimits.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>
#include <utility>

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

void RankAddressBuckets::GiveBack(const std::string& address) {
  if (burst_ <= 0) return;
  const std::string key = RankAddressKey(address);
  std::lock_guard lock(mutex_);
  const auto now = clock_();
  const auto it = buckets_.find(key);
  if (it == buckets_.end()) return;  // forgotten when it was full again: nothing to put back
  it->second = {std::min(burst_, Refilled(it->second, now) + 1), now};
}

std::size_t RankAddressBuckets::AddressesKnownForTest() {
  std::lock_guard lock(mutex_);
  return buckets_.size();
}

namespace {

// Forgets the entries of least worth until the table holds seven eighths of its bound, so that room is made now
// and then rather than for every newcomer.
template <class Table, class Worth>
void ForgetLeastWorth(Table& table, std::size_t bound, const Worth& worth) {
  const std::size_t keep = bound - std::max<std::size_t>(bound / 8, 1);
  if (table.size() <= keep) return;
  std::vector<typename Table::iterator> entries;
  entries.reserve(table.size());
  for (auto it = table.begin(); it != table.end(); ++it) entries.push_back(it);
  const auto cut = entries.begin() + static_cast<std::ptrdiff_t>(table.size() - keep);
  std::nth_element(entries.begin(), cut, entries.end(),
                   [&](const auto& a, const auto& b) { return worth(a->second) < worth(b->second); });
  for (auto it = entries.begin(); it != cut; ++it) table.erase(*it);
}

RankGuessLimit::Settings Sane(RankGuessLimit::Settings settings) {
  settings.firstHold = std::max(settings.firstHold, std::chrono::seconds(1));
  settings.longestHold = std::max(settings.longestHold, settings.firstHold);
  settings.forgetAfter = std::max(settings.forgetAfter, settings.longestHold);
  settings.maxIds = std::max<std::size_t>(settings.maxIds, 1);
  settings.provenPerId = std::max<std::size_t>(settings.provenPerId, 1);
  return settings;
}

}  // namespace

RankGuessLimit::RankGuessLimit(const Settings& settings, Clock clock)
    : settings_(Sane(settings)), clock_(std::move(clock)) {}

RankGuessLimit::Hold RankGuessLimit::Check(const std::string& id, const std::string& address) {
  Hold hold;
  if (settings_.free <= 0) return hold;
  std::string key = RankAddressKey(address);
  std::lock_guard lock(mutex_);
  const Time now = clock_();
  const auto ahead = [&](bool reserved) {
    hold.ticket.limit_ = this;
    hold.ticket.id_ = id;
    hold.ticket.address_ = std::move(key);
    hold.ticket.reserved_ = reserved;
    return std::move(hold);
  };
  if (IsProven(id, key)) return ahead(false);
  auto it = failures_.find(id);
  if (it == failures_.end()) {
    if (failures_.size() >= settings_.maxIds) MakeRoomForAnId(now);
    it = failures_.emplace(id, Failures{.last = now}).first;
  } else if (Forgotten(it->second, now)) {
    it->second = Failures{.last = now, .underWay = it->second.underWay};  // so its hold is over too
  }
  Failures& failures = it->second;
  // Past the free failures, a check under way may be the one that starts the next hold: the others wait for it.
  const bool waitsForOneUnderWay = failures.underWay > 0 && failures.count + failures.underWay > settings_.free;
  if (now >= failures.heldUntil && !waitsForOneUnderWay) {
    ++failures.underWay;
    return ahead(true);
  }
  hold.held = true;
  hold.failures = failures.count;
  if (now < failures.heldUntil) hold.left = std::chrono::ceil<std::chrono::seconds>(failures.heldUntil - now);
  ++failures.refused;
  if (!failures.everTold || now - failures.told >= kTellEvery) {
    hold.tell = true;
    hold.refused = std::exchange(failures.refused, 0);
    failures.told = now;
    failures.everTold = true;
  }
  return hold;
}

void RankGuessLimit::Failed(const std::string& id) {
  if (settings_.free <= 0) return;
  std::lock_guard lock(mutex_);
  CountFailure(id, clock_());
}

void RankGuessLimit::Proven(const std::string& id, const std::string& address) {
  if (settings_.free <= 0) return;
  std::lock_guard lock(mutex_);
  Prove(id, RankAddressKey(address), clock_());
}

void RankGuessLimit::Settle(Ticket& ticket, Outcome outcome) {
  std::lock_guard lock(mutex_);
  const Time now = clock_();
  auto it = failures_.find(ticket.id_);
  if (ticket.reserved_ && it != failures_.end() && it->second.underWay > 0) --it->second.underWay;
  if (outcome == Outcome::kFailed) {
    CountFailure(ticket.id_, now);
  } else if (it != failures_.end() && it->second.count == 0 && it->second.underWay == 0) {
    failures_.erase(it);  // an ID never guessed wrong needs no place
  }
  if (outcome == Outcome::kProven) Prove(ticket.id_, std::move(ticket.address_), now);
  ticket.limit_ = nullptr;
}

void RankGuessLimit::CountFailure(const std::string& id, Time now) {
  auto it = failures_.find(id);
  if (it == failures_.end()) {
    if (failures_.size() >= settings_.maxIds) MakeRoomForAnId(now);
    it = failures_.emplace(id, Failures{}).first;
  } else if (Forgotten(it->second, now)) {
    it->second = Failures{.underWay = it->second.underWay};
  }
  Failures& failures = it->second;
  failures.count = std::min(failures.count, std::numeric_limits<int>::max() - 1) + 1;
  failures.last = now;
  if (failures.count > settings_.free) failures.heldUntil = now + HoldAfter(failures.count);
}

void RankGuessLimit::Prove(const std::string& id, std::string key, Time now) {
  auto it = proven_.find(id);
  if (it == proven_.end()) {
    if (proven_.size() >= settings_.maxIds) MakeRoomForAProvenId();
    it = proven_.emplace(id, std::vector<Proof>{}).first;
  }
  std::vector<Proof>& proofs = it->second;
  const auto known = std::find_if(proofs.begin(), proofs.end(), [&](const Proof& p) { return p.address == key; });
  if (known != proofs.end()) {
    known->at = now;
    return;
  }
  if (proofs.size() >= settings_.provenPerId) {
    proofs.erase(std::min_element(proofs.begin(), proofs.end(),
                                  [](const Proof& a, const Proof& b) { return a.at < b.at; }));
  }
  proofs.push_back({std::move(key), now});
}

RankGuessLimit::Ticket::Ticket(Ticket&& other) noexcept
    : limit_(std::exchange(other.limit_, nullptr)),
      id_(std::move(other.id_)),
      address_(std::move(other.address_)),
      reserved_(other.reserved_) {}

RankGuessLimit::Ticket& RankGuessLimit::Ticket::operator=(Ticket&& other) noexcept {
  if (this != &other) {
    Release();
    limit_ = std::exchange(other.limit_, nullptr);
    id_ = std::move(other.id_);
    address_ = std::move(other.address_);
    reserved_ = other.reserved_;
  }
  return *this;
}

RankGuessLimit::Ticket::~Ticket() { Release(); }

void RankGuessLimit::Ticket::Failed() {
  if (limit_ != nullptr) limit_->Settle(*this, Outcome::kFailed);
}

void RankGuessLimit::Ticket::Proven() {
  if (limit_ != nullptr) limit_->Settle(*this, Outcome::kProven);
}

void RankGuessLimit::Ticket::Release() {
  if (limit_ != nullptr) limit_->Settle(*this, Outcome::kReleased);
}

std::size_t RankGuessLimit::IdsKnownForTest() {
  std::lock_guard lock(mutex_);
  return failures_.size();
}

std::size_t RankGuessLimit::ProvenIdsKnownForTest() {
  std::lock_guard lock(mutex_);
  return proven_.size();
}

bool RankGuessLimit::IsProven(const std::string& id, const std::string& key) const {
  const auto it = proven_.find(id);
  return it != proven_.end() &&
         std::any_of(it->second.begin(), it->second.end(), [&](const Proof& p) { return p.address == key; });
}

bool RankGuessLimit::Forgotten(const Failures& failures, Time now) const {
  return now - failures.last >= settings_.forgetAfter;
}

std::chrono::seconds RankGuessLimit::HoldAfter(int count) const {
  std::chrono::seconds hold = settings_.firstHold;
  for (int past = count - settings_.free - 1; past > 0 && hold < settings_.longestHold; --past) hold *= 2;
  return std::min(hold, settings_.longestHold);
}

// The IDs whose failures were forgotten go first, then those with the fewest, the longest quiet of them first; an ID
// with a check under way is kept, so that its reservation holds.
void RankGuessLimit::MakeRoomForAnId(Time now) {
  std::erase_if(failures_,
                [&](const auto& entry) { return entry.second.underWay == 0 && Forgotten(entry.second, now); });
  ForgetLeastWorth(failures_, settings_.maxIds,
                   [](const Failures& f) { return std::tuple(f.underWay > 0, f.count, f.last); });
}

void RankGuessLimit::MakeRoomForAProvenId() {
  ForgetLeastWorth(proven_, settings_.maxIds, [](const std::vector<Proof>& proofs) {
    Time latest{};
    for (const Proof& p : proofs) latest = std::max(latest, p.at);
    return latest;
  });
}

RankCutStrikes::RankCutStrikes(std::chrono::seconds halfLife, std::size_t bound)
    : halfLife_(halfLife), bound_(std::max<std::size_t>(bound, 1)) {}

RankCutStrikes::Counts RankCutStrikes::Faded(const Counts& counts, Time now) const {
  const double halves = std::chrono::duration<double>(now - counts.at) / halfLife_;
  const double left = std::exp2(-std::max(halves, 0.0));
  return {counts.opened * left, counts.cut * left, now};
}

RankCutStrikes::Counts RankCutStrikes::Left(const std::string& key, Time now) const {
  const auto it = keys_.find(key);
  return it == keys_.end() ? Counts{0, 0, now} : Faded(it->second, now);
}

void RankCutStrikes::Count(const std::string& key, double opened, double cut, Time now) {
  if (!keys_.contains(key) && keys_.size() >= bound_) {
    ForgetLeastWorth(keys_, bound_, [&](const Counts& c) { return Faded(c, now).opened; });
  }
  const Counts left = Left(key, now);
  keys_[key] = {left.opened + opened, left.cut + cut, now};
}

void RankCutStrikes::Opened(const std::string& address, const std::string& network, Time now) {
  Count(address, 1, 0, now);
  if (network != address) Count(network, 1, 0, now);
}

void RankCutStrikes::Cut(const std::string& address, const std::string& network, Time now, double weight) {
  Count(address, 0, weight, now);
  if (network != address) Count(network, 0, weight, now);
}

double RankCutStrikes::ShareCut(const std::string& address, const std::string& network, Time now) const {
  const Counts own = Left(address, now);
  const Counts near = Left(network, now);
  const double networkShare = near.opened > 0 ? std::min(near.cut / near.opened, 1.0) : 0;
  return std::clamp((own.cut + networkShare) / (own.opened + 1), 0.0, 1.0);
}
