// The movie openers on arbitrary bytes (held in a memory file, since they open a path): only the kind the game
// ships opens (an MPEG program stream of MPEG-1 pictures), and both openers decide alike. What opens has a picture
// size; what is refused says why. Reading past the opening is movie_fuzz's and movie_play_fuzz's.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/movie.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  static const int fd = memfd_create("movie_open_fuzz", 0);
  if (fd < 0) std::abort();
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  platform::movie::Options options;
  options.decoderThreads = 1;
  std::string movieError, readerError;
  const auto movie = platform::movie::Movie::Open(path, options, &movieError);
  const auto reader = platform::movie::PictureReader::Open(path, options, &readerError);
  if ((movie == nullptr) != (reader == nullptr) || movieError != readerError) std::abort();
  if (movie == nullptr) {
    if (movieError.empty()) std::abort();
    return 0;
  }
  if (movie->Width() <= 0 || movie->Height() <= 0 || movie->Width() != reader->Width() ||
      movie->Height() != reader->Height())
    std::abort();
  return 0;
}
