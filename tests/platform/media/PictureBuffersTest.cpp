// Picture memory used again: the layout of pooled frames, reuse and the store's bound, and decoding into
// pooled pictures giving the same pictures as libavcodec's own allocator.

#include "platform/media/PictureBuffers.h"
#include "platform/media/FrameConverter.h"
#include "platform/media/VideoDecoder.h"

#include "support/MediaTestClips.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

extern "C" {
#include <libavutil/pixdesc.h>
}

using namespace MediaTestClips;

namespace {

// Restores the store's bound after a test changed it.
class PictureBuffersTest : public ::testing::Test {
protected:
  // The store is shared by the whole process, so a bound left behind by one test would change how
  // the next one behaves.
  void TearDown() override { libav::setPictureStoreLimitBytes(limit); }
  // Read when the fixture is built, which GoogleTest does anew for each test before its body runs.
  size_t limit = libav::pictureStoreLimitBytes();
};

// Walks through the planes of each frame in memory order and checks that they follow one another
// inside a single buffer with room to spare at the end.
TEST_F(PictureBuffersTest, PlanesArePaddedAndLieInsideTheirBuffer) {
  // The rows mix even and odd sizes with three-plane, two-plane and packed layouts and samples of
  // more than 8 bits.
  const struct {
    int width;
    int height;
    AVPixelFormat format;
  } cases[] = {
      {960, 540, AV_PIX_FMT_YUV420P}, {961, 541, AV_PIX_FMT_YUV420P}, {7, 3, AV_PIX_FMT_YUVJ420P},
      {640, 360, AV_PIX_FMT_NV12},    {333, 17, AV_PIX_FMT_RGB32},    {100, 50, AV_PIX_FMT_YUV422P10LE},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(av_get_pix_fmt_name(c.format)) + " " + std::to_string(c.width) + "x" +
                 std::to_string(c.height));
    libav::FramePtr frame = libav::makePictureFrame(c.width, c.height, c.format);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, c.width);
    EXPECT_EQ(frame->height, c.height);
    EXPECT_EQ(frame->format, c.format);
    const AVPixFmtDescriptor *descriptor = av_pix_fmt_desc_get(c.format);
    const uint8_t *begin = frame->buf[0]->data;
    const uint8_t *end = begin + frame->buf[0]->size;
    // Starts at the buffer's beginning, so the first plane is also checked not to lie before it.
    const uint8_t *previousEnd = begin;
    for (int plane = 0; plane < av_pix_fmt_count_planes(c.format); ++plane) {
      ASSERT_NE(frame->data[plane], nullptr);
      // A line's length in memory is a multiple of 64 bytes: a line of 961 one-byte samples needs
      // at least 1024.
      EXPECT_EQ(frame->linesize[plane] % 64, 0);
      // Colour planes can have fewer rows, and the shift rounds up: 541 rows of brightness go with
      // 271 rows of colour in 4:2:0. In 4:2:2 and in RGB formats every plane has the full height.
      const int rows = plane == 0 || (descriptor->flags & AV_PIX_FMT_FLAG_RGB)
                           ? c.height
                           : AV_CEIL_RSHIFT(c.height, descriptor->log2_chroma_h);
      EXPECT_GE(frame->data[plane], previousEnd) << "plane " << plane << " overlaps the one before";
      previousEnd = frame->data[plane] + static_cast<ptrdiff_t>(frame->linesize[plane]) * rows;
      EXPECT_LE(previousEnd, end) << "plane " << plane << " runs past its buffer";
      // Every byte of every line, including the padding, can be written.
      std::memset(frame->data[plane], plane + 1, static_cast<size_t>(frame->linesize[plane]) * rows);
    }
    // Vector code writes whole blocks and may go past the last sample, so at least 64 bytes must
    // remain after the last plane.
    EXPECT_GE(end - previousEnd, 64) << "no room for a vector write past the last line";
  }
}

// Follows the number of retained bytes while pictures of one size are freed, taken again and
// finally dropped.
TEST_F(PictureBuffersTest, FreedPicturesAreHandedOutAgainWithinTheBound) {
  // The frame is a temporary, so it is already freed when its size is returned.
  const auto size = [] { return libav::makePictureFrame(320, 240, AV_PIX_FMT_YUV420P)->buf[0]->size; };
  const size_t bytes = size();
  // Measuring the size may have left that picture in the store. A bound of zero empties it, so the
  // counts below start from nothing.
  libav::setPictureStoreLimitBytes(0);
  EXPECT_EQ(libav::pictureStoreRetainedBytes(), 0u);

  // Room for two: a third freed picture goes back to the system.
  libav::setPictureStoreLimitBytes(2 * bytes);
  {
    // All three are alive at once and so need separate buffers. They are freed together at the end
    // of the scope, when only two fit.
    libav::FramePtr a = libav::makePictureFrame(320, 240, AV_PIX_FMT_YUV420P);
    libav::FramePtr b = libav::makePictureFrame(320, 240, AV_PIX_FMT_YUV420P);
    libav::FramePtr c = libav::makePictureFrame(320, 240, AV_PIX_FMT_YUV420P);
  }
  EXPECT_EQ(libav::pictureStoreRetainedBytes(), 2 * bytes);

  libav::FramePtr first = libav::makePictureFrame(320, 240, AV_PIX_FMT_YUV420P);
  const uint8_t *memory = first->buf[0]->data;
  // One of the two stored buffers is now in use, and a buffer in use does not count as retained.
  EXPECT_EQ(libav::pictureStoreRetainedBytes(), bytes);
  first.reset();
  libav::FramePtr again = libav::makePictureFrame(320, 240, AV_PIX_FMT_YUV420P);
  // Two fitting buffers are in the store at this point, and the one freed last is expected back.
  // The old address is only compared, not read through.
  EXPECT_EQ(again->buf[0]->data, memory);

  // A picture of another size does not take one of these.
  libav::FramePtr other = libav::makePictureFrame(160, 120, AV_PIX_FMT_YUV420P);
  // Still one picture retained: the smaller frame got memory of its own, although a larger buffer
  // was free.
  EXPECT_EQ(libav::pictureStoreRetainedBytes(), bytes);

  // Lowering the bound lets go of what is over it.
  libav::setPictureStoreLimitBytes(0);
  EXPECT_EQ(libav::pictureStoreRetainedBytes(), 0u);
}

