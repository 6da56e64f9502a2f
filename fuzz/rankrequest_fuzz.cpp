// Reads arbitrary bytes as a request to the ranking server, as the HTTP library hands it over (the first byte picks
// the method and path, the rest is the body), and answers it from a small store in memory: a 200 reply's lines pass
// or fail the game's own check cleanly, and the log's line for it is one line of printable text whatever the request
// held. The same bytes as a method and a path that the library would hand over: their line keeps its six fields and
// its bounded length, however long or strange the client's words.
// Links: rankserverlib
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/vxstrlist.h"
#include "ranking/pnetrankmenu.h"
#include "ranking/sslcom.h"
#include "tools/rankserver/ranklog.h"
#include "tools/rankserver/rankservice.h"
#include "tools/rankserver/rankstore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static RankStore* store = [] {
    auto* s = new RankStore(":memory:");
    s->AddSong("QM01", "song");
    s->SetUser("u", "p");
    return s;
  }();
  if (size < 1) return 0;
  static constexpr const char* kMethods[] = {"GET", "POST"};
  static constexpr const char* kPaths[] = {kRankSongListPath, kRankRankingPath, kRankUploadPath, "/other"};
  RankHttpRequest request{kMethods[data[0] & 1], kPaths[(data[0] >> 1) & 3],
                          std::string(reinterpret_cast<const char*>(data) + 1, std::min(size - 1, kRankMaxBody)),
                          "127.0.0.1"};
  std::string note;
  const RankReply reply = AnswerRank(*store, request, RankRules{(data[0] & 8) != 0}, &note);
  const std::string logged = RankLogLine({{}, "127.0.0.1", request.method, request.path, reply.status, 1.5, note});
  for (const char c : logged) {
    if (static_cast<unsigned char>(c) < ' ') __builtin_trap();
  }
  const std::string_view words(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t split = std::min<std::size_t>(data[0], words.size());
  const std::string method(words.substr(0, split)), path(words.substr(split));
  const std::string strange = RankLogLine({{}, "127.0.0.1", method, path, 200, 1.5, ""});
  for (const char c : strange) {
    if (static_cast<unsigned char>(c) < ' ' || static_cast<unsigned char>(c) > '~') __builtin_trap();
  }
  // Six fields: time, address, method, path, status, milliseconds.
  if (std::count(strange.begin(), strange.end(), ' ') != 5) __builtin_trap();
  if (strange.size() > 128 + 2 * (kRankLogFieldBytes + 32)) __builtin_trap();
  TSslLineReader reader;
  reader.Feed("HTTP/1.1 " + std::to_string(reply.status) + " OK\r\n\r\n" + reply.body);  // as the client reads it
  reader.Finish();
  VXStringList lines;
  for (const std::string& line : reader.Lines()) lines.Add(VXString(line.data(), static_cast<unsigned>(line.size())));
  if (reply.status == 200 && RankCheckResponse(&lines) < 0) __builtin_trap();  // the game's check takes our replies
  return 0;
}
