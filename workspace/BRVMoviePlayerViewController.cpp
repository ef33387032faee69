/*
 * Builds a player pane in code and keeps its controls in step with the movie in it: sliding bars
 * and text boxes float over the movie view, with the marker strip and transport row below. The
 * movie view reports back as its delegate's events: a load fills the controls from player and
 * video, then refreshes the markers and tells the pane's own delegate, while a failure or an
 * unload falls back to showEmptyState. Zoom and scroll can be set ahead of a load, in forced
 * values that the next load uses up. Where the bars rest follows from _isOverlayVisible, which
 * resizing and sliding share.
 */
#include "workspace/BRVMoviePlayerViewController.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/layers/PlayerLayer.h"
#include "shell/media/AVPlayerZembrix.h"
#include "shell/model/BRVAppWorkspace.h"
#include "shell/model/BRVCDVideo.h"
#include "shell/support/URLZembrix.h"
#include "shell/window/MainWindowController.h"
#include "workspace/BRVCustomViews.h"
#include "workspace/BRVMovieViewLayout.h"
#include "workspace/BRVSliderCell.h"
#include "workspace/BRVWorkspaceImages.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include <ctime>

namespace {

using BRVWorkspaceImages::imageNamed;

// The two bar heights are also the distances by which the bars are pushed out of sight, so
// changing one changes both the size and the hiding place.
constexpr int kTopBarHeight = 44;
constexpr int kBottomBarHeight = 30;
constexpr int kToolbarHeight = 34;
constexpr int kTextBoxMargin = 8;

// Seconds on the monotonic clock, which a change of the wall clock does not move; only differences
// between two readings mean anything. 3 s and 500000000 ns give 3.5.
double systemUptimeSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

TintableImageView *makeIcon(QWidget *parent, const QString &name, QSize size) {
  auto *icon = new TintableImageView(parent);
  icon->setImage(imageNamed(name));
  icon->resize(size);
  return icon;
}

TintableButton *makeButton(QWidget *parent, const QString &image, const QString &alternate, QSize size) {
  auto *button = new TintableButton(parent);
  button->setImage(imageNamed(image));
  button->setAlternateImage(imageNamed(alternate));
  button->setFixedSize(size);
  return button;
}

// A text box over the movie with one white label in it.
QLabel *makeTextBox(QWidget *parent, JQVideoTextOverlayView **box) {
  *box = new JQVideoTextOverlayView(parent);
  auto *layout = new QHBoxLayout(*box);
  // 5 points either side: the tempo box is its text's width plus 10.
  layout->setContentsMargins(5, 2, 5, 2);
  auto *label = new QLabel(*box);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, Qt::white);
  label->setPalette(palette);
  layout->addWidget(label);
  return label;
}

void setWhiteText(QLabel *label) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, Qt::white);
  label->setPalette(palette);
}

} // namespace

BRVMoviePlayerViewController::BRVMoviePlayerViewController(const QString &nibName, QObject *parent)
    : ViewController(nibName, parent) {
  // LLONG_MAX stands for "no forced zoom", since 0 is a real zoom index. The scroll offset needs
  // no such mark: its unset value (0, 0) is also the default a load applies.
  _forcedZoomIndex = LLONG_MAX;
  _forcedScrollOffset = QPointF(0, 0);
  _lastRotationEvent = systemUptimeSeconds();
  // Called for its effect of loading the view, so the widgets exist before anyone uses the pane. A
  // virtual call made from here stops at this class and would not reach a subclass's loadView.
  view();
}

BRVMoviePlayerViewController::~BRVMoviePlayerViewController() {
  // Pending start-position checks see the wait number change and stop.
  ++_startPositionWait;
  // A view that outlives the controller must not call back into it through its delegate pointer.
  if (_movieView) {
    _movieView->setDelegate(nullptr);
  }
  if (_videoMarkerView) {
    _videoMarkerView->setDelegate(nullptr);
  }
  // Ended here while this class's hooks still exist; the base destructor repeats the call without
  // effect.
  stopObservingVideo();
}

