// The workspace's menus in the real main window with the application delegate behind it: clone and
// swap of the panes, which items are enabled, the marker titles, the switches, the playback titles,
// the two-pane area and its picture.
#include "workspace/MovieAreaViewController.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/media/VideoOutput.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/Application.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MenuItem.h"
#include "shell/AppDelegate.h"
#include "shell/MainMenu.h"
#include "shell/media/AVPlayerZembrix.h"
#include "shell/media/BRVMillisecondsForTime.h"
#include "shell/window/MainWindowController.h"
#include "support/MarkerTestSupport.h"
#include "support/WorkspaceTestClips.h"
#include "workspace/BRVShapeLayerShapes.h"
#include "workspace/BRVSliderCell.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeView>

#include <gtest/gtest.h>

#include <climits>

namespace {

using WorkspaceTestClips::waitUntil;

// These values are handed to setActivePlayer and compared with activePlayer and preLockPlayer. The
// left pane is the one the commands call Video B and the right pane is Video A, so cloneBtoA
// copies from left to right.
constexpr qint32 kBoth = 0;
constexpr qint32 kLeft = 1;
constexpr qint32 kRight = 2;

// A movie of one colour, written by FFmpeg's own encoder (B-frames on).
QString solidMovie(const QTemporaryDir &dir, const QString &name, const QString &colour) {
  const QString path = dir.filePath(name);
  QProcess ffmpeg;
  // Two seconds at 25 frames per second give 50 frames of 40 ms each, and the marker and playhead
  // checks rely on that frame length. The ffmpeg program has to be on the PATH.
  ffmpeg.start("ffmpeg", {"-y", "-loglevel", "error", "-f", "lavfi", "-i",
                          "color=c=" + colour + ":size=320x180:rate=25", "-t", "2", "-c:v", "libx264", "-bf",
                          "2", "-pix_fmt", "yuv420p", path});
  // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
  // function that returns a QString. A failed encoding therefore still returns the path, and the
  // tests that load it fail later.
  EXPECT_TRUE(ffmpeg.waitForFinished(60000));
  EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
  return path;
}

// GoogleTest builds a new fixture object for each test, so each one gets its own application,
// delegate, window and pair of videos. Only the temporary folder and the two one-colour movies are
// shared by the suite.
class WorkspaceMenus : public ::testing::Test {
protected:
  // Runs once, before the first SetUp makes a main window, so the registration is already in place
  // by then. The red and blue movies are shared, so a test that renames or deletes a file works on
  // a copy of its own.
  static void SetUpTestSuite() {
    MovieAreaViewController::registerWithMainWindow();
    dir = new QTemporaryDir;
    red = new QString(solidMovie(*dir, "red.mp4", "red"));
    blue = new QString(solidMovie(*dir, "blue.mp4", "blue"));
  }
  static void TearDownTestSuite() {
    // Deleting the QTemporaryDir also removes the folder with the movies in it.
    delete red;
    delete blue;
    delete dir;
  }

  void SetUp() override {
    // Both switches start from their unset value, whatever an earlier run stored. Tests that
    // toggle them count on the first toggle turning them on.
    for (const QString &key : {ShowTimecodesOnVideosUserDefault, ShowVideosInBlackAndWhite}) {
      UserDefaults::standardUserDefaults()->removeObjectForKey(key);
    }
    AppDelegate::Hooks hooks;
    // With an empty hook a request to exit does not end the test process.
    hooks.exitProcess = [](int) {};
    hooks.makeMainWindowController = [] { return new MainWindowController(QStringLiteral("MainWindow")); };
    delegate = std::make_unique<AppDelegate>(hooks);
    Error error;
    menu = MainMenu::load(&application, &error);
    ASSERT_TRUE(menu) << error.localizedDescription().toStdString();
    // The menu is loaded and its outlets are connected before awakeFromNib runs, and only after
    // that are the window controller and the movie area fetched. A failed ASSERT in SetUp keeps
    // the test body from running with null pointers.
    delegate->connectMenuOutlets(menu);
    application.setMainMenu(menu);
    application.setDelegate(delegate.get());
    delegate->awakeFromNib();
    windowController = qobject_cast<MainWindowController *>(delegate->mainWindowController());
    ASSERT_TRUE(windowController);
    area = qobject_cast<MovieAreaViewController *>(windowController->movieAreaViewController());
    ASSERT_TRUE(area);
    window()->resize(1400, 800);
    window()->show();
    // Showing the window does not lay out the panes at once. The tests draw with the mouse at
    // coordinates up to 200 points, so the right pane has to reach a real width first.
    ASSERT_TRUE(waitUntil([this] { return area->moviePlayerRightView()->width() > 300; }));
    // The fixture owns the videos and the panes are given plain pointers to them, so they have to
    // outlive whatever the panes do with them.
    leftVideo = BRVCDVideo::makeWithoutContext();
    rightVideo = BRVCDVideo::makeWithoutContext();
  }
  void TearDown() override {
    // The application lets go of the delegate before the delegate is destroyed. The reset is done
    // here by hand because members are destroyed in reverse order of declaration, which would end
    // the two videos while the delegate still existed.
    application.setDelegate(nullptr);
    delegate.reset();
    for (const QString &key : {ShowTimecodesOnVideosUserDefault, ShowVideosInBlackAndWhite}) {
      UserDefaults::standardUserDefaults()->removeObjectForKey(key);
    }
  }

