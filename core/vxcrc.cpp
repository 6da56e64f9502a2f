#include "core/vxcrc.h"

VXCrcCheck::VXCrcCheck() { MakeCrcTable(); }

void VXCrcCheck::SetCrcType(VXCrcType type) {
  type_ = type;
  MakeCrcTable();
}

void VXCrcCheck::MakeCrcTable() {
  // Any type other than 1 falls back to the pack polynomial.
  const std::uint16_t poly = type_ == VXCRC_TYPE1 ? 0xC001 : 0x8408;
  for (unsigned i = 0; i < 256; ++i) {
    unsigned v = i;
    for (int bit = 0; bit < 8; ++bit) v = (v & 1) ? (v >> 1) ^ poly : v >> 1;
    table_[0][i] = static_cast<std::uint16_t>(v);
  }
  for (int k = 1; k < kSlices; ++k)
    for (unsigned i = 0; i < 256; ++i)
      table_[k][i] = static_cast<std::uint16_t>((table_[k - 1][i] >> 8) ^ table_[0][table_[k - 1][i] & 0xFF]);
}

unsigned short VXCrcCheck::UpDateCrc(unsigned short crc, const unsigned char* data, int length) const {
  unsigned c = crc;
  int i = 0;
  for (; i + kSlices <= length; i += kSlices) {
    const unsigned char* d = data + i;
    // The register's two bytes fold into the first two data bytes; the others come in as they are.
    const unsigned x = c ^ (static_cast<unsigned>(d[0]) | static_cast<unsigned>(d[1]) << 8);
    c = table_[7][x & 0xFF] ^ table_[6][x >> 8] ^ table_[5][d[2]] ^ table_[4][d[3]] ^ table_[3][d[4]] ^
        table_[2][d[5]] ^ table_[1][d[6]] ^ table_[0][d[7]];
  }
  for (; i < length; ++i) c = table_[0][(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return static_cast<unsigned short>(c);
}
