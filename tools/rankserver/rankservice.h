// The ranking server's HTTP side without the transport: the reply to each of the game's three requests.
#pragma once

#include <cstddef>
#include <string>

class RankAddressBuckets;
class RankGuessLimit;
class RankStore;

struct RankHttpRequest {
  std::string method;
  std::string path;
  std::string body;
  std::string address;  // the client's, numeric: what the limits count by
};

// What the server lets a client do beyond reading: register new user IDs, and how often.
struct RankRules {
  bool registerUnknown = false;                 // a new user ID registers with the password of its first upload
  RankAddressBuckets* attempts = nullptr;       // password checks per address; none: unlimited
  RankAddressBuckets* registrations = nullptr;  // new user IDs per address; none: unlimited
  RankAddressBuckets* registrationsInAll = nullptr;  // new user IDs from all addresses together (its bucket of
                                                     // kRankEveryAddress); none: unlimited
  RankGuessLimit* guesses = nullptr;  // failed password checks per user ID, from all addresses; none: unlimited
};
inline constexpr char kRankEveryAddress[] = "*";

inline constexpr std::size_t kRankMaxHead = 8 * 1024;  // request line and headers
inline constexpr std::size_t kRankMaxBody = 4 * 1024;  // a form body

// A reply: its HTTP status and body.
struct RankReply {
  int status = 200;
  std::string body;
  bool mustTell = false;  // its note is one the host must read: the upload registered its user ID, or the note
                         // tells of its ID's hold
};

// The reply to a request. The game's paths answer "200 OK" with body lines and an "OK:n" trailer, or
// an "ERROR:code" trailer (codes of TRankServerCode); anything else gets a 4xx status the game refuses.
// An upload whose address has no password check left, or whose user ID is held after too many failed checks or has,
// past its free failures, a check under way (and whose address has not proven the ID's password before), is
// answered 429 before its password is looked at; a new ID that its address may not register (no token left) is
// refused like a wrong password, one that the server may not register (all addresses' registrations used up) is
// answered 429, and a registration refused or not made takes nothing from the limits. A refusal that a host should
// hear of (a forged score, a limit reached; an ID's hold once a minute) or a new ID is told in *note when note is
// given.
RankReply AnswerRank(RankStore& store, const RankHttpRequest& request, const RankRules& rules,
                     std::string* note = nullptr);

inline constexpr char kRankContentType[] = "text/plain; charset=Shift_JIS";
