// Checks of an Ogg Vorbis file that libvorbis leaves undone and then fails on while decoding. libvorbis 1.3.7
// accepts a value codebook of dimension 0 in the setup header (its residue decoding then divides by that dimension,
// and its unquantising loops for ever), and when the decoder of a link cannot be set up, vorbisfile reports
// OV_EBADLINK once and goes on with a half-made decoder that divides by zero; and its seek reads an uninitialised
// packet, and may loop for ever, when a link's first audio page gives no position. A file refused here is never
// decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <vorbis/vorbisfile.h>

class VXStream;

// Why the codebooks of a setup header packet (type 5) are unsafe to decode with; null when they are safe.
const char* VXOggSetupFault(const std::uint8_t* packet, std::size_t size);

// The setup header packet of the logical stream `serial`, read from `offset` of the code stream on (where vorbisfile
// found the link); empty when it cannot be read. The code stream's position is left where it was.
std::vector<std::uint8_t> VXOggSetupPacket(VXStream* code, std::int64_t offset, long serial);

// Whether the Ogg pages of the code stream stop before an end-of-stream page (a file cut short: its last page is
// incomplete or is not the stream's end). False for a stream that does not begin as an Ogg page. The code stream's
// position is left where it was.
bool VXOggCutShort(VXStream* code);

// Why an opened file cannot be decoded safely, link by link: each link's codebooks are checked, its decoder is set up
// once (a failed set-up poisons that link; the caller must close the file then) and its first audio pages are
// checked. Null when every link is safe.
const char* VXOggUndecodable(OggVorbis_File* file, VXStream* code);
