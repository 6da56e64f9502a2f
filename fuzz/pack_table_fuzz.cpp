// Pack table loader on arbitrary bytes, in every verify mode, with every query over whatever loaded
// (fuzz/pack_checks.h). Inputs above 64 KiB only slow the run (three loads of each): pack_large_fuzz reaches large
// packs.
#include <climits>
#include <cstdint>

#include "fuzz/pack_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 16)) return 0;
  CheckPackTable(data, size, INT_MAX);
  return 0;
}
