// Reads arbitrary bytes as the game reads a settings file that may be damaged, and checks that what it makes of them
// is sound: no NUL byte, and read again the same text with nothing to mend, so that a mended file is never mended
// (and kept aside) again at the next start.
// Links: shell
#include <cstddef>
#include <cstdint>
#include <string>

#include "shell/settingsmend.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1 << 20)) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  for (const bool cut : {false, true}) {
    const TSettingsText read = ReadableSettings(bytes, cut);
    if (read.text.find('\0') != std::string::npos) __builtin_trap();
    if (read.text.size() > (1 << 20)) __builtin_trap();  // it would be cut at the next reading
    const TSettingsText again = ReadableSettings(read.text, false);
    if (!again.damage.empty() || again.text != read.text) __builtin_trap();
  }
  return 0;
}
