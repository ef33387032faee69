// The marker strip: where markers stand for a duration and a width, which marker a click finds, the
// order they are painted in, and what it tells its delegate.
#include "workspace/JQVideoMarkerView.h"

#include "support/MarkerTestSupport.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Keeps the reported markers in click order, repeats included. The pointers stay owned by the
// video.
class RecordingDelegate : public JQVideoMarkerViewDelegate {
public:
  void videoMarkerView(JQVideoMarkerView *, BRVCDVideoMarker *marker) override { selected.append(marker); }
  QList<BRVCDVideoMarker *> selected;
};

class VideoMarkerViewTest : public ::testing::Test {
protected:
  void SetUp() override {
    video = BRVCDVideo::makeWithoutContext();
    ASSERT_TRUE(video);
  }
  // A strip of that width (and the markers' height) showing the video's markers.
  void show(int width, double durationSeconds) {
    // The strip has no layout call of its own here: width, markers and duration are each set, and
    // the rectangles are read back afterwards through markerRects.
    strip.resize(width, 29);
    strip.setMarkers(video->markersSortedByPosition());
    strip.setMovieDurationInSeconds(durationSeconds);
  }
  BRVCDVideoMarker *marker(qint64 position) { return video->markerAtPosition(position); }
  // A position without a rectangle yields 0 here, because value() returns an empty rectangle. That
  // cannot be mistaken for a real place, as the leftmost one tested is 11.
  double xOf(qint64 position) { return strip.markerRects().value(position).x(); }

  // Declared before the strip so that it is destroyed after it: the strip holds plain pointers to
  // markers this video owns.
  std::unique_ptr<BRVCDVideo> video;
  JQVideoMarkerView strip;
};

// The expected numbers follow from placing the marker's centre at 22 plus its share of the width
// less 44, then going back half of its 21 points. For 544 wide and 5000 of 10000 ms that is 22 +
// 250 - 10.5 = 261.5, cut to 261.
TEST_F(VideoMarkerViewTest, PlacesMarkersAlongTheStripByTime) {
  struct Case {
    int width;
    double duration;
    qint64 ms;
    double x;
  };
  // 22 points stay free at either end; the fraction is dropped.
  for (const Case &c : {Case{544, 10, 0, 11}, Case{544, 10, 5000, 261}, Case{544, 10, 10000, 511},
                        Case{300, 10, 2500, 75}, Case{300, 10, 10000, 267}}) {
    // The cases reuse marker position 1, so the previous one has to go first.
    video->removeAllMarkers();
    marker_test::addMarkers(video.get(), {{1, c.ms}});
    show(c.width, c.duration);
    ASSERT_EQ(strip.markerRects().size(), 1);
    EXPECT_EQ(strip.markerRects().value(1), QRectF(c.x, 0, 21, 29)) << c.width << " wide, " << c.ms << " ms";
  }
}

