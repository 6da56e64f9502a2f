// What the pack targets ask of a pack image: the table loaded in every verify mode with every query over it, and the
// entries opened and read every way. A target calls both on the bytes it makes; `most` bounds the entries that are
// opened, read and verified one by one (a table of many entries that all name one large run would otherwise take
// the run's time again for each).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/vxpack.h"

// The table loader in every verify mode; every query over whatever loaded, and the writer's name check over the
// names a table can hold (any bytes, cut double-byte characters included).
inline void CheckPackTable(const std::uint8_t* data, std::size_t size, int most) {
  for (unsigned char verify = 0; verify < 3; ++verify) {
    VXMemoryStream stream(data, static_cast<int>(size));
    VXPack pack;
    pack.verifyMode = verify;
    if (!pack.LoadPackStream(&stream)) {
      if (pack.GetFileNum() != 0) std::abort();
      continue;
    }
    char name[kVXPackFullNameLength + 1];
    for (int i = 0; i < pack.GetFileNum() && i < most; ++i) {
      if (!pack.GetFileName(i, name)) std::abort();
      const int found = pack.CheckFileName(name);
      if (name[0] != '\0' && (found < 0 || found > i)) std::abort();
      if (name[0] != '\0' && pack.NameRefusal(name).empty()) std::abort();  // a name the pack holds is taken
      FILETIME t;
      pack.GetFileTime(i, &t);
      pack.VerifyFileCrc(i);
    }
  }
}

// Every entry of whatever loads (in the verify mode the last byte chooses) opened decoded and raw, read in pieces,
// copied and turned into a stream; a decoded entry must come out exactly its size. An entry that claims more than
// 1 MiB is decoded only into a stream that grows as it is written: a presized buffer of the size a few stored bytes
// may claim (up to 64 KiB of output per 3 bytes) only slows the run, and the decoder stops where the stored bytes
// end.
inline void ReadPackEntries(const std::uint8_t* data, std::size_t size, int most) {
  constexpr std::uint32_t kPresizedLimit = 1u << 20;
  VXMemoryStream stream(data, static_cast<int>(size));
  VXPack pack;
  pack.verifyMode = size > 0 ? data[size - 1] % 3 : 0;
  if (!pack.LoadPackStream(&stream)) return;
  char name[kVXPackFullNameLength + 1];
  std::vector<unsigned char> buffer(4096);
  for (int i = 0; i < pack.GetFileNum() && i < most; ++i) {
    pack.GetFileName(i, name);
    if (name[0] == '\0') continue;
    const VXFileTable3* e = pack.GetFileTable(pack.CheckFileName(name));
    if (e->size > kPresizedLimit) {
      VXMemoryStream decoded;
      pack.VXfopenToStream(&decoded, name, true);
    }
    for (bool decode : {true, false}) {
      if (decode && e->size > kPresizedLimit) continue;
      VXFILE* f = pack.VXfopenComp(name, decode);
      if (f == nullptr) continue;
      pack.VXfseek(f, -3, 2);
      pack.VXfread(buffer.data(), 7, 1000, f);
      pack.VXfseek(f, 0, 0);
      while (pack.VXfread(buffer.data(), 1000, 1, f) == 1) {
      }
      pack.VXfclose(f);
    }
    VXStream* s = e->size > kPresizedLimit ? nullptr : pack.VXMakeStream(name);
    if (s != nullptr) {
      // Known kinds come out decoded, at their size; other kinds are handed out as stored.
      if (s->GetSize() != (e->comp <= VXPackCompNot ? e->size : e->compSize)) std::abort();
      delete s;
    }
    VXMemoryStream copy;
    pack.VXfopenToStream(&copy, name, false);
  }
}