  AppWindow *window() { return windowController->window(); }
  BRVMoviePlayerViewController *pane(bool left) {
    return left ? area->moviePlayerLeft() : area->moviePlayerRight();
  }
  BRVMovieView *movieView(bool left) { return pane(left)->movieView(); }
  // The vector is a snapshot that shares ownership of the layers, in the order they were drawn. It
  // does not follow later changes, so tests call this again after a clone or swap.
  std::vector<LayerPtr> drawings(bool left) { return movieView(left)->drawingCanvasLayer()->sublayers(); }
  QStringList names(bool left) {
    QStringList out;
    for (const LayerPtr &layer : drawings(left)) {
      out << layer->name();
    }
    return out;
  }
  MenuItem *item(const char *name) { return menu->findItem(QString::fromLatin1(name)); }
  // Validating an item also refreshes its title, as with the marker items. Some tests call this
  // only for that effect and ignore the result.
  bool enabled(const char *name) { return area->validateUserInterfaceItem(item(name)); }

  // Loads through the workspace and waits until the movie shows and is laid out.
  void load(bool left, const QString &path, BRVCDVideo *video = nullptr) {
    // Without an explicit video each pane gets the fixture's video of its own side, so videoMO can
    // later tell where a loaded video has gone.
    BRVCDVideo *v = video ? video : (left ? leftVideo.get() : rightVideo.get());
    const QUrl url = QUrl::fromLocalFile(path);
    // A return value of 0 means the load was accepted. An ASSERT inside a helper leaves only the
    // helper, so the calling test goes on after a failure here.
    ASSERT_EQ(left ? area->loadIntoLeftPlayerMovie(v, url, 0, true)
                   : area->loadIntoRightPlayerMovie(v, url, 0, true),
              0);
    waitUntilShown(left);
  }
  void waitUntilShown(bool left) {
    BRVMovieView *view = movieView(left);
    // The movie arrives asynchronously. The player must be set on the view and on its player
    // layer, and the canvas must have a width, because drawings and scroll offsets are placed on
    // that canvas.
    ASSERT_TRUE(waitUntil([view] {
      return view->playerLayer()->player() != nullptr && view->player() &&
             view->drawingCanvasLayer()->bounds().width() > 0;
    }));
    view->layoutAndDisplayIfNeeded();
  }
  void waitForTransfer() {
    // This waits only for the hand-over between the panes. The new movies may still be opening
    // afterwards, which is why many tests call waitUntilShown as well.
    ASSERT_TRUE(waitUntil([this] { return !area->paneTransferInProgress(); }));
  }
  // A line (or, from a point to itself, a dot) drawn with the mouse, in the view's y-up points.
  void draw(bool left, QPointF from, QPointF to) {
    BRVMovieView *view = movieView(left);
    // Tool, colour and thickness are set before the press that starts the shape. A line from (60,
    // 60) to (200, 140) is dragged through its midpoint (130, 100), while equal points skip the
    // dragging, and a press and release on the same spot makes a dot.
    view->setActiveTool(1);
    view->setDrawingLineColor(QColor(0, 255, 0));
    view->setDrawingLineThickness(8);
    view->mouseDownAt(from, {});
    if (from != to) {
      view->mouseDraggedAt((from + to) / 2, {});
      view->mouseDraggedAt(to, {});
    }
    view->mouseUpAt(to, {});
  }

