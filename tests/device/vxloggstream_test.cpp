#include "device/vxloggstream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <ogg/ogg.h>

#include "core/vxrefusal.h"
#include "device/sound_fixtures.h"
#include "device/vxloggsetup.h"

using namespace fixtures;

namespace {

const std::string& TwoSecondsStereo() {
  static const std::string file = OggVorbis(Tone(44100 * 2, 2, 44100), 2, 44100);
  return file;
}

// Applies `change` to every Ogg page of a file (its header and body, in place) and sets the page's checksum again, as
// a crafted file would have it.
template <class Change>
std::string EachPage(std::string file, Change change) {
  for (std::size_t at = 0; at + 27 <= file.size();) {
    const auto segments = static_cast<unsigned char>(file[at + 26]);
    long body = 0;
    for (unsigned i = 0; i < segments; ++i) body += static_cast<unsigned char>(file[at + 27 + i]);
    ogg_page page{reinterpret_cast<unsigned char*>(&file[at]), 27L + segments,
                  reinterpret_cast<unsigned char*>(&file[at + 27 + segments]), body};
    change(page);
    ogg_page_checksum_set(&page);
    at += 27 + segments + body;
  }
  return file;
}

std::string WithSerial(const std::string& file, std::uint32_t serial) {
  return EachPage(file, [&](ogg_page& page) {
    for (int i = 0; i < 4; ++i) page.header[14 + i] = static_cast<unsigned char>(serial >> (8 * i));
  });
}

// A setup header that holds one codebook and nothing after it (the codebooks are what is checked here): `entries`
// codewords of length 2, then the value map with 4-bit values, `missingValues` of them cut off.
std::vector<std::uint8_t> OneCodebook(long dim, long entries, int mapType, long values, long missingValues = 0) {
  oggpack_buffer b;
  oggpack_writeinit(&b);
  for (unsigned char c : std::string("\x05vorbis")) oggpack_write(&b, c, 8);
  oggpack_write(&b, 0, 8);  // one book
  oggpack_write(&b, 0x564342, 24);
  oggpack_write(&b, static_cast<unsigned long>(dim), 16);
  oggpack_write(&b, static_cast<unsigned long>(entries), 24);
  oggpack_write(&b, 0, 2);  // unordered, every entry used
  for (long i = 0; i < entries; ++i) oggpack_write(&b, 1, 5);
  oggpack_write(&b, static_cast<unsigned long>(mapType), 4);
  if (mapType != 0) {
    oggpack_write(&b, 0, 32);
    oggpack_write(&b, 0, 32);
    oggpack_write(&b, 3, 4);
    oggpack_write(&b, 0, 1);
    for (long i = 0; i < values - missingValues; ++i) oggpack_write(&b, 5, 4);
  }
  std::vector<std::uint8_t> packet(oggpack_get_buffer(&b), oggpack_get_buffer(&b) + oggpack_bytes(&b));
  oggpack_writeclear(&b);
  return packet;
}

}  // namespace

TEST(OggSetup, CodebooksThatLibvorbisWouldFailOnAreFound) {
  const char* kFlat = "an Ogg Vorbis codebook of dimension 0 with values";
  const char* kDamaged = "damaged Ogg Vorbis setup header";
  const struct {
    const char* what;
    std::vector<std::uint8_t> packet;
    const char* fault;
  } cases[] = {
      {"a scalar book", OneCodebook(1, 4, 1, 4), nullptr},
      {"a lattice book: 3 values, as 3 * 3 <= 10 < 4 * 4", OneCodebook(2, 10, 1, 3), nullptr},
      {"a lattice book one value short", OneCodebook(2, 10, 1, 3, 2), kDamaged},
      {"a book of listed vectors", OneCodebook(2, 10, 2, 20), nullptr},
      {"listed vectors one value short", OneCodebook(2, 10, 2, 20, 2), kDamaged},
      {"an entropy-only book of dimension 0", OneCodebook(0, 4, 0, 0), nullptr},
      {"a lattice book of dimension 0", OneCodebook(0, 4, 1, 0), kFlat},
      {"listed vectors of dimension 0", OneCodebook(0, 4, 2, 0), kFlat},
      {"an unknown map type", OneCodebook(1, 4, 3, 0), kDamaged},
      {"not a setup header", std::vector<std::uint8_t>{3, 'v', 'o', 'r', 'b', 'i', 's', 0}, kDamaged},
  };
  for (const auto& c : cases) {
    const char* fault = VXOggSetupFault(c.packet.data(), c.packet.size());
    if (c.fault == nullptr) {
      EXPECT_EQ(fault, nullptr) << c.what << ": " << fault;
    } else {
      EXPECT_STREQ(fault, c.fault) << c.what;
    }
  }
}

