#include "device/vxloggsetup.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/vxstream.h"

namespace {

constexpr const char* kDamaged = "damaged Ogg Vorbis setup header";
constexpr const char* kFlatBook = "an Ogg Vorbis codebook of dimension 0 with values";
constexpr int kPageRead = 4096;

int ILog(long v) {
  int bits = 0;
  for (; v > 0; v >>= 1) ++bits;
  return bits;
}

// The values per dimension of a lattice codebook (map type 1): the largest v with v^dim <= entries.
long LatticeValues(long entries, long dim) {
  if (entries < 1) return 0;
  const auto fits = [&](long v) {
    long product = 1;
    for (long i = 0; i < dim; ++i) {
      if (entries / v < product) return false;
      product *= v;
    }
    return true;
  };
  long v = std::max(1L, static_cast<long>(std::floor(std::pow(static_cast<double>(entries), 1.0 / dim))));
  while (v > 1 && !fits(v)) --v;
  while (fits(v + 1)) ++v;
  return v;
}

bool BitsLeft(oggpack_buffer* b, long bits) { return (bits + 7) / 8 <= b->storage - oggpack_bytes(b); }

// The codeword lengths, in either of the two orders, read as libvorbis reads them.
bool SkipLengths(oggpack_buffer* b, long entries) {
  switch (oggpack_read(b, 1)) {
    case 0: {
      const long sparse = oggpack_read(b, 1);
      if (sparse < 0 || !BitsLeft(b, entries * (sparse ? 1 : 5))) return false;
      for (long i = 0; i < entries; ++i) {
        if (sparse && oggpack_read(b, 1) == 0) continue;
        if (oggpack_read(b, 5) < 0) return false;
      }
      return true;
    }
    case 1: {
      long length = oggpack_read(b, 5) + 1;
      if (length == 0) return false;
      for (long i = 0; i < entries; ++length) {
        const long count = oggpack_read(b, ILog(entries - i));
        if (count < 0 || length > 32 || count > entries - i || (count > 0 && ((count - 1) >> (length - 1)) > 1)) {
          return false;
        }
        i += count;
      }
      return true;
    }
    default: return false;
  }
}

// One codebook: null when safe, else the reason.
const char* CheckCodebook(oggpack_buffer* b) {
  if (oggpack_read(b, 24) != 0x564342) return kDamaged;
  const long dim = oggpack_read(b, 16);
  const long entries = oggpack_read(b, 24);
  if (entries < 0 || ILog(dim) + ILog(entries) > 24 || !SkipLengths(b, entries)) return kDamaged;
  const long mapType = oggpack_read(b, 4);
  if (mapType == 0) return nullptr;
  if (mapType != 1 && mapType != 2) return kDamaged;
  oggpack_adv(b, 64);  // minimum and delta
  const long quantBits = oggpack_read(b, 4) + 1;
  if (oggpack_read(b, 1) < 0) return kDamaged;
  if (dim == 0) return kFlatBook;
  const long values = mapType == 1 ? LatticeValues(entries, dim) : entries * dim;
  if (!BitsLeft(b, values * quantBits)) return kDamaged;
  oggpack_adv(b, values * quantBits);
  return nullptr;
}

}  // namespace

const char* VXOggSetupFault(const std::uint8_t* packet, std::size_t size) {
  if (size < 7 || packet[0] != 5 || std::memcmp(packet + 1, "vorbis", 6) != 0) return kDamaged;
  oggpack_buffer b;
  oggpack_readinit(&b, const_cast<unsigned char*>(packet + 7), static_cast<long>(size - 7));
  const long books = oggpack_read(&b, 8) + 1;
  if (books <= 0) return kDamaged;
  for (long i = 0; i < books; ++i) {
    if (const char* fault = CheckCodebook(&b)) return fault;
  }
  return nullptr;
}

std::vector<std::uint8_t> VXOggSetupPacket(VXStream* code, std::int64_t offset, long serial) {
  const std::int64_t was = code->GetPosition();
  std::vector<std::uint8_t> setup;
  ogg_sync_state sync;
  ogg_stream_state stream;
  ogg_sync_init(&sync);
  ogg_stream_init(&stream, static_cast<int>(serial));
  ogg_page page;
  ogg_packet packet;
  int packets = 0;
  bool failed = code->Seek(offset, VXSeekBegin) != offset;
  while (!failed && setup.empty()) {
    const int paged = ogg_sync_pageout(&sync, &page);
    if (paged == 0) {
      char* buffer = ogg_sync_buffer(&sync, kPageRead);
      const int got = buffer != nullptr ? code->Read(buffer, kPageRead) : 0;
      failed = got <= 0 || ogg_sync_wrote(&sync, got) != 0;
      continue;
    }
    if (paged < 0 || ogg_page_serialno(&page) != static_cast<int>(serial)) continue;
    failed = ogg_stream_pagein(&stream, &page) != 0;
    for (int out = 0; !failed && setup.empty() && (out = ogg_stream_packetout(&stream, &packet)) != 0;) {
      failed = out < 0;
      if (!failed && ++packets == 3) setup.assign(packet.packet, packet.packet + packet.bytes);
    }
  }
  ogg_stream_clear(&stream);
  ogg_sync_clear(&sync);
  code->Seek(was, VXSeekBegin);
  return setup;
}

const char* VXOggUndecodable(OggVorbis_File* file, VXStream* code) {
  if (!ov_seekable(file)) return "Ogg Vorbis of unknown length";
  for (int link = 0; link < file->links; ++link) {
    const std::vector<std::uint8_t> setup = VXOggSetupPacket(code, file->offsets[link], file->serialnos[link]);
    if (setup.empty()) return kDamaged;
    if (const char* fault = VXOggSetupFault(setup.data(), setup.size())) return fault;
    // The set-up that vorbisfile would make on the first read of the link, made here where a failure can refuse.
    vorbis_dsp_state decoder;
    if (vorbis_synthesis_init(&decoder, ov_info(file, link)) != 0) return "an Ogg Vorbis setup header that cannot be decoded";
    vorbis_dsp_clear(&decoder);
  }
  return nullptr;
}
