#include "graphics/vxjpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <utility>

#include <jerror.h>
#include <jpeglib.h>

#include "core/vxrefusal.h"
#include "graphics/vxbmp.h"
#include "graphics/vxrgbcopy.h"
#include "graphics/vxrgbraw.h"

#if QORM_X86_VECTORS
#include <emmintrin.h>
#endif

// libjpeg reports fatal errors through JpegErrorExit, which jumps back to the setjmp in DecodeJpeg. DecodeJpeg and
// the source routines therefore hold no object with a destructor; what a read owns lives in a JpegJob that
// LoadJpeg releases after the jump.

namespace {

// libjpeg's Huffman decoder takes its fast path only while some kilobytes of input are buffered, so the source
// reads in large pieces.
constexpr int kJpegBufferSize = 64 * 1024;
// A progressive picture keeps its coefficients in memory; beyond this libjpeg stops with an error rather than
// exhausting the heap.
constexpr long kJpegMemoryLimit = 256L << 20;
// Progressive pictures may carry any number of scans, each one a pass over the picture; real ones have about ten.
constexpr int kJpegMaxScans = 256;
// Rows handed to libjpeg in one call: more than it decodes at once from one row of blocks.
constexpr JDIMENSION kJpegBatchRows = 16;

// Where libjpeg has extended colour spaces it writes rows in our byte order itself: triples (B, G, R) for 24-bit
// pixels, quads (B, G, R, X) for 32-bit pixels, whose fourth byte is then cleared; other formats are converted from
// a quad row. Without the extensions rows come as R, G, B and are swapped into triples by hand.
#ifdef JCS_EXTENSIONS
constexpr bool kOwnOrder = true;
#else
constexpr bool kOwnOrder = false;
#endif

// Bytes per pixel of the rows libjpeg writes for `format`.
int DecodedBytes(VXPixFormat format) { return kOwnOrder && format != pf24_888 ? 4 : 3; }

J_COLOR_SPACE DecodedSpace(VXPixFormat format) {
#ifdef JCS_EXTENSIONS
  return format == pf24_888 ? JCS_EXT_BGR : JCS_EXT_BGRX;
#else
  (void)format;
  return JCS_RGB;
#endif
}

// libjpeg fills the fourth byte of a quad with 255; pixels from a picture without alpha carry 0 there (and in the
// alpha field of a 16-bit format). Copies w quads from `src` to `dst` so.
void CopyClearingFourth(unsigned char* dst, const unsigned char* src, int w) {
  for (int x = 0; x < w; ++x) {
    std::uint32_t v;
    std::memcpy(&v, src + 4 * x, 4);
    v &= 0x00FFFFFF;
    std::memcpy(dst + 4 * x, &v, 4);
  }
}

// The same in place, four quads a step (one vector where there are vectors).
void ClearFourth(unsigned char* row, int w) {
  int x = 0;
  for (; x + 4 <= w; x += 4) {
    std::uint32_t v[4];
    std::memcpy(v, row + 4 * x, sizeof v);
    for (std::uint32_t& p : v) p &= 0x00FFFFFF;
    std::memcpy(row + 4 * x, v, sizeof v);
  }
  CopyClearingFourth(row + 4 * x, row + 4 * x, w - x);
}

// Pictures of this many bytes and more are written past the cache: they do not fit in it, which would first fetch
// every line of them that it is written. Smaller ones stay in it, to be drawn.
constexpr std::size_t kStreamedPictureBytes = 4u << 20;

// A row decoded into our own line, copied to a picture row that starts on a 32-byte boundary with its fourth bytes
// cleared. Where there are vectors the row of a large picture is streamed past the cache, as libjpeg writes such
// rows itself; the streamed stores are ordered by Fence before the picture is handed on.
void PutRowClearingFourth(unsigned char* dst, const unsigned char* src, int w, bool streamed) {
#if QORM_X86_VECTORS
  if (!streamed) {
    CopyClearingFourth(dst, src, w);
    return;
  }
  const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
  int x = 0;
  for (; x + 4 <= w; x += 4) {
    const __m128i quads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * x));
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 4 * x), _mm_and_si128(quads, colour));
  }
  CopyClearingFourth(dst + 4 * x, src + 4 * x, w - x);
#else
  (void)streamed;
  CopyClearingFourth(dst, src, w);
#endif
}

void Fence() {
#if QORM_X86_VECTORS
  _mm_sfence();
#endif
}

void SwapToTriples(unsigned char* rgb, int w) {
  for (int x = 0; x < w; ++x) std::swap(rgb[3 * x], rgb[3 * x + 2]);
}