  // Static because SetUpTestSuite runs without a fixture object. They are pointers so that they
  // can be created and deleted at the suite's own start and end.
  static QTemporaryDir *dir;
  static QString *red;
  static QString *blue;
  // Declared first and therefore destroyed last, after the delegate and the videos.
  Application application;
  std::unique_ptr<AppDelegate> delegate;
  Menu *menu = nullptr;
  MainWindowController *windowController = nullptr;
  MovieAreaViewController *area = nullptr;
  std::unique_ptr<BRVCDVideo> leftVideo;
  std::unique_ptr<BRVCDVideo> rightVideo;
};

QTemporaryDir *WorkspaceMenus::dir = nullptr;
QString *WorkspaceMenus::red = nullptr;
QString *WorkspaceMenus::blue = nullptr;

TEST_F(WorkspaceMenus, CloneCarriesPlayheadZoomScrollAndCopiesTheDrawingsUnderNewNames) {
  load(true, *red);
  load(false, *blue);
  draw(false, {50, 50}, {120, 90}); // the target's own drawing: it goes, with its name
  // Taken before the clone, since the names can no longer be read from the pane once its drawing
  // has been replaced.
  const QStringList oldTargetNames = names(false);
  draw(true, {60, 60}, {200, 140});
  draw(true, {150, 100}, {150, 100}); // a dot
  ASSERT_EQ(drawings(true).size(), 2U);
  const auto dot = std::dynamic_pointer_cast<BRVShapeLayer>(drawings(true)[1]);
  ASSERT_GT(dot->dotRadius(), 0);

  BRVMovieView *source = movieView(true);
  // The zoom is set and laid out before the scroll offset, and the assertion below confirms that
  // the offset was really taken. Otherwise the clone could pass by copying an offset of zero.
  pane(true)->setZoomLevelIndex(3, false);
  source->scrollLayer()->setNeedsDisplay();
  source->layoutAndDisplayIfNeeded();
  pane(true)->setScrollOffset(QPointF(40, 30), false);
  ASSERT_EQ(source->scrollLayer()->visibleRect().topLeft(), QPointF(40, 30));
  source->setPlayheadTo(0.5);
  // The playhead is given as a fraction of the movie. A tolerance of 0.03 on a two-second clip is
  // 60 ms, or one and a half frames.
  ASSERT_TRUE(waitUntil([source] { return std::abs(Zembrix::progress(*source->player()) - 0.5) < 0.03; }));
  const double progress = Zembrix::progress(*source->player());

  // The command is sent by its action name with the menu item as sender, so the lookup from name
  // to method is tested along with the clone itself.
  area->performAction(QStringLiteral("cloneBtoA:"),
                      QVariant::fromValue(static_cast<QObject *>(item("cloneBtoAMenuItem"))));
  waitForTransfer();
  BRVMovieView *target = movieView(false);
  EXPECT_EQ(target->movieURL(), source->movieURL());
  EXPECT_EQ(pane(false)->videoMO(), leftVideo.get());
  // Player, zoom, scroll offset and playhead need not arrive together, so the wait lays the view
  // out on each pass until all of them match the source. The playhead is compared with the
  // position the source really reached, not with 0.5.
  ASSERT_TRUE(waitUntil([&] {
    target->layoutAndDisplayIfNeeded();
    return target->player() && target->zoomLevelIndex() == 3 &&
           target->scrollLayer()->visibleRect().topLeft() == QPointF(40, 30) &&
           std::abs(Zembrix::progress(*target->player()) - progress) < 0.03;
  }));

  // One copy of each drawing under a new name; the target's old names left the stack.
  ASSERT_EQ(drawings(false).size(), 2U);
  const QStringList copies = names(false);
  const QStringList stack = windowController->drawingLayerStack();
  for (const QString &name : copies) {
    EXPECT_FALSE(names(true).contains(name));
    EXPECT_TRUE(stack.contains(name));
  }
  for (const QString &name : oldTargetNames) {
    EXPECT_FALSE(stack.contains(name));
  }
  // Three lines and dots were drawn in all. The target's one left the stack and two copies joined
  // it, so 3 - 1 + 2 = 4.
  EXPECT_EQ(stack.size(), 4);
  const auto line = std::dynamic_pointer_cast<BRVShapeLayerLine>(drawings(false)[0]);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->startPoint(), std::dynamic_pointer_cast<BRVShapeLayer>(drawings(true)[0])->startPoint());
  const auto dotCopy = std::dynamic_pointer_cast<BRVShapeLayer>(drawings(false)[1]);
  EXPECT_EQ(dotCopy->dotRadius(), dot->dotRadius());
  // The copied dot is filled with the source's stroke colour, so fill and stroke are both expected
  // to match that one colour.
  EXPECT_EQ(dotCopy->fillColor(), dot->strokeColor());
  EXPECT_EQ(dotCopy->strokeColor(), dot->strokeColor());
}

TEST_F(WorkspaceMenus, ACloneOrSwapOfAFileThatCannotBePlayedAnyMoreChangesNothing) {
  const QString doomed = dir->filePath("doomed.mp4");
  // A copy, because the shared red movie must survive this test.
  ASSERT_TRUE(QFile::copy(*red, doomed));
  load(true, doomed);
  load(false, *blue);
  draw(true, {60, 60}, {200, 140});
  draw(false, {50, 50}, {120, 90});
  const QStringList leftNames = names(true);
  const QStringList rightNames = names(false);
  pane(true)->setZoomLevelIndex(3, false);
  ASSERT_TRUE(QFile::remove(doomed)); // the pane still shows what it opened

  // Both commands need to open the left pane's file again in the right pane, and neither can. The
  // checks below cover the two of them together, so a change made by either would show.
  area->cloneBtoA();
  waitForTransfer();
  area->swapVideoPanes();
  waitForTransfer();
  // Handles events still queued after the transfer, so that a late change to a pane would be seen
  // by the checks.
  QCoreApplication::processEvents();

  EXPECT_EQ(movieView(false)->movieURL(), QUrl::fromLocalFile(*blue));
  EXPECT_EQ(pane(false)->videoMO(), rightVideo.get());
  EXPECT_EQ(movieView(true)->movieURL(), QUrl::fromLocalFile(doomed));
  EXPECT_EQ(names(true), leftNames);
  EXPECT_EQ(names(false), rightNames);
  // Nothing forced onto the next, unrelated load.
  EXPECT_EQ(pane(false)->forcedZoomIndex(), LLONG_MAX);
  EXPECT_EQ(pane(false)->forcedScrollOffset(), QPointF(0, 0));
  // One drawing per pane, as before the commands.
  EXPECT_EQ(windowController->drawingLayerStack().size(), 2);
}