TEST(OggSetup, CraftedFilesAreRefusedAlsoAsALaterLink) {
  for (const char* name : kCraftedOggFiles) {
    SCOPED_TRACE(name);
    const std::string crafted = Embedded(name);
    ASSERT_FALSE(crafted.empty());
    const std::string chained = WithSerial(TwoSecondsStereo(), 77) + crafted;
    for (const std::string* file : {&crafted, &chained}) {
      std::unique_ptr<VXMemoryStream> code(Memory(*file));
      VXOggStream ogg(code.get());
      EXPECT_FALSE(ogg.IsOpen());
      EXPECT_STREQ(VXRefusal(), "an Ogg Vorbis setup header that cannot be decoded");
    }
  }
  // The same chain with a sound second link plays both links.
  std::unique_ptr<VXMemoryStream> code(Memory(WithSerial(TwoSecondsStereo(), 77) + TwoSecondsStereo()));
  VXOggStream ogg(code.get());
  ASSERT_TRUE(ogg.IsOpen());
  EXPECT_EQ(ogg.GetSamples(), 2 * 88200);
}

// The first audio page has a position that none of its packets carries: vorbisfile's seek (to the middle of the
// 3,229,812 samples that the last page claims) would read an uninitialised packet and, when that says "no
// position", go round for ever.
// The second file's first audio page holds no packet at all.
TEST(OggSetup, AFirstAudioPageThatGivesNoPositionIsRefused) {
  for (const char* name : {"seek-loop.ogg", "seek-loop-2.ogg"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<VXMemoryStream> code(Memory(Embedded(name)));
    EXPECT_FALSE(VXOggStream(code.get()).IsOpen());
    EXPECT_STREQ(VXRefusal(), "Ogg Vorbis whose first audio page gives no position");
  }
}

TEST(OggStream, OpensDecodesAndSeeks) {
  std::unique_ptr<VXMemoryStream> code(Memory(TwoSecondsStereo()));
  VXOggStream ogg(code.get());
  ASSERT_TRUE(ogg.IsOpen());
  EXPECT_EQ(ogg.GetChannels(), 2);
  EXPECT_EQ(ogg.GetRate(), 44100);
  EXPECT_EQ(ogg.GetBits(), 16);
  EXPECT_EQ(ogg.GetSamples(), 88200);
  EXPECT_EQ(ogg.GetSize(), 88200 * 4);
  EXPECT_TRUE(ogg.IsSeekable());

  // Ten bytes are two and a half frames; the next read goes on inside the frame.
  std::vector<std::uint8_t> a(10), b(10), whole(20);
  EXPECT_EQ(ogg.Read(a.data(), 10), 10);
  EXPECT_EQ(ogg.Read(b.data(), 10), 10);
  ASSERT_TRUE(ogg.Reset());
  EXPECT_EQ(ogg.Read(whole.data(), 20), 20);
  a.insert(a.end(), b.begin(), b.end());
  EXPECT_EQ(a, whole);

  EXPECT_TRUE(ogg.SeekSample(88200));
  EXPECT_TRUE(ogg.IsEnd());
  EXPECT_EQ(ogg.GetPosition(), 88200 * 4);
  EXPECT_FALSE(ogg.SeekSample(88201));
  EXPECT_FALSE(ogg.SeekSample(-1));
  EXPECT_EQ(ogg.Seek(44100 * 4, VXSeekBegin), 44100 * 4);
  std::vector<std::uint8_t> rest(88200 * 4);
  EXPECT_EQ(ogg.Read(rest.data(), static_cast<int>(rest.size())), 44100 * 4);
  EXPECT_TRUE(ogg.IsEnd());
}

TEST(OggStream, FileCutInItsLastPageEnds) {
  const std::string& full = TwoSecondsStereo();
  std::unique_ptr<VXMemoryStream> code(Memory(full.substr(0, full.size() - 100)));
  VXOggStream ogg(code.get());
  ASSERT_TRUE(ogg.IsOpen());
  std::vector<std::uint8_t> out(44100);
  int total = 0;
  for (int i = 0; i < 1000 && !ogg.IsEnd(); ++i) total += ogg.Read(out.data(), static_cast<int>(out.size()));
  EXPECT_TRUE(ogg.IsEnd());
  EXPECT_LE(total, ogg.GetSize());
  EXPECT_LT(total, 88200 * 4);
  EXPECT_EQ(ogg.Read(out.data(), 100), 0);
}

TEST(OggStream, DamagedMiddleEndsInsteadOfSpinning) {
  std::string damaged = TwoSecondsStereo();
  for (std::size_t i = damaged.size() / 2; i < damaged.size() / 2 + 200; ++i) damaged[i] = static_cast<char>(i * 7);
  std::unique_ptr<VXMemoryStream> code(Memory(damaged));
  VXOggStream ogg(code.get());
  ASSERT_TRUE(ogg.IsOpen());
  std::vector<std::uint8_t> out(static_cast<std::size_t>(ogg.GetSize()));
  int total = 0;
  for (int i = 0; i < 100 && !ogg.IsEnd(); ++i) total += ogg.Read(out.data(), 44100 * 4);
  EXPECT_TRUE(ogg.IsEnd());
  EXPECT_LE(total, ogg.GetSize());
}

// A failed seek (here the file refuses to move, as a failing disk might) leaves vorbisfile anywhere: the decoder
// delivers nothing more and says so once, and a rewind opens the file afresh and plays it whole.
TEST(OggStream, AFailedSeekEndsTheSoundUntilARewindOpensItAfresh) {
  struct StuckStream : VXMemoryStream {
    using VXMemoryStream::VXMemoryStream;
    std::int64_t Seek(std::int64_t offset, VXSeekWhence whence) override {
      return stuck ? -1 : VXMemoryStream::Seek(offset, whence);
    }
    bool stuck = false;
  };
  const std::string& file = TwoSecondsStereo();
  StuckStream code(file.data(), static_cast<int>(file.size()));
  VXOggStream ogg(&code);
  ASSERT_TRUE(ogg.IsOpen());
  std::vector<std::uint8_t> out(static_cast<std::size_t>(ogg.GetSize()));
  ASSERT_EQ(ogg.Read(out.data(), 4000), 4000);
  code.stuck = true;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ogg.SeekSample(60000));
  EXPECT_FALSE(ogg.SeekSample(30000));
  EXPECT_EQ(ogg.Read(out.data(), static_cast<int>(out.size())), 0);
  EXPECT_TRUE(ogg.IsEnd());
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "Ogg Vorbis sound stopped at sample 1000: a seek failed\n");

  code.stuck = false;
  ASSERT_TRUE(ogg.Reset());
  EXPECT_EQ(ogg.Read(out.data(), static_cast<int>(out.size())), ogg.GetSize());
}

