// Pack reader on arbitrary bytes: every entry (the first 64) of whatever loads opened and read every way
// (fuzz/pack_checks.h). Inputs above 64 KiB only slow the run: pack_large_fuzz reaches large packs.
#include <cstdint>

#include "fuzz/pack_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 16)) return 0;
  ReadPackEntries(data, size, 64);
  return 0;
}