// The library moves a video's file when its lesson goes to another day or its folder is renamed; the
// pane still plays the file it opened, and a copy or swap opens the video where it is now.
TEST_F(WorkspaceMenus, ACloneOrSwapAfterTheLibraryMovedTheFileOpensItAtItsNewPlace) {
  const QString before = dir->filePath("before.mp4");
  const QString after = dir->filePath("after.mp4");
  ASSERT_TRUE(QFile::copy(*red, before));
  // The video records its file's place separately from the URL the pane opened. After the rename
  // the pane still has the old URL while the video knows the new path, and the clone has to follow
  // the video.
  leftVideo->setExternalFilePath(before);
  load(true, before);
  ASSERT_TRUE(QFile::rename(before, after));
  leftVideo->setExternalFilePath(after);

  area->cloneBtoA();
  waitForTransfer();
  waitUntilShown(false);
  EXPECT_EQ(movieView(false)->movieURL(), QUrl::fromLocalFile(after));
  EXPECT_EQ(pane(false)->videoMO(), leftVideo.get());

  // The right pane gets its own video and the blue movie back, so the swap starts with the left
  // pane still on the old path. The moved file must then open on the right under its new path.
  load(false, *blue);
  area->swapVideoPanes();
  waitForTransfer();
  waitUntilShown(true);
  waitUntilShown(false);
  EXPECT_EQ(movieView(true)->movieURL(), QUrl::fromLocalFile(*blue));
  EXPECT_EQ(movieView(false)->movieURL(), QUrl::fromLocalFile(after));
  EXPECT_EQ(pane(false)->videoMO(), leftVideo.get());
}

// A movie larger than a pane, written by FFmpeg's encoder: the pane decodes it again at its own size
// once it shows it, while the start position of a swap is on its way.
QString largeMovie(const QTemporaryDir &dir, const QString &name, int fps, double seconds) {
  // The test pattern changes over time, unlike a movie of one colour, so its frames differ from
  // each other. Sixty frames per second for four seconds give 240 frames, and thirty for three
  // seconds give 90.
  const QString path = dir.filePath(name);
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg",
               {"-y", "-loglevel", "error", "-f", "lavfi", "-i",
                QString("testsrc2=size=1280x720:rate=%1").arg(fps), "-t", QString::number(seconds), "-c:v",
                "libx264", "-preset", "ultrafast", "-bf", "2", "-pix_fmt", "yuv420p", path});
  EXPECT_TRUE(ffmpeg.waitForFinished(120000));
  EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
  return path;
}

// Fifty swaps in a row, one movie mid-clip and the other near its start: after each, both panes show
// the frame of the position they received, and the timecode and the slider say the same.
TEST_F(WorkspaceMenus, FiftySwapsInARowKeepBothPositionsPictureTimecodeAndSlider) {
  const QString b = largeMovie(*dir, "b60.mp4", 60, 4);
  const QString a = largeMovie(*dir, "a30.mp4", 30, 3);
  load(true, b);
  load(false, a);
  struct Shown {
    QUrl url;
    qint64 ms;
    double framesPerSecond;
  };
  // Positions whose fractions read back a rounding error above the millisecond.
  const Shown videoB{QUrl::fromLocalFile(b), 2011, 60};
  // At 30 frames per second, frame 32 starts at 1066.67 ms, so 1068 ms lies 1.33 ms into it. Video
  // B's 2011 ms lies 11 ms into frame 120, which starts at 2000 ms at 60 frames per second.
  const Shown videoA{QUrl::fromLocalFile(a), 1068, 30};
  const auto agrees = [this](bool left, const Shown &expected) {
    BRVMovieView *view = movieView(left);
    Player *player = view->player();
    // The null check comes before the uses of the player, and the start position must no longer be
    // pending. After that the time has to match to the exact millisecond, so drift of a single
    // millisecond over many swaps fails.
    if (view->movieURL() != expected.url || !player || player->status() != PlayerStatus::ReadyToPlay ||
        pane(left)->isWaitingForStartPosition() ||
        BRVMillisecondsForTime(player->currentTime()) != expected.ms) {
      return false;
    }
    const VideoOutput *output = player->videoOutput();
    // How far the playhead is past the start of the picture on show. A negative value means the
    // picture is ahead of the playhead, and a full frame or more (16.67 ms at 60 frames per
    // second) means an older picture is still showing.
    const double intoFrame = (player->currentTime() - output->currentImageTime()).seconds();
    return output->hasImage() && intoFrame >= 0 && intoFrame < 1.0 / expected.framesPerSecond &&
           std::abs(pane(left)->playheadSlider()->doubleValue() - Zembrix::progress(*player)) < 2e-4 &&
           pane(left)->timecodeLabel()->text() == Zembrix::currentTimeString(*player);
  };
  movieView(true)->setPlayheadToMilliseconds(videoB.ms);
  movieView(false)->setPlayheadToMilliseconds(videoA.ms);
  ASSERT_TRUE(waitUntil([&] { return agrees(true, videoB) && agrees(false, videoA); }));

  for (int swap = 1; swap <= 50; ++swap) {
    area->swapVideoPanes();
    waitForTransfer();
    // Video B starts on the left, so it is on the right after swap 1 and back on the left after
    // swap 2 and each even swap.
    const bool bOnTheLeft = swap % 2 == 0;
    ASSERT_TRUE(waitUntil([&] { return agrees(bOnTheLeft, videoB) && agrees(!bOnTheLeft, videoA); }, 5000))
        << "after swap " << swap << ": B at "
        << BRVMillisecondsForTime(movieView(bOnTheLeft)->player()->currentTime()) << " ms, A at "
        << BRVMillisecondsForTime(movieView(!bOnTheLeft)->player()->currentTime()) << " ms";
  }
  // Swap pressed again as soon as the last one is done, before its movies are ready.
  for (int swap = 1; swap <= 20; ++swap) {
    // Here the next swap does not wait for the panes to agree, so a position that is still on its
    // way to a player has to be carried along. Twenty is even, so both movies end on their
    // starting sides.
    area->swapVideoPanes();
    waitForTransfer();
  }
  ASSERT_TRUE(waitUntil([&] { return agrees(true, videoB) && agrees(false, videoA); }, 5000));
}

