// Files embedded into a test program as TESTDATA resources (qorm_embed_resources in tests/CMakeLists.txt).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "core/vxstream.h"

namespace testdata {

// An embedded file's bytes; empty when it is not embedded.
inline std::string Embedded(const char* name) {
  VXResourceStream file(nullptr, name, "TESTDATA");
  std::string bytes(static_cast<std::size_t>(std::max<std::int64_t>(file.GetSize(), 0)), '\0');
  if (!file.IsOpen() || file.Read(bytes.data(), static_cast<int>(bytes.size())) != static_cast<int>(bytes.size())) {
    return {};
  }
  return bytes;
}

}  // namespace testdata
