// A pack with one entry damaged as a disk or a copy damages it: one bit flipped in the middle of its stored bytes,
// so that its checksum no longer matches; and small packs to damage, made of files as they are.
//
//   MakePack(folder + "/Game.pak", {{"FadeMask16_Noise.bmp", sourceFile}});
//   DamagePackEntry(folder + "/Game.pak", "FadeMask16_Noise.bmp");
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/vxpack.h"

// A new pack of the entries (name in the pack, host file), stored uncompressed.
inline void MakePack(const std::string& pack, const std::vector<std::pair<std::string, std::string>>& entries) {
  VXPack writer;
  writer.SetReadOnly(false);
  ASSERT_TRUE(writer.NewPack(pack.c_str()));
  for (const auto& [name, source] : entries)
    ASSERT_TRUE(writer.AddFile(name.c_str(), source.c_str(), VXPackAddStore, false)) << name;
  ASSERT_TRUE(writer.EndPack());
}

inline void DamagePackEntry(const std::string& pack, const char* entry) {
  std::int64_t at = 0;
  {
    VXPack reader;
    ASSERT_TRUE(reader.LoadPack(pack.c_str()));
    const VXFileTable3* e = reader.GetFileTable(reader.CheckFileName(entry));
    ASSERT_NE(e, nullptr) << entry;
    at = 16 + e->offset + e->compSize / 2;  // behind the 16-byte header
  }
  std::fstream bytes(pack, std::ios::binary | std::ios::in | std::ios::out);
  bytes.seekg(at);
  const char byte = static_cast<char>(bytes.get() ^ 0x10);
  bytes.seekp(at);
  bytes.put(byte);
}

// The pack's entry replaced by `bytes` (a copy cut short, say), the pack valid otherwise: its checksums match.
// `work` is a scratch file.
inline void ReplacePackEntry(const std::string& pack, const char* entry, const std::string& bytes,
                             const std::string& work) {
  std::ofstream(work, std::ios::binary) << bytes;
  VXPack writer;
  writer.SetReadOnly(false);
  ASSERT_TRUE(writer.LoadPack(pack.c_str()));
  ASSERT_TRUE(writer.DelFile(entry));
  ASSERT_TRUE(writer.AddFile(entry, work.c_str(), VXPackAddStore, false));
  ASSERT_TRUE(writer.EndPack());
}

// An entry's bytes as the pack holds them decoded; `work` is a scratch file.
inline std::string PackEntryBytes(const std::string& pack, const char* entry, const std::string& work) {
  VXPack reader;
  if (!reader.LoadPack(pack.c_str()) || !reader.GetFile(work.c_str(), entry)) return {};
  std::ifstream in(work, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
