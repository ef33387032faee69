// The scrubbing movie preview: the pointer's percentage, the exact seek target, the first frame at
// 2 % told once, and seeks that do nothing without a movie.
#include "library/ImportMovieView.h"
#include "platform/layers/PlayerLayer.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerItem.h"
#include "support/ImportFixture.h"

#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

using namespace import_test;

namespace {

// Tests the preview from its arithmetic up to a real movie. The static functions turn a pointer
// position into a percentage and a percentage into a media time, and the last test follows the
// same path through a shown view that loads and seeks a generated clip. Loading and seeking finish
// later, so that test waits for the delegate, the item's time or the completion call. This
// delegate counts its calls, so a second report of the first frame would show as 2.
struct CountingDelegate : ImportMovieViewDelegate {
  int told = 0;
  AssetPtr asset;
  void importMovieViewWithDidDisplayMovie(const AssetPtr &shown) override {
    ++told;
    asset = shown;
  }
};

TEST(ImportMovieView, ThePointerPicksFromJustAfterTheStartToTheEnd) {
  // The pixel is counted from one: (0 + 1) / 200 gives 0.5 percent and (199 + 1) / 200 gives 100,
  // so the last pixel reaches the end.
  EXPECT_DOUBLE_EQ(ImportMovieView::percentageForPointerX(0, 200), 0.5);
  EXPECT_DOUBLE_EQ(ImportMovieView::percentageForPointerX(199, 200), 100.0);
  EXPECT_DOUBLE_EQ(ImportMovieView::percentageForPointerX(99, 200), 50.0);
}

TEST(ImportMovieView, SeekTargetsAreExactClampedAndFinite) {
  // 600 units at 600 per second make one second, so one percent is 6 units and 2 percent is 12.
  const MediaTime duration = MediaTime::make(600, 600);
  struct Case {
    double percent;
    int64_t value;
  };
  // Values outside 0 to 100 are clamped to the ends, and fractions are cut off: 33.3 percent of
  // 600 is 199.8 and gives 199.
  for (const Case &c :
       {Case{2.0, 12}, Case{0.0, 0}, Case{-5.0, 0}, Case{100.0, 600}, Case{250.0, 600}, Case{33.3, 199}}) {
    const std::optional<MediaTime> target = ImportMovieView::seekTargetForPercentage(c.percent, duration);
    ASSERT_TRUE(target) << c.percent;
    EXPECT_EQ(target->value, c.value) << c.percent;
    EXPECT_EQ(target->timescale, 600);
  }
  // Infinity is refused and not clamped to the end as 250 is, so callers have to handle an empty
  // result.
  for (double bad :
       {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    EXPECT_FALSE(ImportMovieView::seekTargetForPercentage(bad, duration)) << bad;
  }
  // A product beyond the 64-bit range, and a duration that is not a number, are ignored.
  EXPECT_FALSE(
      ImportMovieView::seekTargetForPercentage(100, MediaTime::make(std::numeric_limits<int64_t>::max(), 1)));
  EXPECT_FALSE(ImportMovieView::seekTargetForPercentage(50, MediaTime::indefinite()));
}

TEST(ImportMovieView, WithoutAMovieSeeksDoNothing) {
  ImportMovieView view;
  bool called = false;
  view.setMovieTimeTo(50, [&](bool) { called = true; });
  QTest::mouseMove(&view, QPoint(10, 10));
  // Lets queued events run, so a seek put off until later would also be noticed.
  QCoreApplication::processEvents();
  EXPECT_FALSE(called);
  EXPECT_EQ(view.movieLayer(), nullptr);
}

TEST(ImportMovieView, TheFirstFrameStandsAtTwoPercentAndIsToldOnce) {
  QTemporaryDir dir;
  // Two seconds make the expected times easy to derive: 2 percent is 0.04 s and 50 percent is 1.0
  // s.
  const QString movie = makeMovie(dir.filePath("clip.mov"), 2.0);
  ImportMovieView view;
  // The pointer's percentage depends on the width; at 200 pixels, x = 199 stands for the very end.
  view.resize(200, 120);
  view.show();
  CountingDelegate delegate;
  // Set before the movie, so the report of the first frame cannot be missed.
  view.setDelegate(&delegate);
  const AssetPtr asset = Asset::assetWithURL(QUrl::fromLocalFile(movie));
  view.setupMovieWithMovieAsset(asset);
  ASSERT_TRUE(QTest::qWaitFor([&] { return delegate.told == 1; }, 20000));
  EXPECT_EQ(delegate.asset, asset);
  EXPECT_EQ(view.player()->volume(), 0.0F);
  EXPECT_EQ(view.player()->rate(), 0.0F);
  EXPECT_EQ(view.movieLayer()->videoGravity(), VideoGravity::ResizeAspectFill);
  const PlayerItemPtr item = view.player()->currentItem();
  // The report and the item's new time are waited for separately, so the test does not rely on
  // which comes first.
  ASSERT_TRUE(QTest::qWaitFor([&] { return item->currentTime().seconds() > 0.0; }, 20000));
  EXPECT_NEAR(item->currentTime().seconds(), 0.04, 0.001);

  // An exact seek reports its end; hovering follows the pointer; the delegate is not told again.
  bool finished = false;
  view.setMovieTimeTo(50, [&](bool done) { finished = done; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 20000));
  EXPECT_NEAR(item->currentTime().seconds(), 1.0, 0.001);
  // A quick run of moves asks for many seeks in a row; what counts is that the last position is
  // reached in the end.
  for (int x = 0; x < 200; x += 7) {
    QTest::mouseMove(&view, QPoint(x, 60));
  }
  QTest::mouseMove(&view, QPoint(199, 60));
  // The last move asks for 100 percent of two seconds, and the wait accepts anything from 1.99 s
  // on.
  ASSERT_TRUE(QTest::qWaitFor([&] { return item->currentTime().seconds() >= 1.99; }, 20000));
  EXPECT_EQ(delegate.told, 1);

  view.removeMovie();
  EXPECT_EQ(view.movieLayer(), nullptr);
  EXPECT_EQ(view.layer(), nullptr);
}

} // namespace
