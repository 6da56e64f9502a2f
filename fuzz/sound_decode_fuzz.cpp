// The sound decoders on arbitrary bytes; the first byte chooses WAVE, MPEG audio, ADP or Ogg Vorbis. Decoding must
// end, and never deliver more than the decoder announced; a move back into the middle (as a loop wrap makes, by a
// seek or by decoding forward again) must end too and deliver no more than what lies after it.
// Mutated inputs get their Ogg page checksums set again, so that they reach past libogg's checks into libvorbis and
// the checks made before it.
// Links: device
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "device/vxladpstream.h"
#include "device/vxloggstream.h"
#include "device/vxlwavestream.h"
#include "fuzz/crc_fix.h"

// libvorbisfile 1.3.7 loses what it read of a chained file when opening it fails in its link search
// (_bisect_forward_serialno): a list of serial numbers (8 bytes), and the headers of a link it had read when a later
// link fails (a last page of another serial number does): the vorbis_info and vorbis_comment that libvorbis filled.
// The fast unwinder stops inside libvorbis (built without frame pointers), so those are named by the libvorbis
// functions that filled them, which only vorbisfile's header reading calls here; what they hold goes with them. The
// unit tests, with leak checks and no suppression, cover that the decoder clears every file it opened.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libvorbisfile.so\nleak:vorbis_info_init\nleak:vorbis_synthesis_headerin\n";
}

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned) {
  size = LLVMFuzzerMutate(data, size, maxSize);
  FixOggPageCrcs(data, size);
  return size;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  VXMemoryStream code(data + 1, static_cast<int>(size - 1));
  std::unique_ptr<VXPcmStream> pcm;
  switch (data[0] % 4) {
    case 0: pcm = std::make_unique<VXWaveStream>(&code); break;
    case 1: pcm = std::make_unique<VXMp3Stream>(&code); break;
    case 2: pcm = std::make_unique<VXAdpStream>(&code); break;
    default: pcm = std::make_unique<VXOggStream>(&code); break;
  }
  if (!pcm->IsOpen()) return 0;
  std::vector<std::uint8_t> block(65536);
  std::int64_t total = 0;
  for (int i = 0; i < 4096; ++i) {
    const int n = pcm->Read(block.data(), static_cast<int>(block.size()));
    if (n == 0) break;
    total += n;
  }
  if (total > pcm->GetSize()) std::abort();
  const int middle = pcm->GetSamples() / 2;
  if (!pcm->MoveToSample(middle)) return 0;
  std::int64_t rest = 0;
  for (int i = 0; i < 4096; ++i) {
    const int n = pcm->Read(block.data(), static_cast<int>(block.size()));
    if (n == 0) break;
    rest += n;
  }
  if (rest > pcm->GetSize() - static_cast<std::int64_t>(middle) * pcm->FrameBytes()) std::abort();
  return 0;
}
