#include "platform/media/FrameConverter.h"

#include "platform/media/PictureBuffers.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

// Threads for one conversion: 4K frames take several milliseconds on one core.
constexpr int kConverterThreads = 4;

int swsColorspace(const AVFrame *frame) {
  switch (frame->colorspace) {
  case AVCOL_SPC_BT709:
    return SWS_CS_ITU709;
  case AVCOL_SPC_BT2020_NCL:
  case AVCOL_SPC_BT2020_CL:
    return SWS_CS_BT2020;
  case AVCOL_SPC_SMPTE240M:
    return SWS_CS_SMPTE240M;
  case AVCOL_SPC_UNSPECIFIED:
    // Untagged HD video is BT.709 in practice, SD video BT.601.
    return frame->height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
  default:
    return SWS_CS_ITU601;
  }
}

bool isFullRange(const AVFrame *frame) {
  const auto format = static_cast<AVPixelFormat>(frame->format);
  return frame->color_range == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P ||
         format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P;
}

// The whole-number factor by which `size` is smaller than the frame in both directions (2 or 4), or 0.
int boxFactor(const AVFrame *frame, const QSize &size) {
  const auto format = static_cast<AVPixelFormat>(frame->format);
  if (format != AV_PIX_FMT_YUV420P && format != AV_PIX_FMT_YUVJ420P) {
    return 0;
  }
  for (const int factor : {2, 4}) {
    if (size.width() * factor == frame->width && size.height() * factor == frame->height &&
        size.width() % 2 == 0 && size.height() % 2 == 0) {
      return factor;
    }
  }
  return 0;
}

#if defined(__SSE2__)
// Sixteen results at a time (the tail is left to the plain loop); both return how many they made. Sums
// of neighbouring bytes are taken in 16-bit lanes: the even bytes masked, the odd ones shifted down.
int shrinkRowBy2(const uint8_t *a, const uint8_t *b, uint8_t *out, int width) {
  const __m128i lowBytes = _mm_set1_epi16(0x00FF);
  const __m128i two = _mm_set1_epi16(2);
  const auto pairSums = [&](const uint8_t *bytes) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
    return _mm_add_epi16(_mm_and_si128(v, lowBytes), _mm_srli_epi16(v, 8));
  };
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const uint8_t *pa = a + 2 * x;
    const uint8_t *pb = b + 2 * x;
    const __m128i low = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(pairSums(pa), pairSums(pb)), two), 2);
    const __m128i high =
        _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(pairSums(pa + 16), pairSums(pb + 16)), two), 2);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), _mm_packus_epi16(low, high));
  }
  return x;
}

int shrinkRowBy4(const uint8_t *const rows[4], uint8_t *out, int width) {
  const __m128i lowBytes = _mm_set1_epi16(0x00FF);
  const __m128i ones = _mm_set1_epi16(1);
  const __m128i eight = _mm_set1_epi16(8);
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    // Four results per 16 source bytes: pair sums of the four rows, then neighbouring pairs added
    // (at most 16 x 255, which fits the signed 16-bit pack).
    __m128i sums[4];
    for (int k = 0; k < 4; ++k) {
      __m128i pairs = _mm_setzero_si128();
      for (int r = 0; r < 4; ++r) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[r] + 4 * x + 16 * k));
        pairs = _mm_add_epi16(pairs, _mm_add_epi16(_mm_and_si128(v, lowBytes), _mm_srli_epi16(v, 8)));
      }
      sums[k] = _mm_madd_epi16(pairs, ones);
    }
    const __m128i low = _mm_srli_epi16(_mm_add_epi16(_mm_packs_epi32(sums[0], sums[1]), eight), 4);
    const __m128i high = _mm_srli_epi16(_mm_add_epi16(_mm_packs_epi32(sums[2], sums[3]), eight), 4);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), _mm_packus_epi16(low, high));
  }
  return x;
}
#else
int shrinkRowBy2(const uint8_t *, const uint8_t *, uint8_t *, int) {
  return 0;
}
int shrinkRowBy4(const uint8_t *const[4], uint8_t *, int) {
  return 0;
}
#endif

