// A compiled script made from a fuzz input, for the targets that run crafted code: the input holds the code, data
// and text sections (two u16 lengths first, then the three sections, the text taking the rest); the script file puts
// a valid header around them, whose text count is the number of records that can be walked. The scene table holds
// scenes "a" and "b", both in script 1, at the first two offsets a function record may have.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/vxstd.h"

// The file of script 1; the input must hold at least 4 bytes.
inline std::vector<std::uint8_t> CraftedScriptFile(const std::uint8_t* data, std::size_t size) {
  const std::size_t codeSize = std::min<std::size_t>(data[0] | data[1] << 8, size - 4);
  const std::size_t dataSize = std::min<std::size_t>(data[2] | data[3] << 8, size - 4 - codeSize);
  const std::size_t textSize = size - 4 - codeSize - dataSize;
  const std::uint8_t* sections = data + 4;
  std::uint32_t texts = 0;
  for (std::size_t at = 0; at + 3 <= textSize; ++texts) {
    const std::size_t record = sections[codeSize + dataSize + at] | sections[codeSize + dataSize + at + 1] << 8;
    if (record < 3 || at + record > textSize) break;
    at += record;
  }
  std::vector<std::uint8_t> file(64, 0);
  file.insert(file.end(), sections, sections + size - 4);
  VXPutLE32(file.data() + 8, 1);
  VXPutLE32(file.data() + 12, 0x12345678);
  VXPutLE32(file.data() + 28, 64);
  VXPutLE32(file.data() + 32, static_cast<std::uint32_t>(codeSize));
  VXPutLE32(file.data() + 36, 4);
  VXPutLE32(file.data() + 40, static_cast<std::uint32_t>(64 + codeSize));
  VXPutLE32(file.data() + 44, static_cast<std::uint32_t>(dataSize));
  VXPutLE32(file.data() + 52, static_cast<std::uint32_t>(64 + codeSize + dataSize));
  VXPutLE32(file.data() + 56, static_cast<std::uint32_t>(textSize));
  VXPutLE32(file.data() + 60, texts);
  return file;
}

// Scenes "a" and "b" of script 1 ("a" dated 04/01 08:00).
inline constexpr std::uint8_t kCraftedSceneTable[] = {
    'Q', 'M', '0',  '1',  48,   0,    0, 0, 2, 0, 0,   0, 24, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0,   0,
    0,   0,   0x91, 0x01, 0x20, 0x03, 0, 0, 0, 0, 'a', 0,  // 04/01 08:00
    24,  0,   1,    0,    0,    0,    0, 0, 0, 0, 16,  0, 0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 'b', 0};