void BRVMoviePlayerViewController::loadView() {
  auto *root = new QWidget;
  auto *column = new QVBoxLayout(root);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  _movieView = new BRVMovieView(root);
  _movieView->setDelegate(this);
  _movieView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  _movieView->setMinimumSize(120, 90);
  // The widgets over the movie are in no layout, so the filter is what learns of a new size and
  // has layoutMovieChildren place them again.
  _movieView->installEventFilter(this);
  column->addWidget(_movieView, 1);

  // From here on the parent is the movie view and not the column, which makes these widgets float
  // over the picture without taking room from it.
  _watermarkView = new WatermarkImageView(_movieView);
  _watermarkView->hide();
  JQVideoTextOverlayView *box = nullptr;
  _timecodeLabel = makeTextBox(_movieView, &box);
  _timecodeContainerView = box;
  _tempoTextField = makeTextBox(_movieView, &box);
  _tempoContainerView = box;
  buildOverlayBars(_movieView);

  _movieToolbar = new BRVMoviePlayerToolbar(root);
  buildToolbar(_movieToolbar);
  column->addWidget(_movieToolbar);
  setView(root);
}

void BRVMoviePlayerViewController::buildOverlayBars(QWidget *host) {
  _topOverlayView = new BRVOverlayView(host);
  _topOverlayView->resize(host->width(), kTopBarHeight);
  auto *titles = new QVBoxLayout(_topOverlayView);
  titles->setContentsMargins(10, 4, 10, 4);
  titles->setSpacing(1);
  _overlayVideoTitleTextField = new QLabel(_topOverlayView);
  QFont titleFont = _overlayVideoTitleTextField->font();
  titleFont.setBold(true);
  _overlayVideoTitleTextField->setFont(titleFont);
  _overlayVideoDetailsTextField = new QLabel(_topOverlayView);
  // Plain text keeps a file name with angle brackets from being read as markup. The ignored width
  // lets a long path be cut off; otherwise its size hint would set a minimum width for the bar.
  for (QLabel *label : {_overlayVideoTitleTextField.data(), _overlayVideoDetailsTextField.data()}) {
    label->setTextFormat(Qt::PlainText);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titles->addWidget(label);
  }

  auto *bar = new BRVOverlayViewBottom(host);
  _bottomOverlayView = bar;
  bar->resize(host->width(), kBottomBarHeight);
  const QSize icon(16, 16);
  _overlayVolumeMinImageView = makeIcon(bar, QStringLiteral("overlay_volume_min"), icon);
  _overlayVolumeSlider = new BRVSliderCell(bar);
  _overlayVolumeSlider->resize(100, 22);
  _overlayVolumeMaxImageView = makeIcon(bar, QStringLiteral("overlay_volume_max"), icon);
  _overlayToggleLoopingButton = makeButton(bar, QStringLiteral("overlay_loop"), {}, QSize(20, 20));
  _overlayRotateButton = makeButton(bar, QStringLiteral("overlay_rotate_cw"), {}, QSize(20, 20));
  _overlayZoomMinImageView = makeIcon(bar, QStringLiteral("overlay_zoom_min"), icon);
  _overlayZoomSlider = new BRVSliderCell(bar);
  _overlayZoomSlider->resize(100, 22);
  _overlayZoomMaxImageView = makeIcon(bar, QStringLiteral("overlay_zoom_max"), icon);
  for (QWidget *control : std::initializer_list<QWidget *>{
           _overlayVolumeMinImageView, _overlayVolumeSlider, _overlayVolumeMaxImageView,
           _overlayToggleLoopingButton, _overlayRotateButton, _overlayZoomMinImageView, _overlayZoomSlider,
           _overlayZoomMaxImageView}) {
    // Centres each control in the bar's height and leaves its x alone: in a bar of 30, a 16 high
    // icon lands at y 7, a button of 20 at 5 and a slider of 22 at 4.
    control->move(control->x(), (kBottomBarHeight - control->height()) / 2);
  }
  // The bar gets plain pointers to controls that are already its children, so no ownership changes
  // hands.
  bar->overlayVolumeMinImageView = _overlayVolumeMinImageView;
  bar->overlayVolumeSlider = _overlayVolumeSlider;
  bar->overlayVolumeMaxImageView = _overlayVolumeMaxImageView;
  bar->overlayToggleLoopingButton = _overlayToggleLoopingButton;
  bar->overlayRotateButton = _overlayRotateButton;
  bar->overlayZoomMinImageView = _overlayZoomMinImageView;
  bar->overlayZoomSlider = _overlayZoomSlider;
  bar->overlayZoomMaxImageView = _overlayZoomMaxImageView;

  // The bars pass the pointer's moves on to the movie view, which keeps them up while it rests on one.
  for (QWidget *overlay : {static_cast<QWidget *>(_topOverlayView), static_cast<QWidget *>(bar)}) {
    overlay->setMouseTracking(true);
  }
  _overlayVolumeSlider->setDoubleRange(0, 1, 1000);
  connect(_overlayVolumeSlider, &BRVSliderCell::sliderAction, this, [this] { adjustMovieVolume(); });
  connect(_overlayVolumeSlider, &BRVSliderCell::trackingEnded, this, [this] { volumeDragEnded(); });
  connect(_overlayZoomSlider, &BRVSliderCell::sliderAction, this, [this] { adjustZoomLevel(); });
  connect(_overlayToggleLoopingButton, &QToolButton::clicked, this, [this] { toggleLooping(); });
  connect(_overlayRotateButton, &QToolButton::clicked, this, [this] { rotateVideoFromButton(); });
}