TEST(OggStream, UnknownLengthAndGarbageAreRefused) {
  ForwardOnlyStream pipe(TwoSecondsStereo());
  VXOggStream fromPipe(&pipe);
  EXPECT_FALSE(fromPipe.IsOpen()) << "a stream that cannot seek has no known length";
  EXPECT_STREQ(VXRefusal(), "Ogg Vorbis of unknown length");
  std::unique_ptr<VXMemoryStream> garbage(Memory(std::string(5000, 'O')));
  EXPECT_FALSE(VXOggStream(garbage.get()).IsOpen());
  EXPECT_STREQ(VXRefusal(), "not an Ogg Vorbis file");
  SaveSoundSeed("mono_8k.ogg", 3, OggVorbis(Tone(2000, 1, 8000), 1, 8000));
  SaveSoundSeed("stereo_22k.ogg", 3, OggVorbis(Tone(1500, 2, 22050), 2, 22050));
  std::unique_ptr<VXMemoryStream> threeChannels(Memory(OggVorbis(Tone(4410, 3, 44100), 3, 44100)));
  EXPECT_FALSE(VXOggStream(threeChannels.get()).IsOpen());
  EXPECT_STREQ(VXRefusal(), "Ogg Vorbis of other than one or two channels");
  EXPECT_FALSE(VXOggStream(nullptr).IsOpen());
}

