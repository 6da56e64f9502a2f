#include "core/vxrange.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/vxcrc.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes Encode(const Bytes& in, int capacity = -1, bool* ok = nullptr) {
  VXRangeEncode enc;
  EXPECT_TRUE(enc.Create());
  Bytes out(capacity < 0 ? in.size() * 2 + 64 : static_cast<std::size_t>(capacity));
  const bool r = enc.Encode(in.data(), out.data(), static_cast<int>(in.size()), static_cast<int>(out.size()));
  if (ok != nullptr) {
    *ok = r;
  } else {
    EXPECT_TRUE(r);
  }
  out.resize(static_cast<std::size_t>(enc.outputLength));
  return out;
}

Bytes Decode(const Bytes& in, int capacity, bool* ok) {
  VXRangeDecode dec;
  EXPECT_TRUE(dec.Create());
  Bytes out(static_cast<std::size_t>(capacity));
  *ok = dec.Decode(in.data(), out.data(), static_cast<int>(in.size()), capacity);
  out.resize(static_cast<std::size_t>(dec.outputLength));
  return out;
}

Bytes FromText(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Mixed(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = (i / 300) % 2 ? static_cast<unsigned char>(rng()) : "the quick fox "[i % 14];
  return b;
}

}  // namespace

// Byte strings worked out from the coding rules by hand (one byte) and with a separate model of the rules written
// apart from this coder; they pin the bitstream, which round trips alone cannot.
TEST(RangeCoder, GoldenBitstreams) {
  struct Case {
    Bytes plain;
    Bytes coded;
  };
  const Case cases[] = {
      {{}, {}},
      {{'A'}, {0x00, 0xE1, 0xFF, 0xF8, 0x00, 0x00, 0x07}},
      {FromText("Hello, world!"), {0x00, 0xE3, 0xBA, 0xA7, 0x0F, 0x12, 0xD3, 0xC3, 0x19, 0x1F, 0x81,
                                   0xB3, 0x94, 0xB2, 0x46, 0x85, 0x29, 0xC2, 0x52, 0x00, 0x00, 0x16}},
      {Bytes(40, 0), {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1D, 0x7A, 0x00, 0x00, 0x0D}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Encode(c.plain), c.coded) << c.plain.size() << " bytes";
    bool ok = false;
    EXPECT_EQ(Decode(c.coded, 100, &ok), c.plain);
    EXPECT_TRUE(ok);
  }
}

// 512 bytes run the model through many rescales (interval doubling, the carried remainder).
TEST(RangeCoder, GoldenBitstreamThroughRescales) {
  Bytes plain;
  for (int i = 0; i < 512; ++i) plain.push_back(static_cast<unsigned char>(i));
  const Bytes coded = Encode(plain);
  ASSERT_EQ(coded.size(), 617u);
  EXPECT_EQ(Bytes(coded.end() - 8, coded.end()), (Bytes{0xFA, 0xA9, 0x47, 0x1A, 0x38, 0x00, 0x02, 0x69}));
  EXPECT_EQ(VXCrcCheck().Crc(coded.data(), 617), 0x6E16);
}

TEST(RangeCoder, RoundTripsWithFreshObjects) {
  for (std::size_t n : {1u, 2u, 255u, 4096u, 70000u}) {
    const Bytes plain = Mixed(n, static_cast<unsigned>(n));
    const Bytes coded = Encode(plain);
    EXPECT_EQ(coded[0], 0x00);
    const std::uint32_t count = (coded[coded.size() - 3] << 16) | (coded[coded.size() - 2] << 8) | coded.back();
    EXPECT_EQ(count, coded.size());  // the trailer is the byte count, most significant first
    bool ok = false;
    EXPECT_EQ(Decode(coded, static_cast<int>(n) + 10, &ok), plain) << n;
    EXPECT_TRUE(ok);
  }
}

