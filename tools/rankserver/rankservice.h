// The ranking server's HTTP side without the transport: reading a request from the bytes received so far, and
// the reply to each of the game's three requests.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class RankStore;

struct RankHttpRequest {
  std::string method;
  std::string path;
  std::string body;
};

inline constexpr std::size_t kRankMaxHead = 8 * 1024;  // request line and headers
inline constexpr std::size_t kRankMaxBody = 4 * 1024;  // a form body

enum class RankParse { complete, incomplete, malformed };

// A request read from bytes: the head up to its empty line, then Content-Length bytes of body (none without the
// header). Malformed: a head or body over its cap, a bad request line, or a bad Content-Length.
RankParse ParseRankRequest(std::string_view bytes, RankHttpRequest& request);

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
// The same as the whole HTTP/1.0 reply, status line and headers included.
std::string AnswerRankRequest(RankStore& store, const RankHttpRequest& request, bool registerUnknown,
                              std::string* note = nullptr);

inline constexpr char kRankContentType[] = "text/plain; charset=Shift_JIS";
// The reason phrase of each status the server answers with.
const char* RankStatusText(int status);
