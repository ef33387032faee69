#include "platform/media/PictureBuffers.h"

#include "platform/media/FrameCache.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define ZEMBRIX_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define ZEMBRIX_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define ZEMBRIX_POISON(address, size) ((void)(address), (void)(size))
#define ZEMBRIX_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <sys/mman.h>

namespace libav {
namespace {

constexpr size_t kAlignment = 64;

#if defined(__SANITIZE_ADDRESS__)
// Heap blocks, so that the address checker's red zones around them still catch a write past a picture.
uint8_t *allocatePicture(size_t size) {
  void *memory = nullptr;
  return posix_memalign(&memory, kAlignment, size) == 0 ? static_cast<uint8_t *>(memory) : nullptr;
}
void freePicture(uint8_t *data, size_t) {
  std::free(data);
}
#else
// Pages of their own: a picture given back goes back to the system at once. From the heap, pictures of
// megabytes end up in the allocator's per-thread arenas, between smaller blocks, and their memory stays
// with the process (hundreds of megabytes after a few loads).
uint8_t *allocatePicture(size_t size) {
  void *memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return memory == MAP_FAILED ? nullptr : static_cast<uint8_t *>(memory);
}
void freePicture(uint8_t *data, size_t size) {
  munmap(data, size);
}
#endif
// What libavcodec's own allocator adds to each plane: room for reads past the end by its vector code.
constexpr size_t kPlanePadding = 16 + kAlignment - 1;

class PictureStore {
public:
  static PictureStore &shared() {
    // Never destroyed: frames can be freed by threads still ending when the process exits.
    static auto *store = new PictureStore();
    return *store;
  }

  AVBufferRef *take(size_t size) {
    uint8_t *data = nullptr;
    {
      std::lock_guard lock(_mutex);
      SizeClass &kept = _free[size];
      kept.lastUse = ++_clock;
      if (!kept.buffers.empty()) {
        data = kept.buffers.back();
        kept.buffers.pop_back();
        _retained -= size;
        ZEMBRIX_UNPOISON(data, size);
      }
    }
    if (!data) {
      data = allocatePicture(size);
      if (!data) {
        return nullptr;
      }
    }
    // The size travels in the opaque pointer: the free callback is given nothing else.
    AVBufferRef *buffer = av_buffer_create(data, size, &PictureStore::release,
                                           reinterpret_cast<void *>(static_cast<uintptr_t>(size)), 0);
    if (!buffer) {
      freePicture(data, size);
      return nullptr;
    }
    _outstanding += size;
    return buffer;
  }

  size_t outstanding() const { return _outstanding.load(); }

  size_t limit() const {
    std::lock_guard lock(_mutex);
    return _limit;
  }
  void setLimit(size_t bytes) {
    std::vector<Dropped> dropped;
    {
      std::lock_guard lock(_mutex);
      _limit = bytes;
      while (_retained > _limit && dropLeastRecentLocked(dropped, kNoSize)) {
      }
    }
    freeAll(dropped);
  }
  size_t retained() const {
    std::lock_guard lock(_mutex);
    return _retained;
  }

private:
  static constexpr size_t kNoSize = 0;

  // The buffers kept of one size, and when that size was last asked for.
  struct SizeClass {
    std::vector<uint8_t *> buffers;
    uint64_t lastUse = 0;
  };

  static void release(void *opaque, uint8_t *data) {
    shared().give(data, static_cast<size_t>(reinterpret_cast<uintptr_t>(opaque)));
  }

  struct Dropped {
    uint8_t *data;
    size_t size;
  };
  static void freeAll(const std::vector<Dropped> &buffers) {
    for (const Dropped &buffer : buffers) {
      freePicture(buffer.data, buffer.size);
    }
  }

  void give(uint8_t *data, size_t size) {
    _outstanding -= size;
    std::vector<Dropped> dropped;
    bool kept = false;
    {
      std::lock_guard lock(_mutex);
      // A full store makes room by letting go of sizes asked for less recently (the pictures of a movie
      // no longer shown), so that it does not stay full of them while the one in use comes and goes.
      while (_retained + size > _limit && dropLeastRecentLocked(dropped, size)) {
      }
      if (_retained + size <= _limit) {
        // Kept memory is out of bounds for the address checker: a use after free still shows.
        ZEMBRIX_POISON(data, size);
        _free[size].buffers.push_back(data);
        _retained += size;
        kept = true;
      }
    }
    freeAll(dropped);
    if (!kept) {
      freePicture(data, size);
    }
  }

  // Takes a buffer out of the size class asked for longest ago (other than `except`); false when none.
  bool dropLeastRecentLocked(std::vector<Dropped> &dropped, size_t except) {
    auto oldest = _free.end();
    for (auto it = _free.begin(); it != _free.end(); ++it) {
      if (it->first != except && !it->second.buffers.empty() &&
          (oldest == _free.end() || it->second.lastUse < oldest->second.lastUse)) {
        oldest = it;
      }
    }
    if (oldest == _free.end()) {
      return false;
    }
    uint8_t *data = oldest->second.buffers.back();
    oldest->second.buffers.pop_back();
    ZEMBRIX_UNPOISON(data, oldest->first);
    dropped.push_back({data, oldest->first});
    _retained -= oldest->first;
    return true;
  }

