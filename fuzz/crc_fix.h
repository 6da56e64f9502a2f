// Checksums set again after a mutation, so that a mutated input reaches the code behind the checks of libogg, libpng
// and zlib instead of being refused by a page or chunk checksum or the picture data's Adler-32. A target defines
// LLVMFuzzerCustomMutator over LLVMFuzzerMutate and calls these on the result.
#pragma once

#include <ogg/ogg.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

inline std::uint32_t FuzzBE32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Every whole Ogg page ("OggS", header, segment table, body) gets the checksum of its bytes.
inline void FixOggPageCrcs(std::uint8_t* data, std::size_t size) {
  for (std::size_t at = 0; at + 27 <= size;) {
    if (std::memcmp(data + at, "OggS", 4) != 0) {
      ++at;
      continue;
    }
    const std::size_t segments = data[at + 26];
    if (at + 27 + segments > size) return;
    std::size_t body = 0;
    for (std::size_t i = 0; i < segments; ++i) body += data[at + 27 + i];
    if (at + 27 + segments + body > size) return;
    ogg_page page{data + at, static_cast<long>(27 + segments), data + at + 27 + segments, static_cast<long>(body)};
    ogg_page_checksum_set(&page);
    at += 27 + segments + body;
  }
}

// Every whole PNG chunk after the signature gets the CRC-32 of its type and data.
inline void FixPngChunkCrcs(std::uint8_t* data, std::size_t size) {
  for (std::size_t at = 8; at + 12 <= size;) {
    const std::uint64_t length = FuzzBE32(data + at);
    if (at + 12 + length > size) return;
    const auto crc = static_cast<std::uint32_t>(crc32(0, data + at + 4, static_cast<uInt>(length + 4)));
    for (int i = 0; i < 4; ++i) data[at + 8 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    at += 12 + length;
  }
}

// The zlib stream that a PNG's IDAT chunks hold (their data in order) gets the Adler-32 of what it inflates to, so
// that changed picture data is not refused at the stream's last check. A stream that does not inflate to its end
// (or would inflate to more than 64 MiB) is left as it is. Call before FixPngChunkCrcs.
inline void FixPngAdler(std::uint8_t* data, std::size_t size) {
  struct Span {
    std::uint8_t* at;
    std::size_t length;
  };
  std::vector<Span> spans;
  std::vector<std::uint8_t> stream;
  for (std::size_t at = 8; at + 12 <= size;) {
    const std::uint64_t length = FuzzBE32(data + at);
    if (at + 12 + length > size) break;
    if (std::memcmp(data + at + 4, "IDAT", 4) == 0) {
      spans.push_back({data + at + 8, static_cast<std::size_t>(length)});
      stream.insert(stream.end(), data + at + 8, data + at + 8 + length);
    }
    at += 12 + length;
  }
  if (stream.size() < 2 + 4) return;
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return;  // the deflate data alone: the header is not checked here
  z.next_in = stream.data() + 2;
  z.avail_in = static_cast<uInt>(stream.size() - 2);
  std::vector<std::uint8_t> window(1 << 16);
  uLong adler = adler32(0, nullptr, 0);
  int status = Z_OK;
  for (std::size_t total = 0; status == Z_OK && total < (std::size_t{64} << 20);) {
    z.next_out = window.data();
    z.avail_out = static_cast<uInt>(window.size());
    status = inflate(&z, Z_NO_FLUSH);
    const std::size_t made = window.size() - z.avail_out;
    adler = adler32(adler, window.data(), static_cast<uInt>(made));
    total += made;
    if (made == 0 && status == Z_OK) break;
  }
  const std::size_t end = 2 + static_cast<std::size_t>(z.total_in);
  inflateEnd(&z);
  if (status != Z_STREAM_END || end + 4 > stream.size()) return;
  // The four bytes behind the deflate data, big-endian, wherever the chunks split them.
  std::size_t skip = end;
  int written = 0;
  for (const Span& span : spans) {
    for (std::size_t i = skip < span.length ? skip : span.length; i < span.length && written < 4; ++i)
      span.at[i] = static_cast<std::uint8_t>(adler >> (24 - 8 * written++));
    skip = skip < span.length ? 0 : skip - span.length;
  }
}