// Guards against a store that stays filled with sizes nobody asks for any more, which would leave
// the movie being shown without any reuse.
TEST_F(PictureBuffersTest, AStoreFullOfAnotherMoviesPicturesMakesRoomForTheOneInUse) {
  const auto make = [](int width) { return libav::makePictureFrame(width, 240, AV_PIX_FMT_YUV420P); };
  const size_t large = make(640)->buf[0]->size;
  // Empties the store of the frame used for measuring before room for exactly two large pictures
  // is set.
  libav::setPictureStoreLimitBytes(0);
  libav::setPictureStoreLimitBytes(2 * large);
  {
    libav::FramePtr a = make(640);
    libav::FramePtr b = make(640);
  }
  ASSERT_EQ(libav::pictureStoreRetainedBytes(), 2 * large); // full of the earlier movie's pictures

  // The movie now shown uses smaller pictures: they are kept, in place of the earlier ones.
  libav::FramePtr small = make(320);
  const uint8_t *memory = small->buf[0]->data;
  const size_t smallBytes = small->buf[0]->size;
  small.reset();
  // Adding the small picture to two large ones would pass the bound, so one large buffer goes and
  // the other stays.
  EXPECT_EQ(libav::pictureStoreRetainedBytes(), large + smallBytes);
  // The same address shows that the small buffer was really kept and handed out, and not just
  // counted.
  EXPECT_EQ(make(320)->buf[0]->data, memory);
}

// Decodes each file twice over, once through decodeAllFrames for reference and once through
// VideoDecoder, and compares the pictures one by one.
TEST_F(PictureBuffersTest, DecodedPicturesMatchTheDefaultAllocatorsForOddSizesAndFormats) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QStringList source{"-f", "lavfi", "-i", "testsrc2=size=97x61:rate=30", "-t", "0.5"};
  // The formats differ in colour sampling, bit depth and codec, and with them in the sizes of the
  // planes that a decoder asks for.
  const struct {
    const char *name;
    QStringList codec;
  } cases[] = {
      {"odd.mp4", {"-c:v", "libx264", "-preset", "ultrafast", "-bf", "2", "-pix_fmt", "yuv420p"}},
      {"422.mkv", {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv422p"}},
      {"10bit.mkv", {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p10le"}},
      {"mpeg4.avi", {"-c:v", "mpeg4", "-q:v", "3", "-vf", "scale=96:64"}},
      {"mjpeg.avi", {"-c:v", "mjpeg", "-pix_fmt", "yuvj422p"}},
  };
  // Several rounds, so that later decodes use pictures freed by earlier ones.
  for (int round = 0; round < 2; ++round) {
    for (const auto &c : cases) {
      SCOPED_TRACE(c.name);
      // The files are made in the first round and only opened again in the second.
      const QString path = round == 0 ? makeFfmpegFile(dir.path(), c.name, source + c.codec)
                                      : dir.filePath(QString::fromLatin1(c.name));
      ASSERT_FALSE(path.isEmpty());
      const QList<ReferenceFrame> reference = decodeAllFrames(path);
      ASSERT_FALSE(reference.isEmpty());
      VideoDecoder decoder;
      Error error;
      ASSERT_TRUE(decoder.open(path, &error)) << error.description().toStdString();
      FrameConverter converter;
      int index = 0;
      bool atEnd = false;
      for (DecodedFrame frame = decoder.next(&error, &atEnd); frame; frame = decoder.next(&error, &atEnd)) {
        // Fatal, because the next line would otherwise read past the end of the reference list if
        // the decoder gave too many pictures.
        ASSERT_LT(index, reference.size());
        EXPECT_EQ(converter.toImage(frame.frame.get()), reference[index].image) << "frame " << index;
        ++index;
      }
      // The loop ends on an empty frame, which an error could cause as well. This flag tells the
      // proper end of the movie from a decoder that gave up.
      EXPECT_TRUE(atEnd);
      // Catches pictures missing at the end, which the comparison inside the loop cannot see.
      EXPECT_EQ(index, reference.size());
    }
  }
}

} // namespace