// Image data dropped onto a pane is kept as a TIFF that exists only to be shown: after a copy both
// panes show it, and it goes only when neither does.
TEST_F(WorkspaceMenus, ADroppedImagesFileStaysWhileEitherPaneShowsIt) {
  QMimeData data;
  data.setData(QStringLiteral("image/png"), WorkspaceTestClips::pngData(64, 48, Qt::yellow));
  ASSERT_TRUE(movieView(true)->performDragOperation(&data, false));
  // The path stays empty until the dropped data has been written out as a file.
  ASSERT_TRUE(waitUntil([this] { return !movieView(true)->draggedImagePath().isEmpty(); }));
  const QString tiff = movieView(true)->draggedImagePath();
  waitUntilShown(true);
  const QUrl tiffURL = QUrl::fromLocalFile(tiff);

  area->cloneBtoA();
  waitForTransfer();
  waitUntilShown(false);
  ASSERT_EQ(movieView(false)->movieURL(), tiffURL);
  // Replaces the image in the left pane while the right pane still shows the clone, so the file
  // must stay.
  load(true, *red);
  EXPECT_TRUE(QFile::exists(tiff)) << "Video A still shows it";

  area->cloneAtoB();
  waitForTransfer();
  waitUntilShown(true);
  // After the image was cloned back to the left, this leaves the left pane as its only holder. The
  // swap then moves that single use across, and at no point in between may the file count as
  // unused.
  load(false, *blue);
  area->swapVideoPanes();
  waitForTransfer();
  waitUntilShown(true);
  waitUntilShown(false);
  EXPECT_EQ(movieView(false)->movieURL(), tiffURL);
  EXPECT_TRUE(QFile::exists(tiff));
  area->swapVideoPanes(); // the file passes from one pane to the other and back
  waitForTransfer();
  waitUntilShown(true);
  EXPECT_EQ(movieView(true)->movieURL(), tiffURL);
  EXPECT_TRUE(QFile::exists(tiff));

  load(true, *red);
  EXPECT_FALSE(QFile::exists(tiff)) << "no pane shows it any more";
}

TEST_F(WorkspaceMenus, SwapWithOnlyTheLeftLoadedMovesVideoBRightAndClearsTheLeftFlipItem) {
  load(true, *red);
  draw(true, {60, 60}, {200, 140});
  const QStringList moved = names(true);
  // The flip is made through the menu item, so that its check mark has to follow the movie to the
  // other side.
  area->flipLeftVideo(QVariant::fromValue(static_cast<QObject *>(item("flipLeftVideoMenuItem"))));
  ASSERT_EQ(item("flipLeftVideoMenuItem")->state(), ControlState::On);

  area->swapVideoPanes();
  waitForTransfer();
  waitUntilShown(false);
  EXPECT_EQ(movieView(false)->movieURL(), QUrl::fromLocalFile(*red));
  EXPECT_EQ(pane(false)->videoMO(), leftVideo.get());
  EXPECT_EQ(names(false), moved);
  EXPECT_FALSE(movieView(true)->hasContent());
  EXPECT_EQ(pane(true)->videoMO(), nullptr);
  EXPECT_TRUE(drawings(true).empty());
  EXPECT_EQ(item("flipLeftVideoMenuItem")->state(), ControlState::Off);
  // The right item's mark is waited for, while the left item must already be off once the transfer
  // is done.
  ASSERT_TRUE(waitUntil([this] { return item("flipRightVideoMenuItem")->state() == ControlState::On; }));
  // The same names in the same order: the drawings were moved, so the stack gains no copies and
  // loses no entries.
  EXPECT_EQ(windowController->drawingLayerStack(), moved);
}