// A file cut short says so: inside its headers, or before its first whole page of sound. One cut later plays the
// pages it has.
TEST(OggStream, AFileCutShortIsRefusedAsTruncated) {
  const std::string whole = OggVorbis(Tone(44100 * 8, 2, 44100), 2, 44100);
  std::vector<std::size_t> pages;  // where each page starts
  for (std::size_t at = whole.find("OggS"); at != std::string::npos; at = whole.find("OggS", at + 1))
    pages.push_back(at);
  ASSERT_GT(pages.size(), 4u);
  // The headers end with the last page whose position is 0.
  std::size_t sound = 0;
  while (sound < pages.size() && std::memcmp(&whole[pages[sound] + 6], "\0\0\0\0\0\0\0\0", 8) == 0) ++sound;
  ASSERT_LT(sound, pages.size());
  const struct {
    std::size_t length;
    const char* refusal;  // null: it opens
  } cases[] = {{4, "truncated: the file ends inside its Ogg Vorbis headers"},
               {40, "truncated: the file ends inside its Ogg Vorbis headers"},
               {pages[1] + 20, "truncated: the file ends inside its Ogg Vorbis headers"},
               {pages[sound] + 30, "truncated: the file ends before its sound"},
               {whole.size() / 2, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    std::unique_ptr<VXMemoryStream> code(Memory(whole.substr(0, c.length)));
    VXOggStream ogg(code.get());
    if (c.refusal == nullptr) {
      ASSERT_TRUE(ogg.IsOpen()) << VXRefusal();
      EXPECT_GT(ogg.GetSamples(), 0);
      EXPECT_LT(ogg.GetSamples(), 44100 * 8);
    } else {
      EXPECT_FALSE(ogg.IsOpen());
      EXPECT_STREQ(VXRefusal(), c.refusal);
    }
  }
}

// The length comes from the last page's position; a damaged one may be near the largest 64-bit number.
TEST(OggStream, ALengthBeyondWhatThePcmSideCountsIsRefused) {
  for (const std::int64_t end : {std::int64_t{1} << 29, std::int64_t{1} << 62, INT64_MAX}) {
    SCOPED_TRACE(end);
    const std::string file = EachPage(TwoSecondsStereo(), [&](ogg_page& page) {
      if (ogg_page_eos(&page)) {
        for (int i = 0; i < 8; ++i) page.header[6 + i] = static_cast<unsigned char>(end >> (8 * i));
      }
    });
    std::unique_ptr<VXMemoryStream> code(Memory(file));
    EXPECT_FALSE(VXOggStream(code.get()).IsOpen());
    EXPECT_STREQ(VXRefusal(), "longer than a sound may be (2 GB decoded)");
  }
}

TEST(OggStream, SeekCallbackFailsWithMinusOne) {
  ForwardOnlyStream pipe("abc");
  EXPECT_EQ(VXOggStream::OggStream_Seek(&pipe, 0, 0), -1);
  std::unique_ptr<VXMemoryStream> memory(Memory("abcdef"));
  struct RefusingStream : VXMemoryStream {
    std::int64_t Seek(std::int64_t, VXSeekWhence) override { return -1; }
  } refusing;
  EXPECT_EQ(VXOggStream::OggStream_Seek(&refusing, 0, 0), -1) << "a refused seek is a failure, not 1";
  EXPECT_EQ(VXOggStream::OggStream_Seek(memory.get(), 2, 0), 0);
  EXPECT_EQ(VXOggStream::OggStream_Tell(memory.get()), 2);
  EXPECT_EQ(VXOggStream::OggStream_Seek(memory.get(), 1, 7), -1);
}
