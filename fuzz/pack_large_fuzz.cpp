// The pack table loader and reader (fuzz/pack_checks.h) on packs beyond the 64 KiB that the other pack targets take,
// made from small inputs: one run of the input's bytes stands for many copies of itself. The input: u32 where the
// run starts (modulo the length of the rest), u32 how many copies it stands for, u8 its length less one, then the
// pack. The copies make at most 8 MiB, so a long table (an entry repeated), a large data area, or offsets, sizes and
// counts beyond 64 KiB cost an input a few bytes. The first 256 entries are opened and verified one by one.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/vxstd.h"
#include "fuzz/pack_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kHead = 9, kMaxCopies = std::size_t{8} << 20;
  if (size <= kHead || size > (1u << 16)) return 0;
  const std::uint8_t* pack = data + kHead;
  const std::size_t packSize = size - kHead;
  const std::size_t at = VXGetLE32(data) % packSize;
  const std::size_t length = std::min<std::size_t>(data[8] + 1u, packSize - at);
  const std::size_t copies = std::min<std::size_t>(VXGetLE32(data + 4), kMaxCopies / length);
  const std::size_t stretched = (copies + 1) * length;
  // The run is copied by doubling what is already there, into a buffer kept from input to input.
  static std::vector<std::uint8_t> image;
  image.resize(packSize + copies * length);
  std::memcpy(image.data(), pack, at + length);
  for (std::size_t filled = length; filled < stretched;) {
    const std::size_t n = std::min(filled, stretched - filled);
    std::memcpy(image.data() + at + filled, image.data() + at, n);
    filled += n;
  }
  std::memcpy(image.data() + at + stretched, pack + at + length, packSize - at - length);
  CheckPackTable(image.data(), image.size(), 256);
  ReadPackEntries(image.data(), image.size(), 256);
  return 0;
}
