#pragma once

// Picture memory that is used again (not part of the media layer's interface). Every decoded frame and
// every frame shrunk for the cache needs megabytes of memory; taking fresh memory from the system each
// time costs a page fault per 4 KiB on first touch, and on a virtual machine those are slow: a fill of
// 240 cached frames touched about 190 MB anew. Freed picture buffers are kept here, by size, up to a
// bound, and handed out again.

#include "platform/media/LibavSupport.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <cstddef>

namespace libav {

// A frame of `width` x `height` pixels of `format` with its planes in one buffer from the store; lines
// are padded to 64 bytes (the scaler writes whole vectors). Null when out of memory.
FramePtr makePictureFrame(int width, int height, AVPixelFormat format);

// For `AVCodecContext::get_buffer2`: the decoder's pictures from the store (the default allocator for
// formats and decoders it does not handle).
int getPictureBuffer(AVCodecContext *context, AVFrame *frame, int flags);

// The store's bound for a frame cache budget of `cacheLimitBytes`: a quarter of it.
size_t pictureStoreLimitForCacheLimit(qint64 cacheLimitBytes);

// The store's bound and what it holds now (bytes of freed buffers kept for reuse).
size_t pictureStoreLimitBytes();
void setPictureStoreLimitBytes(size_t bytes);
size_t pictureStoreRetainedBytes();
// Bytes of the store's buffers in use now: held by decoded frames (decoders, caches, pictures on their way).
size_t pictureStoreOutstandingBytes();

} // namespace libav