void BRVMoviePlayerViewController::buildToolbar(QWidget *host) {
  // The height is the sum of strip and button row. As the column has neither margins nor spacing,
  // exactly kToolbarHeight is left for the row.
  host->setFixedHeight(kToolbarHeight + int(JQVideoMarkerView::markerHeight));
  auto *column = new QVBoxLayout(host);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  _videoMarkerViewContainer = new QWidget(host);
  _videoMarkerViewContainer->setFixedHeight(int(JQVideoMarkerView::markerHeight));
  auto *strip = new QVBoxLayout(_videoMarkerViewContainer);
  strip->setContentsMargins(0, 0, 0, 0);
  _videoMarkerView = new JQVideoMarkerView(_videoMarkerViewContainer);
  strip->addWidget(_videoMarkerView);
  column->addWidget(_videoMarkerViewContainer);
  auto *row = new QHBoxLayout;
  row->setContentsMargins(6, 0, 8, 0);
  row->setSpacing(2);
  const QSize size(30, 22);
  _stepBackButton =
      makeButton(host, QStringLiteral("movie_back"), QStringLiteral("movie_back_alternate"), size);
  _playPauseButton =
      makeButton(host, QStringLiteral("movie_play"), QStringLiteral("movie_play_alternate"), size);
  _stepForwardsButton =
      makeButton(host, QStringLiteral("movie_forward"), QStringLiteral("movie_forward_alternate"), size);
  _stepBackButton->setToolTip(localizedString(QStringLiteral("Step Back")));
  _playPauseButton->setToolTip(localizedString(QStringLiteral("Play/Pause")));
  _stepForwardsButton->setToolTip(localizedString(QStringLiteral("Step Forward")));
  row->addWidget(_stepBackButton);
  row->addWidget(_playPauseButton);
  row->addWidget(_stepForwardsButton);
  row->addSpacing(6);
  _playheadSlider = new BRVSliderCell(host);
  _playheadSlider->setDoubleRange(0, 1, 10000);
  _playheadSlider->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  row->addWidget(_playheadSlider, 1);
  column->addLayout(row, 1);

  connect(_stepBackButton, &QToolButton::clicked, this, [this] { stepBack(); });
  connect(_stepForwardsButton, &QToolButton::clicked, this, [this] { stepForwards(); });
  connect(_playPauseButton, &QToolButton::clicked, this, [this] { playPause(); });
  connect(_playheadSlider, &BRVSliderCell::sliderAction, this, [this] { movePlayhead(); });
}

