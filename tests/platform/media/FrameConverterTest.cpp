#include "platform/media/FrameConverter.h"

#include <gtest/gtest.h>

namespace {

// A planar 4:2:0 frame whose samples all differ from their neighbours, so that a wrong stride, plane size
// or block offset shows in the result.
libav::FramePtr patternFrame(int width, int height, AVPixelFormat format) {
  libav::FramePtr frame = libav::makeFrame();
  frame->width = width;
  frame->height = height;
  frame->format = format;
  EXPECT_GE(av_frame_get_buffer(frame.get(), 0), 0);
  for (int plane = 0; plane < 3; ++plane) {
    const int w = plane == 0 ? width : width / 2;
    const int h = plane == 0 ? height : height / 2;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        frame->data[plane][y * frame->linesize[plane] + x] =
            static_cast<uint8_t>((x * 37 + y * 101 + plane * 59 + (x * y) % 7) % 256);
      }
    }
  }
  return frame;
}

int blockAverage(const AVFrame *frame, int plane, int x, int y, int factor) {
  int sum = 0;
  for (int dy = 0; dy < factor; ++dy) {
    for (int dx = 0; dx < factor; ++dx) {
      sum += frame->data[plane][(y * factor + dy) * frame->linesize[plane] + x * factor + dx];
    }
  }
  return (sum + factor * factor / 2) / (factor * factor);
}

TEST(FrameConverterTest, ShrinksByWholeFactorsToTheBlockAverageOfEveryPlane) {
  const struct {
    QSize source;
    QSize target;
    int factor;
    AVPixelFormat format;
  } cases[] = {
      {{160, 96}, {80, 48}, 2, AV_PIX_FMT_YUV420P},
      {{320, 192}, {80, 48}, 4, AV_PIX_FMT_YUV420P},
      {{64, 40}, {32, 20}, 2, AV_PIX_FMT_YUVJ420P},
      // Lines that are no whole number of 16-sample blocks: the vector loops leave a tail.
      {{392, 200}, {196, 100}, 2, AV_PIX_FMT_YUV420P},
      {{808, 72}, {202, 18}, 4, AV_PIX_FMT_YUV420P},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.source.width() << "x" << c.source.height() << " by " << c.factor);
    const libav::FramePtr source = patternFrame(c.source.width(), c.source.height(), c.format);
    source->pts = 1234;
    FrameConverter converter;
    const libav::FramePtr result = converter.scaled(source.get(), c.target);
    ASSERT_TRUE(result);
    EXPECT_EQ(QSize(result->width, result->height), c.target);
    EXPECT_EQ(result->format, c.format);
    EXPECT_EQ(result->pts, 1234);
    for (int plane = 0; plane < 3; ++plane) {
      const int w = plane == 0 ? c.target.width() : c.target.width() / 2;
      const int h = plane == 0 ? c.target.height() : c.target.height() / 2;
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          ASSERT_EQ(result->data[plane][y * result->linesize[plane] + x],
                    blockAverage(source.get(), plane, x, y, c.factor))
              << "plane " << plane << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST(FrameConverterTest, OtherRatiosAndFormatsGoThroughTheScaler) {
  const struct {
    QSize source;
    QSize target;
    AVPixelFormat format;
    AVPixelFormat expected;
  } cases[] = {
      {{160, 96}, {100, 60}, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P}, // not a whole factor
      {{160, 96}, {80, 48}, AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV422P},  // 2:1 but not 4:2:0
      {{160, 96}, {80, 48}, AV_PIX_FMT_YUYV422, AV_PIX_FMT_YUV420P},  // packed: made planar
  };
  for (const auto &c : cases) {
    libav::FramePtr source = libav::makeFrame();
    source->width = c.source.width();
    source->height = c.source.height();
    source->format = c.format;
    ASSERT_GE(av_frame_get_buffer(source.get(), 0), 0);
    for (int plane = 0; plane < 4 && source->buf[plane]; ++plane) {
      memset(source->buf[plane]->data, 128, source->buf[plane]->size);
    }
    FrameConverter converter;
    const libav::FramePtr result = converter.scaled(source.get(), c.target);
    ASSERT_TRUE(result) << c.format;
    EXPECT_EQ(QSize(result->width, result->height), c.target);
    EXPECT_EQ(result->format, c.expected);
    // A flat grey frame stays flat grey whichever way it is shrunk.
    EXPECT_NEAR(result->data[0][result->linesize[0] * (c.target.height() / 2) + c.target.width() / 2], 128,
                1);
  }
}

TEST(FrameConverterTest, ConvertsEveryPixelOfImagesWhoseWidthIsNoMultipleOfEight) {
  // The scaler converts same-size lines in blocks of 8 pixels; a pane's fitted size is any even width.
  // The pattern depends only on a sample's position, so a wider frame starts with the same pixels.
  for (const int width : {958, 718, 258, 106, 960}) {
    for (const AVPixelFormat format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P}) {
      SCOPED_TRACE(testing::Message() << "width " << width << " format " << format);
      const int height = 34;
      const libav::FramePtr frame = patternFrame(width, height, format);
      const libav::FramePtr wider = patternFrame(width + 16, height, format);
      FrameConverter converter;
      const QImage image = converter.toImage(frame.get());
      const QImage reference = converter.toImage(wider.get());
      ASSERT_EQ(image.size(), QSize(width, height));
      ASSERT_EQ(reference.size(), QSize(width + 16, height));
      for (int y = 0; y < height; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        const auto *expected = reinterpret_cast<const QRgb *>(reference.constScanLine(y));
        for (int x = 0; x < width; ++x) {
          ASSERT_EQ(line[x], expected[x]) << "at " << x << "," << y;
        }
      }
      // It detaches like any other image when painted on.
      QImage copy = image;
      copy.setPixel(width - 1, height - 1, 0xff123456);
      EXPECT_EQ(copy.pixel(width - 1, height - 1), 0xff123456U);
      EXPECT_EQ(image.pixel(width - 1, height - 1), reference.pixel(width - 1, height - 1));
    }
  }
}

} // namespace