TEST_F(WorkspaceMenus, SwapKeepsTheDrawingNamesSoUndoStillRemovesThemInTheirNewPane) {
  // Only the right pane loaded: the left is cleared, the right's drawings move left with their names.
  load(false, *blue);
  draw(false, {50, 50}, {120, 90});
  draw(false, {80, 40}, {160, 120});
  const QStringList moved = names(false);
  area->swapVideoPanes();
  waitForTransfer();
  waitUntilShown(true);
  EXPECT_EQ(names(true), moved);
  EXPECT_FALSE(movieView(false)->hasContent());
  EXPECT_EQ(windowController->drawingLayerStack(), moved);
  // Undo takes the last name on the stack and has to find its layer in the left pane now. Of the
  // two moved lines the second goes first, leaving moved[0].
  windowController->removeLastStackItem({});
  EXPECT_EQ(names(true), QStringList{moved[0]});
  windowController->removeLastStackItem({});
  EXPECT_TRUE(drawings(true).empty());

  // Both loaded: each drawing goes to the other pane under its old name, fitted to that canvas.
  load(false, *red);
  draw(true, {60, 60}, {200, 140});
  draw(false, {50, 50}, {120, 90});
  const QStringList fromLeft = names(true);
  const QStringList fromRight = names(false);
  // Holds the left line's name first and the right line's second, in drawing order. The swap
  // exchanges the panes' layers but must leave this order alone, or undo would remove the wrong
  // one first.
  const QStringList stack = windowController->drawingLayerStack();
  area->swapVideoPanes();
  waitForTransfer();
  waitUntilShown(true);
  waitUntilShown(false);
  EXPECT_EQ(movieView(true)->movieURL(), QUrl::fromLocalFile(*red));
  EXPECT_EQ(movieView(false)->movieURL(), QUrl::fromLocalFile(*blue));
  EXPECT_EQ(names(true), fromRight);
  EXPECT_EQ(names(false), fromLeft);
  EXPECT_EQ(windowController->drawingLayerStack(), stack);
  // The moved layer must take the size of the canvas it lands on, not keep that of the canvas it
  // was drawn on.
  EXPECT_EQ(drawings(false)[0]->bounds(), movieView(false)->drawingCanvasLayer()->bounds());
}

TEST_F(WorkspaceMenus, ItemsAreEnabledExactlyWhenTheirCommandCanAct) {
  // Nothing loaded: only the switches and the marker items.
  for (const char *name : {"exportScreenshotMenuItem", "printMenuItem", "cloneBtoAMenuItem",
                           "swapVideoPanesMenuItem", "playbackControlsPlayPause", "toolsLineMenuItem",
                           "flipLeftVideoMenuItem", "nextVideoMarkerMenuItem"}) {
    EXPECT_FALSE(enabled(name)) << name;
  }
  for (const char *name : {"showTimecodesMenuItem", "tempoMenuItem", "blackAndWhiteMenuItem",
                           "watermarkEditorMenuItem", "recordAnalysisMenuItem", "videoMarker1MenuItem"}) {
    EXPECT_TRUE(enabled(name)) << name;
  }
  // An item built by hand with only a title and an action, not taken from the menu. It stays
  // disabled both with nothing loaded and with a still image loaded.
  MenuItem exportImage(QStringLiteral("Image"), QStringLiteral("exportImage:"));
  EXPECT_FALSE(area->validateUserInterfaceItem(&exportImage));

  // A still image in the active pane: no playing or stepping, but drawing and swapping.
  QImage still(200, 120, QImage::Format_RGB32);
  still.fill(Qt::darkGreen);
  const QString stillPath = dir->filePath("still.png");
  ASSERT_TRUE(still.save(stillPath));
  load(true, stillPath);
  // The play and step items are judged by the active pane, so the still image has to be in it. The
  // right pane is empty, which is why cloning from A and flipping the right video are disabled.
  ASSERT_EQ(area->activePlayer(), kLeft);
  for (const char *name : {"playbackControlsPlayPause", "stepBackwardsMenuItem", "stepForwardsMenuItem",
                           "cloneAtoBMenuItem", "flipRightVideoMenuItem", "playbackControlsSelectVideo"}) {
    EXPECT_FALSE(enabled(name)) << name;
  }
  for (const char *name :
       {"toolsLineMenuItem", "lineThicknessThinMenuItem", "lineColorRedMenuItem", "swapVideoPanesMenuItem",
        "cloneBtoAMenuItem", "flipLeftVideoMenuItem", "exportScreenshotMenuItem", "printMenuItem"}) {
    EXPECT_TRUE(enabled(name)) << name;
  }
  EXPECT_FALSE(area->validateUserInterfaceItem(&exportImage));

  // Two movies: Control and Sync, unless the library's list has the keyboard.
  load(true, *red);
  load(false, *blue);
  EXPECT_TRUE(enabled("playbackControlsSelectVideo"));
  EXPECT_TRUE(enabled("playbackControlsSyncViewers"));
  // A tree view placed inside the library view takes the role of the library's list. Once it has
  // the focus, Control and Sync are refused while Play stays available.
  auto *sourceList = new QTreeView(windowController->libraryView());
  sourceList->show();
  sourceList->setFocus();
  ASSERT_EQ(window()->focusWidget(), sourceList);
  EXPECT_FALSE(enabled("playbackControlsSelectVideo"));
  EXPECT_FALSE(enabled("playbackControlsSyncViewers"));
  EXPECT_TRUE(enabled("playbackControlsPlayPause"));
  // Deleted at once so that the keyboard focus does not stay in the library for the checks that
  // follow.
  delete sourceList;

  // A cleared pane stays driven with its video: the marker commands still reach it.
  area->setActivePlayer(kRight);
  movieView(false)->setPlayheadToMilliseconds(1000);
  ASSERT_TRUE(waitUntil([this] { return pane(false)->currentMilliseconds() == 1000; }));
  // Gives the video a marker, so that the item clearing all markers has something to act on after
  // the movie is gone.
  pane(false)->addOrRemoveVideoMarkerAtCurrentTimeWithPosition(2);
  movieView(false)->clearMovie();
  EXPECT_TRUE(enabled("videoMarker1MenuItem"));
  EXPECT_TRUE(enabled("clearAllVideoMarkersMenuItem"));
  area->addOrRemoveVideoMarker(QVariant::fromValue(static_cast<QObject *>(item("videoMarker1MenuItem"))));
  ASSERT_NE(rightVideo->markerAtPosition(1), nullptr);
  // With no movie in the pane there is no playhead to read, and the new marker is stored at 0 ms.
  EXPECT_EQ(rightVideo->markerAtPosition(1)->timeValueMilliseconds(), 0);
}

