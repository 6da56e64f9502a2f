#include "device/vxloggsetup.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <climits>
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
  const double root = std::floor(std::pow(static_cast<double>(entries), 1.0 / static_cast<double>(dim)));
  long v = std::max(1L, static_cast<long>(root));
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

namespace {

// No logical stream has this serial number (they are 32-bit): every page is visited.
constexpr long kAnySerial = LONG_MIN;

// Calls visit(page) for each page of the logical stream `serial` that starts between the offsets `from` and `to` of
// the code stream, in order, while it returns true. The code stream's position is left where it was.
template <class Visit>
void EachPage(VXStream* code, std::int64_t from, std::int64_t to, long serial, Visit visit) {
  const std::int64_t was = code->GetPosition();
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  ogg_page page;
  std::int64_t at = from;
  bool going = code->Seek(from, VXSeekBegin) == from;
  while (going && at <= to) {
    const long step = ogg_sync_pageseek(&sync, &page);
    if (step == 0) {
      char* buffer = ogg_sync_buffer(&sync, kPageRead);
      const int got = buffer != nullptr ? code->Read(buffer, kPageRead) : 0;
      going = got > 0 && ogg_sync_wrote(&sync, got) == 0;
      continue;
    }
    if (step > 0 && (serial == kAnySerial || ogg_page_serialno(&page) == static_cast<int>(serial))) going = visit(page);
    at += step > 0 ? step : -step;
  }
  ogg_sync_clear(&sync);
  code->Seek(was, VXSeekBegin);
}

// Whether a page alone, in a stream reset to it, gives a packet that carries the page's position, as vorbisfile's
// seek takes it after landing on the page.
bool GivesItsPosition(ogg_page& page, long serial) {
  ogg_stream_state stream;
  ogg_stream_init(&stream, static_cast<int>(serial));
  ogg_stream_reset_serialno(&stream, static_cast<int>(serial));  // no page number yet, as vorbisfile's seek has it
  ogg_packet packet;
  int out = ogg_stream_pagein(&stream, &page) == 0 ? 1 : 0;
  while (out > 0) {
    out = ogg_stream_packetout(&stream, &packet);
    if (out > 0 && packet.granulepos != -1) break;
  }
  ogg_stream_clear(&stream);
  return out != 0;  // a hole ends the seek with an error
}

// vorbisfile's seek lands on a page with a position and takes the packet that carries it; when no packet there does,
// it walks back to a page that starts a packet or has a position, and when there is none after the link's headers
// it goes on with an uninitialised packet (and loops for ever when that says "no position"). Only the link's first
// page with a position can lack one behind it; null when it gives its position or when such a page lies before it.
const char* UnseekableStart(VXStream* code, std::int64_t from, std::int64_t to, long serial) {
  const char* fault = nullptr;
  EachPage(code, from, to, serial, [&](ogg_page& page) {
    const bool placed = ogg_page_granulepos(&page) != -1;
    if (placed && !GivesItsPosition(page, serial)) fault = "Ogg Vorbis whose first audio page gives no position";
    return !placed && ogg_page_continued(&page) != 0;
  });
  return fault;
}

}  // namespace

std::vector<std::uint8_t> VXOggSetupPacket(VXStream* code, std::int64_t offset, long serial) {
  std::vector<std::uint8_t> setup;
  ogg_stream_state stream;
  ogg_stream_init(&stream, static_cast<int>(serial));
  ogg_packet packet;
  int packets = 0;
  EachPage(code, offset, code->GetSize(), serial, [&](ogg_page& page) {
    bool failed = ogg_stream_pagein(&stream, &page) != 0;
    for (int out = 0; !failed && setup.empty() && (out = ogg_stream_packetout(&stream, &packet)) != 0;) {
      failed = out < 0;
      if (!failed && ++packets == 3) setup.assign(packet.packet, packet.packet + packet.bytes);
    }
    return !failed && setup.empty();
  });
  ogg_stream_clear(&stream);
  return setup;
}

bool VXOggCutShort(VXStream* code) {
  bool pages = false, ended = false;
  EachPage(code, 0, code->GetSize(), kAnySerial, [&](ogg_page& page) {
    pages = true;
    ended = ogg_page_eos(&page) != 0;
    return true;
  });
  if (pages) return !ended;
  // Not one whole page: cut inside the first one, when that begins as an Ogg page does.
  const std::int64_t was = code->GetPosition();
  char capture[4] = {};
  const bool ogg =
      code->Seek(0, VXSeekBegin) == 0 && code->Read(capture, 4) == 4 && std::memcmp(capture, "OggS", 4) == 0;
  code->Seek(was, VXSeekBegin);
  return ogg;
}

const char* VXOggUndecodable(OggVorbis_File* file, VXStream* code) {
  if (!ov_seekable(file)) return "Ogg Vorbis of unknown length";
  for (int link = 0; link < file->links; ++link) {
    const long serial = file->serialnos[link];
    const std::vector<std::uint8_t> setup = VXOggSetupPacket(code, file->offsets[link], serial);
    if (setup.empty()) return kDamaged;
    if (const char* fault = VXOggSetupFault(setup.data(), setup.size())) return fault;
    // The set-up that vorbisfile would make on the first read of the link, made here where a failure can refuse.
    vorbis_dsp_state decoder;
    if (vorbis_synthesis_init(&decoder, ov_info(file, link)) != 0) {
      return "an Ogg Vorbis setup header that cannot be decoded";
    }
    vorbis_dsp_clear(&decoder);
    if (const char* fault = UnseekableStart(code, file->dataoffsets[link], file->offsets[link + 1], serial)) {
      return fault;
    }
  }
  return nullptr;
}