// Averages blocks of factor x factor samples of one plane (rounded to nearest).
void boxShrinkPlane(const uint8_t *source, int sourceStride, uint8_t *target, int targetStride, int width,
                    int height, int factor) {
  const int area = factor * factor;
  for (int y = 0; y < height; ++y) {
    const uint8_t *rows = source + static_cast<ptrdiff_t>(y) * factor * sourceStride;
    uint8_t *out = target + static_cast<ptrdiff_t>(y) * targetStride;
    if (factor == 2) {
      const uint8_t *a = rows;
      const uint8_t *b = rows + sourceStride;
      for (int x = shrinkRowBy2(a, b, out, width); x < width; ++x) {
        out[x] = static_cast<uint8_t>((a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1] + 2) >> 2);
      }
      continue;
    }
    if (factor == 4) {
      // 4K into a 960 x 540 pane, for every cached frame: with the factor fixed the compiler unrolls the
      // sums (the general loop below is several times slower).
      const uint8_t *r0 = rows;
      const uint8_t *r1 = rows + sourceStride;
      const uint8_t *r2 = rows + 2 * static_cast<ptrdiff_t>(sourceStride);
      const uint8_t *r3 = rows + 3 * static_cast<ptrdiff_t>(sourceStride);
      const uint8_t *const four[4] = {r0, r1, r2, r3};
      for (int x = shrinkRowBy4(four, out, width); x < width; ++x) {
        const int i = 4 * x;
        const unsigned sum = r0[i] + r0[i + 1] + r0[i + 2] + r0[i + 3] + r1[i] + r1[i + 1] + r1[i + 2] +
                             r1[i + 3] + r2[i] + r2[i + 1] + r2[i + 2] + r2[i + 3] + r3[i] + r3[i + 1] +
                             r3[i + 2] + r3[i + 3];
        out[x] = static_cast<uint8_t>((sum + 8) >> 4);
      }
      continue;
    }
    for (int x = 0; x < width; ++x) {
      unsigned sum = 0;
      for (int dy = 0; dy < factor; ++dy) {
        const uint8_t *row = rows + static_cast<ptrdiff_t>(dy) * sourceStride + x * factor;
        for (int dx = 0; dx < factor; ++dx) {
          sum += row[dx];
        }
      }
      out[x] = static_cast<uint8_t>((sum + area / 2) / area);
    }
  }
}

// An RGB32 image whose lines are padded to 64 bytes, with slack after the last one. The scaler's
// same-size YUV to RGB converters write whole blocks of 8 pixels: into a line of exactly the image's width
// they leave the last pixels of each line unconverted and write past the end of the buffer (which
// corrupts the heap).
QImage paddedImage(const QSize &size) {
  constexpr qsizetype kAlignment = 64;
  const qsizetype stride = (qsizetype(size.width()) * 4 + kAlignment - 1) / kAlignment * kAlignment;
  if (stride > std::numeric_limits<int>::max() / size.height()) {
    return {};
  }
  auto *pixels = static_cast<uchar *>(av_malloc(stride * size.height() + kAlignment));
  if (!pixels) {
    return {};
  }
  QImage image(pixels, size.width(), size.height(), stride, QImage::Format_RGB32, av_free, pixels);
  if (image.isNull()) {
    av_free(pixels); // not taken over
  }
  return image;
}

} // namespace

SwsContext *FrameConverter::prepare(Slot &slot, const AVFrame *frame, const QSize &size, int target,
                                    int flags) {
  const Key key{frame->width,  frame->height, frame->format,        size.width(),
                size.height(), target,        swsColorspace(frame), isFullRange(frame)};
  if (slot.context && slot.key == key) {
    return slot.context;
  }
  sws_freeContext(slot.context);
  slot.context = sws_alloc_context();
  if (!slot.context) {
    return nullptr;
  }
  SwsContext *context = slot.context;
  av_opt_set_int(context, "srcw", frame->width, 0);
  av_opt_set_int(context, "srch", frame->height, 0);
  av_opt_set_int(context, "src_format", frame->format, 0);
  av_opt_set_int(context, "dstw", size.width(), 0);
  av_opt_set_int(context, "dsth", size.height(), 0);
  av_opt_set_int(context, "dst_format", target, 0);
  av_opt_set_int(context, "sws_flags", flags, 0);
  av_opt_set_int(context, "threads", target == AV_PIX_FMT_RGB32 ? kConverterThreads : 1, 0);
  if (sws_init_context(context, nullptr, nullptr) < 0) {
    sws_freeContext(context);
    slot.context = nullptr;
    return nullptr;
  }
  const auto *descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
  if (descriptor && !(descriptor->flags & AV_PIX_FMT_FLAG_RGB)) {
    const int *coefficients = sws_getCoefficients(key.colorspace);
    const bool targetIsRgb = target == AV_PIX_FMT_RGB32;
    sws_setColorspaceDetails(context, coefficients, key.fullRange ? 1 : 0, coefficients,
                             targetIsRgb ? 1 : (key.fullRange ? 1 : 0), 0, 1 << 16, 1 << 16);
  }
  slot.key = key;
  return context;
}

