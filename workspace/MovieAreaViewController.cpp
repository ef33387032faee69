#include "workspace/MovieAreaViewController.h"

#include "platform/foundation/Bundle.h"
#include "platform/ui/ToolbarItem.h"
#include "shell/window/MainWindowController.h"
#include "workspace/BRVMoviePlayerViewController.h"
#include "workspace/BRVSplitView.h"
#include "workspace/MovieAreaTouchBar.h"

#include "platform/foundation/Dispatch.h"
#include "shell/model/BRVCDVideo.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QVBoxLayout>

#include "ui_MovieAreaView.h"

namespace {

// The size of the platform's small system font, in logical pixels like every measure of the workspace.
constexpr int kSmallSystemFontPixelSize = 11;

// The system font when all its digits are equally wide (a running time then keeps its width), else the
// fixed-pitch system font; at the given size and weight.
QFont monospacedDigitSystemFont(int pixelSize, QFont::Weight weight) {
  const auto sized = [&](QFont font) {
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
  };
  const QFont system = sized(QApplication::font());
  const QFontMetricsF metrics(system);
  const qreal zero = metrics.horizontalAdvance(QLatin1Char('0'));
  for (char digit = '1'; digit <= '9'; ++digit) {
    if (!qFuzzyCompare(metrics.horizontalAdvance(QLatin1Char(digit)), zero)) {
      return sized(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    }
  }
  return system;
}

} // namespace

MovieAreaViewController::MovieAreaViewController(const QString &nibName, QObject *parent)
    : ViewController(nibName, parent) {
  // Loading the view runs the wake-up; the two player panes go into their host views once they
  // are built, and link in behind this controller.
  view();
  _screenRecordingInProgress = false;
}

MovieAreaViewController::~MovieAreaViewController() {
  // The panes go before the video objects they show.
  delete _moviePlayerLeft;
  delete _moviePlayerRight;
}

void MovieAreaViewController::registerWithMainWindow() {
  MainWindowPanes::setMovieAreaViewControllerFactory([](MainWindowController *owner) -> ViewController * {
    return new MovieAreaViewController(QStringLiteral("MovieAreaView"), owner);
  });
}

BRVSplitView *MovieAreaViewController::movieSplitView() const {
  return _form ? _form->movieSplitView : nullptr;
}

QWidget *MovieAreaViewController::moviePlayerLeftView() const {
  return _form ? _form->moviePlayerLeftView : nullptr;
}

QWidget *MovieAreaViewController::moviePlayerRightView() const {
  return _form ? _form->moviePlayerRightView : nullptr;
}

QWidget *MovieAreaViewController::toolPicker() const {
  return _form ? _form->toolPicker : nullptr;
}

QWidget *MovieAreaViewController::thicknessPicker() const {
  return _form ? _form->thicknessPicker : nullptr;
}

QWidget *MovieAreaViewController::colorPicker() const {
  return _form ? _form->colorPicker : nullptr;
}

QWidget *MovieAreaViewController::customColorPicker() const {
  return _form ? _form->customColorPicker : nullptr;
}

QWidget *MovieAreaViewController::toolbarContainer() const {
  return _form ? _form->toolbarContainer : nullptr;
}

QLabel *MovieAreaViewController::recordingTimeLabel() const {
  return _form ? _form->recordingTimeLabel : nullptr;
}

void MovieAreaViewController::setScreenRecorderToolbarItem(ToolbarItem *item) {
  _screenRecorderToolbarItem = item;
}

LayerPtr MovieAreaViewController::drawingCanvasLayerOfPane(bool leftPane) const {
  BRVMoviePlayerViewController *pane = leftPane ? _moviePlayerLeft : _moviePlayerRight;
  return pane ? pane->movieView()->drawingCanvasLayer() : nullptr;
}

bool MovieAreaViewController::isPaneVisible(bool leftPane) const {
  const QWidget *host = leftPane ? moviePlayerLeftView() : moviePlayerRightView();
  return host && !host->isHidden();
}

void MovieAreaViewController::loadView() {
  auto *view = new QWidget;
  _form = std::make_unique<Ui::MovieAreaView>();
  _form->setupUi(view);
  // The workspace takes the keyboard focus (its view becomes first responder when a pane is chosen).
  view->setFocusPolicy(Qt::StrongFocus);

  // Each pane fills its host view: Video B on the left, Video A on the right.
  auto place = [this](QWidget *host, const QString &letter) {
    auto *pane = new BRVMoviePlayerViewController(QStringLiteral("BRVMoviePlayerView"), this);
    auto *layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pane->view());
    pane->movieView()->generateHintLayerWithLetter(localizedString(letter));
    pane->setDelegate(this);
    return pane;
  };
  _moviePlayerLeft = place(_form->moviePlayerLeftView, QStringLiteral("B"));
  _moviePlayerRight = place(_form->moviePlayerRightView, QStringLiteral("A"));
  setUpSplitView();
  setView(view);
}