struct JpegSource {
  jpeg_source_mgr pub;
  VXStream* stream;
  JOCTET* buffer;
  boolean startOfFile;
  bool ended;  // the stream ran out and an end-of-image marker was made up
};

struct JpegErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

struct JpegJob {
  jpeg_decompress_struct cinfo;
  JpegErrorManager err;
  jpeg_progress_mgr progress;
  bool created = false;
  unsigned char* line = nullptr;  // one decoded row, where it cannot go into the picture
};

// libjpeg's message is the reason of the failed read, unless the data had ended before: then that is the reason.
[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
  const auto* src = cinfo->is_decompressor ? reinterpret_cast<JpegSource*>(
                                                 reinterpret_cast<j_decompress_ptr>(cinfo)->src)
                                           : nullptr;
  char message[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, message);
  if (src != nullptr && src->ended)
    VXRefuse(VXFaultKind::kCutShort, "the file ends early");
  else
    VXRefuse(VXFaultKind::kDamaged, message);
  std::longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->jump, 1);
}

// Corrupt pictures raise many warnings; the reader's result already tells the caller what happened.
void JpegOutputMessage(j_common_ptr) {}

void JpegLimitScans(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kJpegMaxScans) ERREXIT(cinfo, JERR_BAD_PROGRESSION);
}

void JpegInitSource(j_decompress_ptr cinfo) { reinterpret_cast<JpegSource*>(cinfo->src)->startOfFile = TRUE; }

boolean JpegFillInputBuffer(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
  int got = 0;
  bool failed = false;
  try {
    got = src->stream->Read(src->buffer, kJpegBufferSize);
  } catch (...) {
    failed = true;
  }
  if (failed) ERREXIT(cinfo, JERR_FILE_READ);
  if (got <= 0) {
    if (src->startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    src->ended = true;
    // A file that ends in its last row of blocks (often only the end marker is missing) still gives its picture;
    // one that ends sooner is refused rather than filled out with grey.
    if (cinfo->total_iMCU_rows > 0 && cinfo->input_iMCU_row + 1 < cinfo->total_iMCU_rows) {
      ERREXIT(cinfo, JERR_INPUT_EOF);
    }
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    got = 2;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = got;
  src->startOfFile = FALSE;
  return TRUE;
}

void JpegSkipInputData(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* src = cinfo->src;
  while (count > static_cast<long>(src->bytes_in_buffer)) {
    count -= static_cast<long>(src->bytes_in_buffer);
    JpegFillInputBuffer(cinfo);
  }
  src->next_input_byte += count;
  src->bytes_in_buffer -= count;
}

void JpegTermSource(j_decompress_ptr) {}

// `sink` null asks for the size only.
bool DecodeJpeg(JpegJob& job, VXStream* stream, int* width, int* height, VXPixFormat format,
                const VXPictureSink* sink) {
  jpeg_decompress_struct& cinfo = job.cinfo;
  if (setjmp(job.err.jump)) return false;
  jpeg_create_decompress(&cinfo);
  job.created = true;
  cinfo.mem->max_memory_to_use = kJpegMemoryLimit;
  job.progress.progress_monitor = JpegLimitScans;
  cinfo.progress = &job.progress;
  JpegStreamSrc(&cinfo, stream);
  jpeg_read_header(&cinfo, TRUE);
  if (width != nullptr) *width = static_cast<int>(cinfo.image_width);
  if (height != nullptr) *height = static_cast<int>(cinfo.image_height);
  if (!PictureSideOK(cinfo.image_width) || !PictureSideOK(cinfo.image_height)) {
    return VXRefuse(VXFaultKind::kTooLarge, "larger than 16384 pixels a side");
  }
  if (sink == nullptr) return true;
  if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
    return VXRefuse(VXFaultKind::kUnsupported, "CMYK JPEG pictures are not supported");
  }

  cinfo.out_color_space = DecodedSpace(format);
  jpeg_start_decompress(&cinfo);
  const int w = static_cast<int>(cinfo.output_width);
  const int h = static_cast<int>(cinfo.output_height);
  if (cinfo.output_components != DecodedBytes(format)) ERREXIT(&cinfo, JERR_CONVERSION_NOTIMPL);
  VXPictureRows rows;
  if (!(*sink)(w, h, rows)) return false;  // the sink names its reason
  if (rows.alpha != nullptr)
    for (int y = 0; y < h; ++y) std::memset(rows.alpha + y * rows.alphaPitch, 255, std::size_t(w));
  // A row in our byte order and width is decoded straight into the picture's row, unless the row starts on a
  // 32-byte boundary: libjpeg writes such a row past the cache, and its fourth bytes would then be cleared in memory.
  // Those rows and the other formats are decoded into one row of our own first, which starts 4 bytes past such a
  // boundary and so stays in the cache to be read again.
  const bool ownWidth = kOwnOrder && _FormatAndDepthTable[format] == DecodedBytes(format);
  const std::size_t pictureBytes = static_cast<std::size_t>(std::abs(rows.pitch)) * static_cast<std::size_t>(h);
  const bool streamed = pictureBytes >= kStreamedPictureBytes;
  job.line = static_cast<unsigned char*>(std::malloc(std::size_t(w) * 4 + 64));
  if (job.line == nullptr) ERREXIT(&cinfo, JERR_OUT_OF_MEMORY);
  unsigned char* const line = job.line + ((36 - reinterpret_cast<std::uintptr_t>(job.line) % 32) % 32);
  auto pixelRow = [&](JDIMENSION y) { return rows.pixels + static_cast<std::ptrdiff_t>(y) * rows.pitch; };
  auto inPlace = [&](JDIMENSION y) {
    return ownWidth && (DecodedBytes(format) == 3 || reinterpret_cast<std::uintptr_t>(pixelRow(y)) % 32 != 0);
  };
  while (cinfo.output_scanline < cinfo.output_height) {
    const JDIMENSION y = cinfo.output_scanline;
    // Rows decoded in place go to libjpeg several at a time (as many as it decodes at once).
    JSAMPROW batch[kJpegBatchRows];
    JDIMENSION n = 0;
    if (rows.pixels != nullptr)
      for (; n < kJpegBatchRows && y + n < cinfo.output_height && inPlace(y + n); ++n) batch[n] = pixelRow(y + n);
    if (n > 0) {
      const JDIMENSION got = jpeg_read_scanlines(&cinfo, batch, n);
      if (got == 0) ERREXIT(&cinfo, JERR_FILE_READ);
      if (DecodedBytes(format) == 4)
        for (JDIMENSION i = 0; i < got; ++i) ClearFourth(batch[i], w);
      continue;
    }
    JSAMPROW target = line;
    if (jpeg_read_scanlines(&cinfo, &target, 1) != 1) ERREXIT(&cinfo, JERR_FILE_READ);
    if (rows.pixels == nullptr) continue;
    if (!kOwnOrder) {
      SwapToTriples(line, w);
      _RGBTRIPLEcpyToProcTable[format](pixelRow(y), line, w);
    } else if (ownWidth) {
      PutRowClearingFourth(pixelRow(y), line, w, streamed);
    } else {
      ClearFourth(line, w);
      _RGBQUADcpyToProcTable[format](pixelRow(y), line, w);
    }
  }
  Fence();
  jpeg_finish_decompress(&cinfo);
  return true;
}

bool RunJpeg(VXStream* stream, int* width, int* height, VXPixFormat format, const VXPictureSink* sink,
             VXPictureTarget* out) {
  if (!IsPictureFormat(format)) return false;
  JpegJob job;
  job.cinfo.err = jpeg_std_error(&job.err.pub);
  job.err.pub.error_exit = JpegErrorExit;
  job.err.pub.output_message = JpegOutputMessage;
  const bool ok = DecodeJpeg(job, stream, width, height, format, sink);
  if (!ok && out != nullptr) out->Abandon();
  std::free(job.line);
  if (job.created) jpeg_destroy_decompress(&job.cinfo);
  return ok;
}

}  // namespace

