#include "tools/rankserver/rankservice.h"

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "platform/text.h"
#include "ranking/pnetrankmenu.h"
#include "tools/rankserver/ranklimits.h"
#include "tools/rankserver/ranklog.h"
#include "tools/rankserver/rankstore.h"

namespace {

using Form = std::map<std::string, std::string, std::less<>>;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// application/x-www-form-urlencoded; false for a bad escape. A repeated field keeps its first value.
bool DecodeForm(std::string_view body, Form& form) {
  while (!body.empty()) {
    const std::size_t amp = body.find('&');
    const std::string_view item = body.substr(0, amp);
    body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
    if (item.empty()) continue;
    std::string parts[2];
    int part = 0;
    for (std::size_t i = 0; i < item.size(); ++i) {
      const char c = item[i];
      if (c == '=' && part == 0) {
        part = 1;
      } else if (c == '%') {
        if (i + 2 >= item.size()) return false;
        const int high = HexDigit(item[i + 1]);
        const int low = HexDigit(item[i + 2]);
        if (high < 0 || low < 0) return false;
        parts[part] += static_cast<char>(high * 16 + low);
        i += 2;
      } else {
        parts[part] += c == '+' ? ' ' : c;
      }
    }
    form.emplace(std::move(parts[0]), std::move(parts[1]));
  }
  return true;
}

std::string Field(const Form& form, std::string_view name) {
  const auto it = form.find(name);
  return it != form.end() ? it->second : std::string();
}

int LevelOf(const Form& form) {
  const std::string name = Field(form, "level");
  for (int level = 0; level < kRankLevelCount; ++level) {
    if (name == kRankLevelNames[level]) return level;
  }
  return -1;
}

// The check value as the game writes it: eight hexadecimal digits.
bool ParseCheckValue(const std::string& text, std::uint32_t& value) {
  if (text.size() != 8) return false;
  value = 0;
  for (const char c : text) {
    const int digit = HexDigit(c);
    if (digit < 0) return false;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return true;
}

class Lines {
public:
  void Add(std::string_view line) {
    text_.append(line).append("\r\n");
    ++count_;
  }
  void AddRanking(const std::vector<RankStore::Place>& places) {
    for (const RankStore::Place& place : places) Add(place.user + "," + std::to_string(place.score));
  }
  RankReply Ok() const { return {200, text_ + "OK:" + std::to_string(count_) + "\r\n"}; }

private:
  std::string text_;
  int count_ = 0;
};

RankReply Error(int code) { return {200, "ERROR:" + std::to_string(code) + "\r\n"}; }

RankReply SongList(RankStore& store) {
  Lines lines;
  for (const RankStore::Song& song : store.Songs()) {
    lines.Add(song.id + "," + platform::text::Utf8ToCp932(song.title).value_or("?"));
  }
  return lines.Ok();
}

RankReply Ranking(RankStore& store, const Form& form) {
  const std::string song = Field(form, "mid");
  const int level = LevelOf(form);
  if (level < 0 || !store.HasSong(song)) return Error(rankCodeBadRequest);
  Lines lines;
  lines.AddRanking(store.Ranking(song, level, kRankMaxPlaces));
  return lines.Ok();
}

std::string HoldNote(const std::string& user, const RankGuessLimit::Hold& hold) {
  const std::string held = hold.left.count() > 0 ? "held for " + std::to_string(hold.left.count()) + " s more"
                                                 : "held while one is under way";
  return "password checks of " + RankLogField(user) + " " + held + " after " + std::to_string(hold.failures) +
         " failures; " + std::to_string(hold.refused) + " refused since the last such note";
}

// The refusal of an upload whose password may not be checked now (its address or its user ID is past its limit),
// none when it may: *ticket then holds its place at the ID's limit. A held ID's note (once a minute) is one the host
// must read.
std::optional<RankReply> HeldOff(const RankRules& rules, const std::string& address, const std::string& user,
                                 std::string& note, RankGuessLimit::Ticket& ticket) {
  if (rules.attempts != nullptr && !rules.attempts->Take(address)) {
    note = "too many password checks from this address";
    return RankReply{429, ""};
  }
  if (rules.guesses == nullptr) return std::nullopt;
  RankGuessLimit::Hold hold = rules.guesses->Check(user, address);
  if (hold.tell) note = HoldNote(user, hold);
  ticket = std::move(hold.ticket);
  if (!hold.held) return std::nullopt;
  return RankReply{.status = 429, .body = "", .mustTell = hold.tell};
}

// A new ID's place in the registration limits: its address's first, so that an address past its own limit cannot
// use up the registrations of all. Both are taken before the registration's work and given back when it does not
// happen.
class Registration {
public:
  Registration(const RankRules& rules, const std::string& address, const std::string& user, std::string& note)
      : rules_(rules), address_(address), user_(user), note_(note) {}
  ~Registration() {
    if (taken_) {
      if (rules_.registrations != nullptr) rules_.registrations->GiveBack(address_);
      if (rules_.registrationsInAll != nullptr) rules_.registrationsInAll->GiveBack(kRankEveryAddress);
    }
  }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

  // Whether the ID may register: asked by the store once it found the ID unknown.
  bool May() {
    asked_ = true;
    if (rules_.registrations != nullptr && !rules_.registrations->Take(address_)) {
      note_ = "refused to register " + RankLogField(user_) + ": too many new IDs from this address";
      return false;
    }
    if (rules_.registrationsInAll != nullptr && !rules_.registrationsInAll->Take(kRankEveryAddress)) {
      if (rules_.registrations != nullptr) rules_.registrations->GiveBack(address_);
      note_ = "refused to register " + RankLogField(user_) + ": too many new IDs from all addresses";
      full_ = true;
      return false;
    }
    taken_ = true;
    return true;
  }
  void Registered() { taken_ = false; }
  bool Asked() const { return asked_; }
  bool Refused() const { return asked_ && !taken_; }  // the store did not go on to register it
  bool Full() const { return full_; }

private:
  const RankRules& rules_;
  const std::string& address_;
  const std::string& user_;
  std::string& note_;
  bool asked_ = false;  // the ID was unknown
  bool taken_ = false;  // its places are taken and not yet used
  bool full_ = false;   // refused by the limit of all addresses
};

// The check of an upload's password, registering an unknown ID where the rules let it: none when it passed, else
// the refusal. A wrong password counts against the ID; a right one proves the address for it.
std::optional<RankReply> CheckPassword(RankStore& store, const std::string& address, const Form& form,
                                       const RankRules& rules, std::string& note, bool& registered,
                                       RankGuessLimit::Ticket& ticket) {
  const std::string user = Field(form, "usrid");
  const std::string password = Field(form, "passwd");
  Registration registration(rules, address, user, note);
  std::function<bool()> mayRegister;
  if (rules.registerUnknown) mayRegister = [&] { return registration.May(); };
  if (store.CheckUser(user, password, mayRegister)) {
    registered = registration.Asked();
    if (registered) {
      registration.Registered();
      note = "registered " + RankLogField(user);  // so that a host can find a crowd's IDs
    }
    ticket.Proven();
    return std::nullopt;
  }
  // An ID or password that cannot be one was refused unchecked, so was a registration refused: no guess. (A
  // registration that lost a race to the ID's first upload from elsewhere checked its password: a guess.)
  const bool guessed =
      !registration.Refused() && RankStore::IsValidUserId(user) && RankStore::IsValidPassword(password);
  if (guessed) ticket.Failed();
  return registration.Full() ? RankReply{429, ""} : Error(rankCodeAuth);
}

RankReply Upload(RankStore& store, const RankHttpRequest& request, const Form& form, const RankRules& rules,
                 std::string& note) {
  const std::string song = Field(form, "mid");
  const int level = LevelOf(form);
  int score = 0;
  std::uint32_t check = 0;
  if (level < 0 || !store.HasSong(song) || !RankParseInt(Field(form, "score"), score) || score < 0 ||
      !ParseCheckValue(Field(form, "error"), check)) {
    return Error(rankCodeBadRequest);
  }
  if (check != ScoreCheckValue(score)) return Error(rankCodeCheck);
  const std::string user = Field(form, "usrid");
  if (score > kRankScoreMax) {
    note = "refused score " + std::to_string(score) + " of " + RankLogField(user) + " for " + song +
           ": above the game's " + std::to_string(kRankScoreMax);
    return Error(rankCodeBadRequest);
  }
  RankGuessLimit::Ticket ticket;  // settled by the check; given back unsettled on any other way out
  if (auto held = HeldOff(rules, request.address, user, note, ticket)) return *held;
  bool registered = false;
  if (auto refused = CheckPassword(store, request.address, form, rules, note, registered, ticket)) return *refused;
  const int place = store.Submit(user, song, level, score);
  Lines lines;
  lines.Add("Rank = " + std::to_string(place <= kRankMaxPlaces ? place : 0));
  lines.AddRanking(store.Ranking(song, level, kRankMaxPlaces));
  RankReply reply = lines.Ok();
  reply.mustTell = registered;
  return reply;
}

}  // namespace

RankReply AnswerRank(RankStore& store, const RankHttpRequest& request, const RankRules& rules, std::string* note) {
  const bool get = request.method == "GET";
  const bool post = request.method == "POST";
  const bool known =
      request.path == kRankSongListPath || request.path == kRankRankingPath || request.path == kRankUploadPath;
  if (!known) return {404, ""};
  if (request.path == kRankSongListPath ? !get : !post) return {405, ""};
  Form form;
  if (post && !DecodeForm(request.body, form)) return Error(rankCodeBadRequest);
  try {
    if (get) return SongList(store);
    std::string said;
    RankReply reply =
        request.path == kRankRankingPath ? Ranking(store, form) : Upload(store, request, form, rules, said);
    if (note != nullptr) *note = std::move(said);
    return reply;
  } catch (const std::runtime_error&) {
    return Error(rankCodeStore);
  }
}