// Puts the widgets into their state before any movie: bars out of sight, text boxes hidden,
// transport off. It needs the widgets loadView made.
void BRVMoviePlayerViewController::awakeFromNib() {
  _tempoTextField->setText(QString());
  _isOverlayVisible = false;
  // Runs after _isOverlayVisible is set to false, because that flag decides whether the bars are
  // placed in view or outside it.
  layoutMovieChildren();
  setWhiteText(_overlayVideoTitleTextField);
  setWhiteText(_overlayVideoDetailsTextField);
  _overlayVolumeSlider->setDoubleValue(1.0);
  const qint64 levels = _movieView->zoomLevels().size();
  // The slider's value is itself the zoom index: five levels give a range of 0 to 4 with a tick at
  // each whole step.
  _overlayZoomSlider->setDoubleRange(0, static_cast<double>(levels - 1), 0);
  _overlayZoomSlider->setTickPosition(QSlider::TicksBelow);
  _overlayZoomSlider->setTickInterval(1);
  _overlayZoomSlider->setDoubleValue(static_cast<double>(_movieView->zoomLevelIndex()));
  _timecodeContainerView->hide();
  _tempoContainerView->hide();
  // Digits of one width keep the running timecode from changing its width; the label's own point
  // size is kept.
  QFont monospacedDigits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  monospacedDigits.setPointSizeF(_timecodeLabel->font().pointSizeF());
  _timecodeLabel->setFont(monospacedDigits);

  NotificationCenter *center = NotificationCenter::defaultCenter();
  QPointer<BRVMoviePlayerViewController> self(this);
  _redrawObserver =
      center->addScopedObserver(this, CustomViewsNeedRedrawingNotification, {}, [self](const Notification &) {
        if (self) {
          self->updateTransportButtonImages();
        }
      });
  _playObserver = center->addScopedObserver(
      this, PlayVideoInPlayerNotification, {},
      [this](const Notification &) {
        // Only a movie that a pause found playing resumes; the flag keeps its value.
        if (_playingWhenLibraryOverlayWasShown && !_movieView->movieIsPlaying()) {
          _movieView->playPauseMovie();
        }
      },
      NotificationDelivery::Main);
  _pauseObserver = center->addScopedObserver(
      this, PauseVideoInPlayerNotification, {},
      [this](const Notification &) {
        // A pause that finds the movie playing remembers it; one that finds it stopped (a second pause
        // in a row, deactivated and then minimised) keeps what the first one remembered.
        if (_movieView->movieIsPlaying()) {
          _playingWhenLibraryOverlayWasShown = true;
          _movieView->playPauseMovie();
        }
      },
      NotificationDelivery::Main);
  // Nothing is loaded yet, so there is nothing to step or play; movieDidLoadIntoPlayer switches
  // the controls on.
  setTransportEnabled(false);
  _playheadSlider->setEnabled(false);
  updateTransportButtonImages();
  _videoMarkerView->setDelegate(this);
}

bool BRVMoviePlayerViewController::eventFilter(QObject *watched, QEvent *event) {
  // A resize event is delivered after the widget has taken its new geometry, so the layout can
  // read width and height right away. The event is only watched here, not consumed.
  if (watched == _movieView && event->type() == QEvent::Resize) {
    layoutMovieChildren();
  }
  return ViewController::eventFilter(watched, event);
}

void BRVMoviePlayerViewController::layoutMovieChildren() {
  const int w = _movieView->width();
  const int h = _movieView->height();
  // A running slide is heading for a position computed from the old height and would overwrite the
  // geometry set below.
  if (_topAnimation) {
    _topAnimation->stop();
  }
  if (_bottomAnimation) {
    _bottomAnimation->stop();
  }
  // With a movie 300 high, the top bar sits at y 0 or, hidden, at -44, and the bottom bar at 270
  // or, hidden, at 300, just past the edge.
  _topOverlayView->setGeometry(0, _isOverlayVisible ? 0 : -kTopBarHeight, w, kTopBarHeight);
  _bottomOverlayView->setGeometry(0, _isOverlayVisible ? h - kBottomBarHeight : h, w, kBottomBarHeight);
  _timecodeContainerView->adjustSize();
  _timecodeContainerView->move(kTextBoxMargin, kTextBoxMargin);
  // Sized before it is moved, since its left edge depends on its width: a box of 70 in a movie 640
  // wide goes to x 562.
  _tempoContainerView->adjustSize();
  _tempoContainerView->move(w - _tempoContainerView->width() - kTextBoxMargin, kTextBoxMargin);
  // The bars have to lie above the text boxes, which share the top corners with the title bar.
  _topOverlayView->raise();
  _bottomOverlayView->raise();
}

