// Checksums set again after a mutation, so that a mutated input reaches the code behind the checks of libogg and
// libpng instead of being refused by a page or chunk checksum. A target defines LLVMFuzzerCustomMutator over
// LLVMFuzzerMutate and calls one of these on the result.
#pragma once

#include <ogg/ogg.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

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