TEST_F(WorkspaceMenus, MarkerTitlesFollowEitherSynchronisedPane) {
  load(true, *red);
  load(false, *blue);
  area->makeBothPlayersActive();
  ASSERT_EQ(area->activePlayer(), kBoth);
  MenuItem *three = item("videoMarker3MenuItem");
  ASSERT_TRUE(enabled("videoMarker3MenuItem"));
  EXPECT_EQ(three->title(), "Set Marker 3");

  // At 25 frames per second, 400 ms is the exact start of frame 10.
  movieView(true)->setPlayheadToMilliseconds(400);
  ASSERT_TRUE(waitUntil([this] { return pane(true)->currentMilliseconds() == 400; }));
  pane(true)->addOrRemoveVideoMarkerAtCurrentTimeWithPosition(3);
  enabled("videoMarker3MenuItem");
  EXPECT_EQ(three->title(), "Clear Marker 3");
  enabled("videoMarker4MenuItem");
  EXPECT_EQ(item("videoMarker4MenuItem")->title(), "Set Marker 4");

  // Away from the marker's frame the title goes back to Set, although marker 3 still exists at 400
  // ms.
  movieView(true)->setPlayheadToMilliseconds(1200);
  ASSERT_TRUE(waitUntil([this] { return pane(true)->currentMilliseconds() == 1200; }));
  enabled("videoMarker3MenuItem");
  EXPECT_EQ(three->title(), "Set Marker 3");
  // The other pane's marker counts too.
  pane(false)->addOrRemoveVideoMarkerAtCurrentTimeWithPosition(3);
  enabled("videoMarker3MenuItem");
  EXPECT_EQ(three->title(), "Clear Marker 3");

  // Anywhere within the frame shown (25 fps: 400 to 440 ms) counts; the next frame does not.
  movieView(false)->setPlayheadToMilliseconds(400);
  ASSERT_TRUE(waitUntil([this] { return pane(false)->currentMilliseconds() == 400; }));
  // The frame on show starts at 400 ms and lasts 40 ms, so 439 is its last millisecond and 440 is
  // the first of the next frame. Marker 5 can be cleared here and marker 6 can still be set.
  marker_test::addMarkers(rightVideo.get(), {{5, 439}, {6, 440}});
  enabled("videoMarker5MenuItem");
  enabled("videoMarker6MenuItem");
  EXPECT_EQ(item("videoMarker5MenuItem")->title(), "Clear Marker 5");
  EXPECT_EQ(item("videoMarker6MenuItem")->title(), "Set Marker 6");
}

TEST_F(WorkspaceMenus, TimecodeAndBlackAndWhiteSwitchesRoundTrip) {
  load(true, *red);
  load(false, *blue);
  MenuItem *timecodes = item("showTimecodesMenuItem");
  const ActionSender sender = QVariant::fromValue(static_cast<QObject *>(timecodes));
  // SetUp removed the stored values, so the first pass switches on and the second switches off
  // again.
  for (const bool on : {true, false}) {
    ASSERT_TRUE(area->performAction(QStringLiteral("showTimecodes:"), sender));
    EXPECT_EQ(timecodes->state(), on ? ControlState::On : ControlState::Off);
    EXPECT_EQ(UserDefaults::standardUserDefaults()->boolForKey(ShowTimecodesOnVideosUserDefault), on);
    // isVisibleTo asks whether the view would show if the window did, so the result does not
    // depend on the window really being on screen.
    EXPECT_EQ(pane(true)->timecodeContainerView()->isVisibleTo(window()), on);
    EXPECT_EQ(pane(false)->timecodeContainerView()->isVisibleTo(window()), on);
  }

  MenuItem *grey = item("blackAndWhiteMenuItem");
  for (const bool on : {true, false}) {
    area->toggleBlackAndWhiteMode(QVariant::fromValue(static_cast<QObject *>(grey)));
    EXPECT_EQ(area->blackAndWhiteModeIsEnabled(), on);
    EXPECT_EQ(movieView(false)->blackAndWhiteModeIsEnabled(), on);
    EXPECT_EQ(UserDefaults::standardUserDefaults()->boolForKey(ShowVideosInBlackAndWhite), on);
    EXPECT_TRUE(enabled("blackAndWhiteMenuItem"));
    EXPECT_EQ(grey->state(), on ? ControlState::On : ControlState::Off);
  }
}

TEST_F(WorkspaceMenus, PlaybackTitlesFollowTheWorkspace) {
  load(true, *red);
  load(false, *blue);
  area->setActivePlayer(kLeft);
  area->playPauseActivePlayer();
  ASSERT_TRUE(movieView(true)->movieIsPlaying());
  // The title names the pane the command would switch to. With the left pane, Video B, in control
  // it offers Video A.
  EXPECT_EQ(item("playbackControlsSelectVideo")->title(), "Control Video A");
  EXPECT_EQ(item("playbackControlsSyncViewers")->title(), "Sync Viewers");
  EXPECT_EQ(item("playbackControlsPlayPause")->title(), "Pause");
  area->makeBothPlayersActive();
  // Synchronising remembers which pane was in control before, and the title offers that one, Video
  // B, for the time after.
  EXPECT_EQ(area->preLockPlayer(), kLeft);
  EXPECT_EQ(item("playbackControlsSelectVideo")->title(), "Control Video B");
  EXPECT_EQ(item("playbackControlsSyncViewers")->title(), "Unsync Viewers");
  EXPECT_EQ(item("playbackControlsPlayPause")->title(), "Pause");
  area->playPauseActivePlayer();
}