void JpegStreamSrc(jpeg_decompress_struct* cinfo, VXStream* stream) {
  if (cinfo->src == nullptr) {
    auto* src = static_cast<JpegSource*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JpegSource)));
    src->buffer = static_cast<JOCTET*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, kJpegBufferSize));
    cinfo->src = &src->pub;
  }
  auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
  src->pub.init_source = JpegInitSource;
  src->pub.fill_input_buffer = JpegFillInputBuffer;
  src->pub.skip_input_data = JpegSkipInputData;
  src->pub.resync_to_restart = jpeg_resync_to_restart;
  src->pub.term_source = JpegTermSource;
  src->stream = stream;
  src->startOfFile = TRUE;
  src->ended = false;
  src->pub.bytes_in_buffer = 0;
  src->pub.next_input_byte = nullptr;
}

bool LoadJpeg(VXStream* stream, unsigned char** pixels, int* width, int* height, VXPixFormat format,
              std::size_t capacity) {
  VXRefusalScope scope;
  VXPictureTarget out;
  const VXPictureSink sink = PackedSink(out, pixels, capacity, format);
  return RunJpeg(stream, width, height, format, pixels != nullptr ? &sink : nullptr, &out);
}

bool ReadJpeg(VXStream* stream, VXPixFormat format, const VXPictureSink& sink) {
  VXRefusalScope scope;
  return RunJpeg(stream, nullptr, nullptr, format, &sink, nullptr);
}