TEST_F(VideoMarkerViewTest, FollowsWidthAndDurationAndShowsNothingWithoutADuration) {
  marker_test::addMarkers(video.get(), {{1, 5000}, {2, 7500}});
  show(544, 10);
  EXPECT_EQ(xOf(1), 261);
  // Only the width changes here, without setting markers or duration again. The free span shrinks
  // from 500 to 256 points, so half of it moves marker 1 to 22 + 128 - 10.5, cut to 139.
  strip.resize(300, 29);
  EXPECT_EQ(xOf(1), 139);
  EXPECT_EQ(xOf(2), 203);
  // None of these durations can serve as a divisor for placing a marker. The point tested below
  // lies on marker 1 as it stood at 300 wide (139 to 160), so a leftover rectangle would be found.
  for (double bad :
       {0.0, -3.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    strip.setMovieDurationInSeconds(bad);
    EXPECT_TRUE(strip.markerRects().isEmpty()) << bad;
    EXPECT_EQ(strip.markerAtPoint({140, 5}), nullptr);
  }
}

TEST_F(VideoMarkerViewTest, AClickFindsTheFirstMarkerInListOrderWithinItsLeftAndBottomEdges) {
  // Markers 1 and 2 overlap: 2 is at x 261, 1 at x 251.
  marker_test::addMarkers(video.get(), {{1, 4790}, {2, 5000}});
  show(544, 10);
  ASSERT_EQ(xOf(1), 251);
  ASSERT_EQ(xOf(2), 261);
  struct Case {
    QPointF point;
    qint64 found; // 0: none
  };
  // The hit area is half open: the left and bottom edges belong to the marker, the right and top
  // ones do not. Marker 1 spans 251 up to but excluding 272, so 272 already falls to marker 2, and
  // 282 = 261 + 21 falls to none. Where both cover the point, as at 265, the one earlier in the
  // list wins.
  for (const Case &c : {Case{{265, 10}, 1}, Case{{261, 0}, 1}, Case{{272, 10}, 2}, Case{{251, 0}, 1},
                        Case{{250.5, 10}, 0}, Case{{282, 10}, 0}, Case{{281.9, 10}, 2}, Case{{265, 29}, 0},
                        Case{{265, 28.9}, 1}, Case{{265, -0.1}, 0}}) {
    BRVCDVideoMarker *found = strip.markerAtPoint(c.point);
    EXPECT_EQ(found ? found->position() : 0, c.found) << c.point.x() << ", " << c.point.y();
  }
}

TEST_F(VideoMarkerViewTest, ClicksReachTheDelegateOnlyOnAMarker) {
  marker_test::addMarkers(video.get(), {{1, 4790}, {2, 5000}});
  show(544, 10);
  RecordingDelegate delegate;
  strip.setDelegate(&delegate);
  // Widget coordinates run downwards: the marker covers every row of the 29-point strip.
  QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(265, 28));
  // Row 0 is the delicate one: flipping it as 29 - 0 would give 29, which markerAtPoint treats as
  // outside.
  QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(265, 0));
  QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(280, 14));
  QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(100, 14));
  QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(282, 14));
  EXPECT_EQ(delegate.selected, (QList<BRVCDVideoMarker *>{marker(1), marker(1), marker(2)}));
  // The delegate is detached while it still exists. The click that follows must cope with having
  // none, and the recorded count must stay at three.
  strip.setDelegate(nullptr);
  QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(265, 14));
  EXPECT_EQ(delegate.selected.size(), 3);
}

TEST_F(VideoMarkerViewTest, LaterMarkersArePaintedOverEarlierOnes) {
  marker_test::addMarkers(video.get(), {{1, 4790}, {2, 5000}});
  show(544, 10);
  ASSERT_FALSE(strip.markerImage().isNull());
  // Renders the strip with the markers in exactly the given order onto a transparent image, so
  // alpha in the result comes from the painting alone. The cut starts at marker 2's left edge,
  // 261, and is 11 wide because marker 1 ends at 251 + 21 = 272.
  auto paint = [this](const QList<BRVCDVideoMarker *> &markers) {
    strip.setMarkers(markers);
    QImage image(strip.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    strip.render(&image);
    return image.copy(261, 0, 11, 29); // where the two overlap
  };
  const QImage onlyTwo = paint({marker(2)});
  const QImage onlyOne = paint({marker(1)});
  // Where the marker painted last is opaque, it is all that shows.
  auto coveredLike = [](const QImage &painted, const QImage &top, const QImage &other) {
    int opaque = 0;
    int differing = 0;
    for (int y = 0; y < top.height(); ++y) {
      for (int x = 0; x < top.width(); ++x) {
        if (qAlpha(top.pixel(x, y)) != 255) {
          continue;
        }
        ++opaque;
        differing += top.pixel(x, y) != other.pixel(x, y) ? 1 : 0;
        if (painted.pixel(x, y) != top.pixel(x, y)) {
          return false;
        }
      }
    }
    // Keeps the comparison from passing on nothing: enough opaque pixels must have been compared,
    // and the two markers must look different somewhere, or the order could not be told.
    return opaque > 100 && differing > 0;
  };
  EXPECT_TRUE(coveredLike(paint({marker(1), marker(2)}), onlyTwo, onlyOne));
  // Reversing the list reverses the result, so the painting order comes from the list and not from
  // the marker positions.
  EXPECT_TRUE(coveredLike(paint({marker(2), marker(1)}), onlyOne, onlyTwo));
}

TEST_F(VideoMarkerViewTest, ADeletedMarkerDropsOutOfTheStrip) {
  marker_test::addMarkers(video.get(), {{1, 1000}, {2, 2000}});
  show(544, 10);
  BRVCDVideoMarker *first = marker(1);
  // The marker is taken out of the video's set before it is deleted, so the video is not left with
  // a dangling pointer. The strip is told nothing by the test and has to notice by itself.
  video->removeObjectFromSet(first, "markers");
  delete first;
  EXPECT_EQ(strip.markers(), QList<BRVCDVideoMarker *>{marker(2)});
  // The resize makes the strip place its markers again, which would touch the deleted one if it
  // were still held.
  strip.resize(400, 29);
  EXPECT_EQ(strip.markerRects().keys(), QList<qint64>{2});
}

} // namespace