void MovieAreaViewController::awakeFromNib() {
  // The active-player reaction, the palette and the notification subscriptions are set up here
  // once the panes and the palette are built.
  setActivePlayer(static_cast<qint32>(ActivePlayer::ActivePlayerNone));
  setUpPalette();
  // The elapsed time of a screen recording changes every second: its digits must not make it jitter.
  _form->recordingTimeLabel->setFont(monospacedDigitSystemFont(kSmallSystemFontPixelSize, QFont::DemiBold));
  setUpMarkersAndWatermark();
  subscribeToPaneNotifications();
  setUpMenus();
  // Shift going down or up anywhere in the workspace's window turns the rotate buttons' arrows.
  qApp->installEventFilter(this);

  // Movie files named on the command line: the first goes into Video A, a second into Video B.
  QPointer<MovieAreaViewController> self(this);
  Dispatch::mainAsync([self] {
    if (!self) {
      return;
    }
    QStringList files;
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
      const QFileInfo info(arguments.at(i));
      if (!arguments.at(i).startsWith(QLatin1Char('-')) && info.isFile() &&
          info.suffix().compare(QLatin1String("zembrixdata"), Qt::CaseInsensitive) != 0) {
        files << info.absoluteFilePath();
      }
    }
    if (!files.isEmpty()) {
      self->loadExternalFileIntoPane(false, files.at(0));
    }
    if (files.size() > 1) {
      self->loadExternalFileIntoPane(true, files.at(1));
    }
  });
}

void MovieAreaViewController::loadExternalFileIntoPane(bool leftPane, const QString &path) {
  BRVMoviePlayerViewController *pane = leftPane ? _moviePlayerLeft : _moviePlayerRight;
  if (!pane) {
    return;
  }
  QPointer<BRVMoviePlayerViewController> guardedPane(pane);
  QPointer<MovieAreaViewController> self(this);
  pane->movieView()->loadMovieAtURLAsynchronously(
      QUrl::fromLocalFile(path), true, [self, guardedPane, path](qint64 result) {
        std::unique_ptr<BRVCDVideo> video = result == 0 ? BRVCDVideo::makeWithoutContext() : nullptr;
        if (!self || !guardedPane || !video) {
          return;
        }
        video->setExternalFilePath(path);
        BRVMovieView *movieView = guardedPane->movieView();
        guardedPane->setVideoMO(video.get());
        movieView->setVideoMO(video.get());
        if (Player *player = movieView->player()) {
          player->setVolume(video->playbackVolume());
        }
        guardedPane->movePlayheadWhenReady(0, QDateTime::currentDateTimeUtc().addSecs(2));
        // The previous object goes once neither pane nor view refers to it.
        self->_transientVideos.push_back(std::move(video));
        self->releaseUnusedTransientVideos();
      });
}