void BRVMoviePlayerViewController::tempoBoxDidResize() {
  // The tempo box hangs from the movie's top-right corner whatever its width.
  _tempoContainerView->move(_movieView->width() - _tempoContainerView->width() - kTextBoxMargin,
                            kTextBoxMargin);
}

QRectF BRVMoviePlayerViewController::viewRectOf(const QWidget *bar) const {
  // Widget rows run downwards; the movie view's coordinates run upwards from its bottom edge.
  const QRect g = bar->geometry();
  // In a movie view 300 high, a bottom bar at row 270 with height 30 gets y 0, and a top bar at
  // row 0 with height 44 gets y 256. A hidden top bar at row -44 gets y 300, outside the view.
  return QRectF(g.x(), _movieView->height() - g.y() - g.height(), g.width(), g.height());
}

QRectF BRVMoviePlayerViewController::topOverlayViewRect() const {
  return viewRectOf(_topOverlayView);
}

QRectF BRVMoviePlayerViewController::bottomOverlayViewRect() const {
  return viewRectOf(_bottomOverlayView);
}

// Moves the bars without touching _isOverlayVisible; the callers set it. Both bars go together, so
// the one flag describes the pair.
void BRVMoviePlayerViewController::moveOverlays(bool visible, bool animated) {
  const int h = _movieView->height();
  const QPoint topTarget(0, visible ? 0 : -kTopBarHeight);
  const QPoint bottomTarget(0, visible ? h - kBottomBarHeight : h);
  if (!animated) {
    // An animation left running would pull the bar away again from the place it is about to be
    // given.
    if (_topAnimation) {
      _topAnimation->stop();
    }
    if (_bottomAnimation) {
      _bottomAnimation->stop();
    }
    _topOverlayView->move(topTarget);
    _bottomOverlayView->move(bottomTarget);
    return;
  }
  auto animate = [this](QWidget *bar, QPointer<QPropertyAnimation> &slot, const QPoint &target) {
    if (slot) {
      slot->stop();
    }
    // No start value is set, so the slide begins wherever the bar is now, and turning round
    // halfway does not make it jump.
    slot = new QPropertyAnimation(bar, "pos", this);
    slot->setDuration(250);
    slot->setEndValue(target);
    // The animation deletes itself when it ends or is stopped. The slot is a QPointer and turns
    // null with it, which is why it is tested before each stop.
    slot->start(QAbstractAnimation::DeleteWhenStopped);
  };
  animate(_topOverlayView, _topAnimation, topTarget);
  animate(_bottomOverlayView, _bottomAnimation, bottomTarget);
}

void BRVMoviePlayerViewController::overlayViewsDidBecomeVisible(bool visible) {
  if (visible) {
    // Bars already up are left alone, so repeated calls do not restart the slide, and an empty or
    // failed movie does not get any.
    if (_isOverlayVisible || !_movieView->hasContent() || _movieView->movieFailedToLoad()) {
      return;
    }
    moveOverlays(true, true);
    _isOverlayVisible = true;
    // Shift held as the bars come up shows the counter-clockwise icon; both ways of hiding them
    // put the clockwise one back.
    if (QApplication::keyboardModifiers() & Qt::ShiftModifier) {
      _overlayRotateButton->setImage(imageNamed(QStringLiteral("overlay_rotate_ccw")));
    }
    return;
  }
  if (!_isOverlayVisible) {
    return;
  }
  moveOverlays(false, true);
  _isOverlayVisible = false;
  _overlayRotateButton->setImage(imageNamed(QStringLiteral("overlay_rotate_cw")));
}

// Unlike overlayViewsDidBecomeVisible(false), this does not return early when the flag is already
// false, so it also cuts short a slide out of view that is still running.
void BRVMoviePlayerViewController::hideOverlays() {
  moveOverlays(false, false);
  _isOverlayVisible = false;
  _overlayRotateButton->setImage(imageNamed(QStringLiteral("overlay_rotate_cw")));
}