TEST_F(WorkspaceMenus, TheAreaSpansBothMoviesAndACollapsedPaneLeavesTheDivider) {
  QWidget *content = window()->contentView();
  // Brings both panes into the coordinates of the window's content view, so that their edges can
  // be compared with each other and with the recording area.
  const auto frame = [content](QWidget *view) {
    return QRectF(QPointF(view->mapTo(content, QPoint(0, 0))), QSizeF(view->size()));
  };
  const QRectF l = frame(movieView(true));
  const QRectF r = frame(movieView(false));
  EXPECT_EQ(area->rectOfRecordingArea(), QRectF(l.left(), l.top(), r.right() - l.left(), l.height()));
  EXPECT_EQ(r.left() - l.right(), area->movieSplitView()->dividerThickness());

  // Declared before the observer, so the list outlives the lambda that holds a reference to it.
  QList<QRectF> posted;
  ScopedObserver observer = NotificationCenter::defaultCenter()->addScopedObserver(
      nullptr, SplitViewDidResizeNotification, {},
      [&posted](const Notification &n) { posted << n.userInfo().value(SplitViewLeftArea).toRectF(); });
  BRVSplitView *split = area->movieSplitView();
  split->setPosition(0, 0); // drags the divider to the left edge: the left pane collapses
  ASSERT_TRUE(split->isSubviewCollapsed(area->moviePlayerLeftView()));
  // The collapse reaches the right pane's layout later. Growth of more than 100 points shows that
  // it has taken over the freed space.
  ASSERT_TRUE(waitUntil([&] { return movieView(false)->width() > r.width() + 100; }));
  const QRectF wide = frame(movieView(false));
  const double d = split->dividerThickness();
  const QRectF collapsed = area->rectOfRecordingArea();
  // The divider stays visible at the left of the remaining pane, so the area starts one divider
  // thickness before the pane and is wider by the same amount.
  EXPECT_EQ(collapsed, QRectF(wide.left() - d, wide.top(), wide.width() + d, wide.height()));
  // Several notifications may arrive while the divider moves, so only the last one counts. Sizes
  // are compared because the posted rectangle is in screen coordinates and the collapsed one is in
  // window coordinates.
  ASSERT_TRUE(waitUntil([&] { return !posted.isEmpty() && posted.last().size() == collapsed.size(); }));
  EXPECT_EQ(posted.last(), area->rectToCaptureInScreen());
}

TEST_F(WorkspaceMenus, TheScreenshotShowsBothFramesAndTheDrawings) {
  load(true, *red);
  load(false, *blue);
  draw(false, {40, 40}, {200, 160});
  QImage image;
  // Takes a point in logical units and scales it to the image's pixels. With a device pixel ratio
  // of 2, the point (120, 100) is read at pixel (240, 200).
  const auto at = [&image](QPointF p) { return image.pixelColor((p * image.devicePixelRatio()).toPoint()); };
  const QRectF areaRect = area->rectOfRecordingArea();
  // Shifted so that the top left corner of the recording area becomes (0, 0), as in the
  // screenshot. The right rectangle is the left one moved to the far edge, which relies on both
  // panes being equally wide.
  const QRectF l = QRectF(QPointF(movieView(true)->mapTo(window()->contentView(), QPoint(0, 0))),
                          QSizeF(movieView(true)->size()))
                       .translated(-areaRect.topLeft());
  const QRectF r = l.translated(areaRect.width() - l.width(), 0);
  // The limits are loose because the conversion to YUV and the lossy encoding do not return the
  // pure colours exactly.
  const auto isRed = [](QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };
  const auto isBlue = [](QColor c) { return c.blue() > 200 && c.red() < 60 && c.green() < 60; };
  const auto isGreen = [](QColor c) { return c.green() > 200 && c.red() < 80 && c.blue() < 80; };
  // The frames arrive from the decoder; the picture is taken once both show.
  ASSERT_TRUE(waitUntil([&] {
    // A new picture is taken on each pass, and the lambda reads it through its reference. The null
    // check comes first so that no pixel is read from an empty image.
    image = area->videoAreaScreenshotImage();
    return !image.isNull() && isRed(at(l.center())) && isBlue(at(r.center()));
  }));
  EXPECT_EQ(image.size(), (areaRect.size() * image.devicePixelRatio()).toSize());
  // The line from (40, 40) to (200, 160) in the right view's y-up points passes (120, 100).
  const QPointF onLine = r.topLeft() + movieView(false)->widgetPointFromViewPoint(QPointF(120, 100));
  // The line is 8 points thick, so rounding the point to a whole pixel still lands on it.
  EXPECT_TRUE(isGreen(at(onLine))) << at(onLine).name().toStdString();
}

} // namespace