  mutable std::mutex _mutex;
  std::atomic<size_t> _outstanding{0}; // handed out and not given back yet
  std::unordered_map<size_t, SizeClass> _free;
  uint64_t _clock = 0;
  size_t _retained = 0;
  // Follows the frame cache's budget (which sets it again when its limit changes).
  size_t _limit = pictureStoreLimitForCacheLimit(FrameCacheBudget::shared().limitBytes());
};

bool isPlainSoftwareFormat(AVPixelFormat format) {
  const AVPixFmtDescriptor *descriptor = av_pix_fmt_desc_get(format);
  return descriptor && !(descriptor->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM)) &&
         !(descriptor->flags & AV_PIX_FMT_FLAG_PAL);
}

} // namespace

FramePtr makePictureFrame(int width, int height, AVPixelFormat format) {
  if (width <= 0 || height <= 0 || !isPlainSoftwareFormat(format)) {
    return {};
  }
  int linesizes[4] = {};
  if (av_image_fill_linesizes(linesizes, format, FFALIGN(width, static_cast<int>(kAlignment))) < 0) {
    return {};
  }
  for (int &linesize : linesizes) {
    linesize = FFALIGN(linesize, static_cast<int>(kAlignment));
  }
  size_t planeSizes[4] = {};
  ptrdiff_t strides[4] = {linesizes[0], linesizes[1], linesizes[2], linesizes[3]};
  if (av_image_fill_plane_sizes(planeSizes, format, height, strides) < 0) {
    return {};
  }
  size_t total = 0;
  size_t offsets[4] = {};
  for (int plane = 0; plane < 4; ++plane) {
    offsets[plane] = total;
    total += FFALIGN(planeSizes[plane], kAlignment);
  }
  total += kAlignment; // vector writes past the last line
  FramePtr frame = makeFrame();
  if (!frame) {
    return {};
  }
  frame->buf[0] = PictureStore::shared().take(total);
  if (!frame->buf[0]) {
    return {};
  }
  frame->width = width;
  frame->height = height;
  frame->format = format;
  for (int plane = 0; plane < 4; ++plane) {
    if (planeSizes[plane] != 0) {
      frame->data[plane] = frame->buf[0]->data + offsets[plane];
      frame->linesize[plane] = linesizes[plane];
    }
  }
  frame->extended_data = frame->data;
  return frame;
}

int getPictureBuffer(AVCodecContext *context, AVFrame *frame, int flags) {
  const auto format = static_cast<AVPixelFormat>(frame->format);
  if (!(context->codec->capabilities & AV_CODEC_CAP_DR1) || !isPlainSoftwareFormat(format) ||
      frame->width <= 0 || frame->height <= 0) {
    return avcodec_default_get_buffer2(context, frame, flags);
  }
  // As libavcodec's own allocator does: dimensions rounded up as the decoder needs them, and each line
  // a multiple of the alignment the decoder's vector code asks for.
  int width = frame->width;
  int height = frame->height;
  int strideAlign[AV_NUM_DATA_POINTERS] = {};
  avcodec_align_dimensions2(context, &width, &height, strideAlign);
  int linesizes[4] = {};
  for (;;) {
    if (av_image_fill_linesizes(linesizes, format, width) < 0) {
      return avcodec_default_get_buffer2(context, frame, flags);
    }
    bool unaligned = false;
    for (int plane = 0; plane < 4; ++plane) {
      unaligned |= strideAlign[plane] > 0 && linesizes[plane] % strideAlign[plane] != 0;
    }
    if (!unaligned) {
      break;
    }
    width += width & ~(width - 1);
  }
  size_t planeSizes[4] = {};
  ptrdiff_t strides[4] = {linesizes[0], linesizes[1], linesizes[2], linesizes[3]};
  if (av_image_fill_plane_sizes(planeSizes, format, height, strides) < 0) {
    return avcodec_default_get_buffer2(context, frame, flags);
  }
  for (int plane = 0; plane < 4 && planeSizes[plane] != 0; ++plane) {
    AVBufferRef *buffer = PictureStore::shared().take(planeSizes[plane] + kPlanePadding);
    if (!buffer) {
      for (AVBufferRef *&taken : frame->buf) {
        av_buffer_unref(&taken);
      }
      return AVERROR(ENOMEM);
    }
    frame->buf[plane] = buffer;
    frame->data[plane] = buffer->data;
    frame->linesize[plane] = linesizes[plane];
  }
  frame->extended_data = frame->data;
  return 0;
}

size_t pictureStoreLimitForCacheLimit(qint64 cacheLimitBytes) {
  // Enough for a fill of the group of frames behind the playhead (240 frames at 960 x 540) and a
  // decoder's working set at 4K: 384 MB with the default budget.
  return static_cast<size_t>(std::max<qint64>(cacheLimitBytes, 0) / 4);
}

size_t pictureStoreLimitBytes() {
  return PictureStore::shared().limit();
}

void setPictureStoreLimitBytes(size_t bytes) {
  PictureStore::shared().setLimit(bytes);
}

size_t pictureStoreRetainedBytes() {
  return PictureStore::shared().retained();
}

size_t pictureStoreOutstandingBytes() {
  return PictureStore::shared().outstanding();
}

} // namespace libav