FrameConverter::~FrameConverter() {
  sws_freeContext(_toImage.context);
  sws_freeContext(_toScaled.context);
}

QImage FrameConverter::toImage(const AVFrame *frame, const QSize &requested) {
  if (!frame || frame->width <= 0 || frame->height <= 0) {
    return {};
  }
  const QSize size = requested.isEmpty() ? QSize(frame->width, frame->height) : requested;
  SwsContext *context = prepare(_toImage, frame, size, AV_PIX_FMT_RGB32, SWS_BICUBIC);
  if (!context) {
    return {};
  }
  QImage image = paddedImage(size);
  if (image.isNull()) {
    return {};
  }
  uint8_t *planes[4] = {image.bits(), nullptr, nullptr, nullptr};
  int strides[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
  const int lines = sws_scale(context, frame->data, frame->linesize, 0, frame->height, planes, strides);
  if (lines <= 0) {
    return {};
  }
  return image;
}

libav::FramePtr FrameConverter::scaled(const AVFrame *frame, const QSize &size) {
  if (!frame || size.isEmpty()) {
    return {};
  }
  if (const int factor = boxFactor(frame, size)) {
    // Shrinking by a whole factor (1080p or 4K into a 960 x 540 pane) is a plain block average, several
    // times cheaper than the general scaler, and every cached frame goes through here.
    libav::FramePtr result =
        libav::makePictureFrame(size.width(), size.height(), static_cast<AVPixelFormat>(frame->format));
    if (!result) {
      return {};
    }
    for (int plane = 0; plane < 3; ++plane) {
      const int width = plane == 0 ? size.width() : size.width() / 2;
      const int height = plane == 0 ? size.height() : size.height() / 2;
      boxShrinkPlane(frame->data[plane], frame->linesize[plane], result->data[plane], result->linesize[plane],
                     width, height, factor);
    }
    av_frame_copy_props(result.get(), frame);
    return result;
  }
  auto format = static_cast<AVPixelFormat>(frame->format);
  const auto *descriptor = av_pix_fmt_desc_get(format);
  if (!descriptor || !(descriptor->flags & AV_PIX_FMT_FLAG_PLANAR) ||
      (descriptor->flags & AV_PIX_FMT_FLAG_RGB) || !sws_isSupportedOutput(format)) {
    format = AV_PIX_FMT_YUV420P;
  }
  // Bilinear is plenty for shrinking and several times cheaper: every cached frame goes through here.
  SwsContext *context = prepare(_toScaled, frame, size, format, SWS_BILINEAR);
  if (!context) {
    return {};
  }
  libav::FramePtr result = libav::makePictureFrame(size.width(), size.height(), format);
  if (!result) {
    return {};
  }
  if (sws_scale(context, frame->data, frame->linesize, 0, frame->height, result->data, result->linesize) <=
      0) {
    return {};
  }
  av_frame_copy_props(result.get(), frame);
  if (format == AV_PIX_FMT_YUV420P && isFullRange(frame)) {
    result->color_range = AVCOL_RANGE_JPEG;
  }
  return result;
}

QSize FrameConverter::fittedSize(const QSize &source, const QSize &bounds) {
  if (source.isEmpty()) {
    return source;
  }
  if (bounds.isEmpty() || (bounds.width() >= source.width() && bounds.height() >= source.height())) {
    return source;
  }
  const double scale = std::min(static_cast<double>(bounds.width()) / source.width(),
                                static_cast<double>(bounds.height()) / source.height());
  const auto even = [](double value) { return std::max(2, static_cast<int>(std::floor(value / 2.0)) * 2); };
  return {even(source.width() * scale), even(source.height() * scale)};
}