TEST(RangeCoder, ModelRunsOnAcrossCallsUntilReset) {
  const Bytes a = Mixed(5000, 1), b = Mixed(3000, 2);
  VXRangeEncode enc;
  VXRangeDecode dec;
  ASSERT_TRUE(enc.Create() && dec.Create());
  Bytes ca(12000), cb(12000), out(5000);
  ASSERT_TRUE(enc.Encode(a.data(), ca.data(), 5000, 12000));
  const int la = enc.outputLength;
  ASSERT_TRUE(enc.Encode(b.data(), cb.data(), 3000, 12000));
  const int lb = enc.outputLength;
  EXPECT_NE(Bytes(cb.begin(), cb.begin() + lb), Encode(b));  // the second call used the adapted model

  ASSERT_TRUE(dec.Decode(ca.data(), out.data(), la, 5000));
  EXPECT_EQ(Bytes(out.begin(), out.begin() + dec.outputLength), a);
  ASSERT_TRUE(dec.Decode(cb.data(), out.data(), lb, 5000));
  EXPECT_EQ(Bytes(out.begin(), out.begin() + dec.outputLength), b);

  enc.Reset();
  ASSERT_TRUE(enc.Encode(b.data(), cb.data(), 3000, 12000));
  EXPECT_EQ(Bytes(cb.begin(), cb.begin() + enc.outputLength), Encode(b));
}

TEST(RangeCoder, EncoderRefusesWhenNotCreatedAndStopsAtCapacity) {
  const Bytes plain = Mixed(1000, 3);
  Bytes out(2000, 0xEE);
  VXRangeEncode enc;
  EXPECT_FALSE(enc.Encode(plain.data(), out.data(), 1000, 2000));
  EXPECT_TRUE(enc.Encode(plain.data(), out.data(), 0, 0));  // empty input succeeds before any check
  EXPECT_EQ(enc.outputLength, 0);

  ASSERT_TRUE(enc.Create());
  EXPECT_FALSE(enc.Encode(plain.data(), out.data(), 1000, 10));
  EXPECT_EQ(enc.outputLength, 0);
  EXPECT_EQ(out[10], 0xEE);  // nothing past the capacity
}

TEST(RangeCoder, DecoderStopsAtCapacityOrEndSymbol) {
  const Bytes plain = Mixed(1000, 4);
  const Bytes coded = Encode(plain);
  bool ok = false;
  const Bytes part = Decode(coded, 600, &ok);  // a full destination is success
  EXPECT_TRUE(ok);
  EXPECT_EQ(part, Bytes(plain.begin(), plain.begin() + 600));
  EXPECT_EQ(Decode(coded, 1000, &ok), plain);  // exactly full
  EXPECT_TRUE(ok);
  EXPECT_EQ(Decode(coded, 5000, &ok), plain);  // the end symbol stops it
  EXPECT_TRUE(ok);
}

TEST(RangeCoder, TruncatedAndCorruptedInputFailsCleanly) {
  const Bytes plain = Mixed(2000, 5);
  const Bytes coded = Encode(plain);
  bool ok = true;
  for (std::size_t cut : {std::size_t{1}, std::size_t{2}, std::size_t{6}, coded.size() / 2, coded.size() - 5}) {
    const Bytes r = Decode(Bytes(coded.begin(), coded.begin() + static_cast<long>(cut)), 2000, &ok);
    EXPECT_FALSE(ok) << cut;
    EXPECT_TRUE(r.empty()) << cut;
  }
  std::mt19937 rng(9);
  for (int i = 0; i < 200; ++i) {
    Bytes bad = coded;
    bad[rng() % bad.size()] ^= static_cast<unsigned char>(1 + rng() % 255);
    Decode(bad, 2000, &ok);  // whatever it decides, it stays inside its buffers (ASan)
  }
  Bytes noise(3000);
  for (auto& b : noise) b = static_cast<unsigned char>(rng());
  const Bytes r = Decode(noise, 2000, &ok);
  EXPECT_LE(r.size(), 2000u);
}