QPointF BRVMoviePlayerViewController::originInWindow() const {
  return _movieView->originPointInWindow();
}

void BRVMoviePlayerViewController::setIsActivePlayer(bool active) {
  // Set before the post, because the observer made in awakeFromNib reads it in
  // updateTransportButtonImages. Posting also lets other observers of the notification redraw.
  _isActivePlayer = active;
  NotificationCenter::defaultCenter()->post(CustomViewsNeedRedrawingNotification);
}

void BRVMoviePlayerViewController::updateTransportButtonImages() {
  if (!_playPauseButton) {
    return;
  }
  const bool activeLook = BRVWorkspaceImages::windowHasActiveLook(view());
  const QString play =
      _movieView->movieIsPlaying() ? QStringLiteral("movie_pause") : QStringLiteral("movie_play");
  auto apply = [&](TintableButton *button, const QString &base) {
    QString image = base;
    QString alternate = base + QStringLiteral("_alternate");
    // An inactive window wins over being the current player. In an active window, the current
    // player while playing shows movie_pause_current_player with movie_pause_alternate; any other
    // pane shows plain movie_pause.
    if (!activeLook) {
      image = alternate = base + QStringLiteral("_background");
    } else if (_isActivePlayer) {
      image = base + QStringLiteral("_current_player");
    }
    button->setImage(imageNamed(image));
    button->setAlternateImage(imageNamed(alternate));
    button->update();
  };
  apply(_stepBackButton, QStringLiteral("movie_back"));
  apply(_stepForwardsButton, QStringLiteral("movie_forward"));
  apply(_playPauseButton, play);
}

void BRVMoviePlayerViewController::setTransportEnabled(bool enabled) {
  _stepBackButton->setEnabled(enabled);
  _stepForwardsButton->setEnabled(enabled);
  _playPauseButton->setEnabled(enabled);
}

QString BRVMoviePlayerViewController::titleForLoadedMovie() const {
  BRVCDVideo *video = _movieView->videoMO();
  // A video counts as the library's when it has a managed object context; one without it gets its
  // full path as title.
  const bool library = video && video->managedObjectContext();
  return titleForMovieFile(_movieView->movieURL().toLocalFile(),
                           library ? BRVAppWorkspace::sharedInstance()->fullPathForDataBundle() : QString(),
                           library);
}

// Turns a library path into a title: with the bundle /data/lib, the file
// /data/lib/smith/driver/a.mov becomes "SMITH » driver » a". Only the first part is put in
// capitals, and only the last loses its extension.
QString BRVMoviePlayerViewController::titleForMovieFile(const QString &path, const QString &dataBundlePath,
                                                        bool libraryVideo) {
  if (!libraryVideo) {
    return path;
  }
  QString bundle = dataBundlePath;
  // The closing slash makes the prefix test stop at a folder boundary; without it /data/lib would
  // also match /data/lib2/a.mov.
  if (!bundle.isEmpty() && !bundle.endsWith(QLatin1Char('/'))) {
    bundle += QLatin1Char('/');
  }
  const QString relative = !bundle.isEmpty() && path.startsWith(bundle) ? path.mid(bundle.size()) : path;
  QStringList parts = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  if (parts.size() < 2 || parts.size() > 4) {
    // No library file lies there; its path says the most.
    return relative;
  }
  parts.first() = parts.first().toUpper();
  // Only the last suffix goes: swing.v2.mov becomes swing.v2.
  parts.last() = QFileInfo(parts.last()).completeBaseName();
  static const QString formats[] = {QStringLiteral("%@ » %@"), QStringLiteral("%@ » %@ » %@"),
                                    QStringLiteral("%@ » %@ » %@ » %@")};
  QVariantList arguments;
  for (const QString &part : parts) {
    arguments << part;
  }
  // Two parts take format 0 and four take format 2; the size check above keeps the index within
  // the array.
  return formatString(formats[parts.size() - 2], arguments);
}

