// The ranking server's HTTP side without the transport: the reply to each of the game's three requests.
#pragma once

#include <cstddef>
#include <string>

class RankStore;

struct RankHttpRequest {
  std::string method;
  std::string path;
  std::string body;
};

inline constexpr std::size_t kRankMaxHead = 8 * 1024;  // request line and headers
inline constexpr std::size_t kRankMaxBody = 4 * 1024;  // a form body

// A reply: its HTTP status and body.
struct RankReply {
  int status = 200;
  std::string body;
};

// The reply to a request. The game's paths answer "200 OK" with body lines and an "OK:n" trailer, or
// an "ERROR:code" trailer (codes of TRankServerCode); anything else gets a 4xx status the game refuses.
// registerUnknown lets a user ID that is not known yet register with the password of its first upload. A refusal
// that a host should hear of (a forged score) is told in *note when note is given.
RankReply AnswerRank(RankStore& store, const RankHttpRequest& request, bool registerUnknown,
                     std::string* note = nullptr);

inline constexpr char kRankContentType[] = "text/plain; charset=Shift_JIS";