QString BRVMoviePlayerViewController::detailsForLoadedMovie() const {
  Player *player = _movieView->player();
  const QString duration = player ? Zembrix::durationTimeString(*player) : QStringLiteral("00:00.00");
  QString created;
  // The file system may have no birth time to give; the text then ends after the dot with nothing
  // behind it.
  if (const std::optional<QDateTime> birth = FileSystem::birthTime(_movieView->movieURL().toLocalFile())) {
    // A 24-hour clock: there is no AM/PM in the text.
    created = Format::date(*birth, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  }
  return formatString(QStringLiteral("%@ ● %@"), {duration, created});
}

void BRVMoviePlayerViewController::movieDidLoadIntoPlayer(const Notification &notification) {
  (void)notification;
  // A still image has no time to play or step through, so transport and playhead stay disabled for
  // it.
  const bool image = Zembrix::isImageFile(_movieView->movieURL());
  setTransportEnabled(!image);
  _playheadSlider->setEnabled(!image);

  Player *player = _movieView->player();
  _playheadSlider->setDoubleValue(player ? Zembrix::progress(*player) : 0.0);
  _timecodeLabel->setText(player ? Zembrix::currentTimeString(*player) : QStringLiteral("00:00.00"));

  _overlayVideoTitleTextField->setText(titleForLoadedMovie());
  _overlayVideoDetailsTextField->setText(detailsForLoadedMovie());

  BRVCDVideo *video = _movieView->videoMO();
  if (player) {
    // A movie without a video object has looping switched off here, whatever the player was set to
    // before.
    Zembrix::setLoopPlayback(*player, video && video->playbackLoops());
  }
  updateLoopButtonToCurrentLoopState();
  updateVideoDisplayWithCurrentTransformsAndUpdateDrawings(false);

  // The volume starts as disabled, at 0 and dimmed, which is how a movie without an audible track
  // stays. With one, a library video brings its stored volume, and another movie takes the
  // player's.
  _overlayVolumeSlider->setEnabled(false);
  _overlayVolumeSlider->setDoubleValue(0);
  double volumeAlpha = 0.4;
  const AssetPtr asset = _movieView->asset();
  if (asset && !asset->tracksWithMediaCharacteristic(MediaCharacteristic::Audible).isEmpty()) {
    _overlayVolumeSlider->setEnabled(true);
    const bool library = video && video->managedObjectContext();
    _overlayVolumeSlider->setDoubleValue(library ? video->playbackVolume()
                                                 : (player ? player->volume() : 1.0));
    volumeAlpha = 1.0;
  }
  for (QWidget *control :
       {static_cast<QWidget *>(_overlayVolumeMinImageView), static_cast<QWidget *>(_overlayVolumeSlider),
        static_cast<QWidget *>(_overlayVolumeMaxImageView)}) {
    BRVSetAlphaValue(control, volumeAlpha);
  }

  // A forced zoom is good for one load: it is applied and then reset to the unset mark. Without
  // one, each load starts at index 1.
  if (_forcedZoomIndex == LLONG_MAX) {
    _overlayZoomSlider->setDoubleValue(1);
    _movieView->setZoomLevelIndex(1);
  } else {
    _overlayZoomSlider->setDoubleValue(static_cast<double>(_forcedZoomIndex));
    _movieView->setZoomLevelIndex(_forcedZoomIndex);
    _forcedZoomIndex = LLONG_MAX;
  }
  _movieView->scrollLayer()->setNeedsDisplay();
  // Scrolling comes after zooming because setScrollOffset takes the size of its target from the
  // layer's visible rectangle at that moment.
  if (_forcedScrollOffset == QPointF(0, 0)) {
    setScrollOffset(QPointF(0, 0), false);
  } else {
    setScrollOffset(_forcedScrollOffset, false);
    _forcedScrollOffset = QPointF(0, 0);
  }

  UserDefaults *defaults = UserDefaults::standardUserDefaults();
  _timecodeContainerView->setVisible(defaults->boolForKey(ShowTimecodesOnVideosUserDefault));
  // This looks at the preference alone. The updateVideoMarkers call below decides again through
  // updateTempoDisplay and hides the box when the pane has no video.
  _tempoContainerView->setVisible(tempoShownInPrefs());
  layoutMovieChildren();
  updateVideoMarkers();

  // Told last, so the delegate finds the controls, zoom and markers of the new movie in place.
  if (_delegate) {
    _delegate->moviePlayerViewControllerDidLoadVideo(
        Notification(MoviePlayerViewControllerDidLoadVideoNotification, this));
  }
}

// Shared by failure and unload. It leaves the forced zoom and scroll alone, so each caller decides
// what becomes of them.
void BRVMoviePlayerViewController::showEmptyState() {
  setTransportEnabled(false);
  // Set directly to the play images, where updateTransportButtonImages would ask the movie view
  // whether it is playing.
  _playPauseButton->setImage(imageNamed(QStringLiteral("movie_play")));
  _playPauseButton->setAlternateImage(imageNamed(QStringLiteral("movie_play_alternate")));
  _playheadSlider->setDoubleValue(0);
  _playheadSlider->setEnabled(false);
  _timecodeContainerView->hide();
  _tempoContainerView->hide();
  _overlayVideoTitleTextField->setText(QString());
  _overlayVideoDetailsTextField->setText(QString());
  _overlayVolumeSlider->setEnabled(true);
  for (QWidget *control :
       {static_cast<QWidget *>(_overlayVolumeMinImageView), static_cast<QWidget *>(_overlayVolumeSlider),
        static_cast<QWidget *>(_overlayVolumeMaxImageView)}) {
    BRVSetAlphaValue(control, 1.0);
  }
  _overlayZoomSlider->setDoubleValue(1);
  // The identity transform takes off whatever the last movie had put on the player layer.
  _movieView->playerLayer()->setTransform(QTransform());
  hideOverlays();
}

void BRVMoviePlayerViewController::movieDidFailToLoadIntoPlayer(const Notification &notification) {
  (void)notification;
  // Zoom and scroll meant for this movie must not carry over to the next, unrelated one.
  _forcedZoomIndex = LLONG_MAX;
  _forcedScrollOffset = QPointF(0, 0);
  showEmptyState();
}

void BRVMoviePlayerViewController::movieDidUnloadFromPlayer(const Notification &notification) {
  (void)notification;
  // The forced zoom and scroll are kept, unlike after a failure: they are meant for the next load
  // and have to survive the unloading of the old movie.
  showEmptyState();
}

void BRVMoviePlayerViewController::updateLoopButtonToCurrentLoopState() {
  Player *player = _movieView->player();
  // The video's own setting comes first; the player is asked only when there is no video, and with
  // neither the button shows looping as off.
  const bool loops = videoMO() ? videoMO()->playbackLoops() : (player && Zembrix::loopPlayback(*player));
  _overlayToggleLoopingButton->setTintColor(loops ? QApplication::palette().color(QPalette::Highlight)
                                                  : QColor(Qt::white));
}

// Applies the index at once. With forceThroughNextLoad it is also remembered, since the next load
// would otherwise go back to index 1.
void BRVMoviePlayerViewController::setZoomLevelIndex(qint64 index, bool forceThroughNextLoad) {
  _overlayZoomSlider->setDoubleValue(static_cast<double>(index));
  _movieView->setZoomLevelIndex(index);
  if (forceThroughNextLoad) {
    _forcedZoomIndex = index;
  }
}

void BRVMoviePlayerViewController::setScrollOffset(const QPointF &offset, bool forceThroughNextLoad) {
  const QRectF visible = _movieView->scrollLayer()->visibleRect();
  // The target has the size of the visible area, so bringing it into view means moving its origin
  // to the offset. Forcing (0, 0) cancels an offset forced earlier.
  _movieView->scrollLayer()->scrollToRect(QRectF(offset, visible.size()));
  if (forceThroughNextLoad) {
    _forcedScrollOffset = offset;
  }
}

// Takes the index from the slider, so it has no need to write the slider back as setZoomLevelIndex
// does; a forced index waiting for the next load stays as it is.
void BRVMoviePlayerViewController::adjustZoomLevel() {
  _movieView->setZoomLevelIndex(static_cast<qint64>(_overlayZoomSlider->value()));
  _movieView->scrollLayer()->setNeedsDisplay();
}
