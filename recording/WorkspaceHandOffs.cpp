/*
 * Connects the workspace's named actions to the windows for export, printing and screen recording.
 * registerWithWorkspace() wraps the controller factory, so install() runs on each workspace
 * controller it makes; the registered closures then call the functions in the unnamed namespace.
 * Those functions read the two panes, create the window concerned and usually attach it to the
 * main window as a sheet. A recording session has no variable of its own here: it consists of a
 * child window controller and a flag on the workspace controller, which openRecordAnalysisWindow()
 * sets up and finishScreenRecording() takes down.
 */
#include "recording/WorkspaceHandOffs.h"

#include "library/BRVMediaAuth.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/media/AudioRecorder.h"
#include "platform/ui/Alert.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/Application.h"
#include "recording/BRVScreencastWindowController.h"
#include "recording/ExportMovieWindowController.h"
#include "recording/ExportScreenshotWindowController.h"
#include "recording/ExportSupport.h"
#include "recording/JQSequenceExportWindowController.h"
#include "recording/ScreenshotPrintView.h"
#include "shell/window/MainWindowPanes.h"
#include "workspace/BRVMoviePlayerViewController.h"
#include "workspace/BRVMovieView.h"
#include "workspace/BRVSplitView.h"
#include "workspace/MovieAreaViewController.h"

#include <QPointer>

namespace WorkspaceHandOffs {

namespace {

// How long the divider's text is hidden when a clip is stopped.
constexpr int kDividerTextRetryMs = 100;

// Null before the application or its main window exists; callers then show their window on its own
// or skip the step.
AppWindow *mainWindow() {
  Application *application = Application::shared();
  return application ? application->mainWindow() : nullptr;
}

// The left pane is Video B and the right one Video A, a mapping that the export functions below
// depend on. The result is null when the pane or its view does not exist.
BRVMovieView *movieView(MovieAreaViewController *controller, bool left) {
  BRVMoviePlayerViewController *pane = left ? controller->moviePlayerLeft() : controller->moviePlayerRight();
  return pane ? pane->movieView() : nullptr;
}

bool hasContent(MovieAreaViewController *controller, bool left) {
  BRVMovieView *view = movieView(controller, left);
  return view && view->hasContent();
}

void hideOverlays(MovieAreaViewController *controller) {
  for (bool left : {true, false}) {
    BRVMoviePlayerViewController *pane =
        left ? controller->moviePlayerLeft() : controller->moviePlayerRight();
    if (pane) {
      pane->hideOverlays();
    }
  }
}

// The sequence sheet reports to the workspace through this delegate; it ends the sheet and lets it go.
class SequenceSheetOwner : public QObject, public JQSequenceExportWindowControllerDelegate {
public:
  explicit SequenceSheetOwner(QObject *parent) : QObject(parent) {}
  // The controller may still be running the code that made this call, so it is deleted later and
  // not at once. isSheet() is checked because without a main window the sequence window was opened
  // as an ordinary one, and there is no sheet to end.
  void sequenceExportWindowController(JQSequenceExportWindowController *controller, qint64) override {
    if (AppWindow *window = mainWindow(); window && controller->window()->isSheet()) {
      window->endSheet(controller->window());
    }
    controller->window()->hide();
    controller->deleteLater();
  }
};

// Begins `controller`'s window as a sheet on the main window; the controller goes when the sheet ends.
void beginSheet(WindowController *controller) {
  AppWindow *window = mainWindow();
  // The controller is also open to deletion from elsewhere while the sheet is up, for instance
  // together with its parent. The guarded pointer lets the end handler notice that and do nothing.
  QPointer<WindowController> guard(controller);
  if (!window) {
    controller->window()->show();
    return;
  }
  window->beginSheet(controller->window(), [guard](ModalResponse) {
    if (guard) {
      guard->window()->hide();
      guard->deleteLater();
    }
  });
}

// A capture that gives no picture opens nothing: the user is told instead.
bool checkCapture(const QImage &image) {
  if (!image.isNull()) {
    return true;
  }
  ExportSupport::showFailureAlert(
      mainWindow(), localizedString(QStringLiteral("The picture of the panes could not be made.")),
      localizedString(QStringLiteral("Load a video into a pane and try again.")));
  return false;
}

// Takes a video from a pane only if that pane has content; otherwise null is passed for that side.
// Note the crossed order: the constructor expects A, the right pane, before B, the left pane.
void exportSequence(MovieAreaViewController *controller) {
  BRVMovieView *left = movieView(controller, true);
  BRVMovieView *right = movieView(controller, false);
  BRVCDVideo *videoA = right && right->hasContent() ? right->videoMO() : nullptr;
  BRVCDVideo *videoB = left && left->hasContent() ? left->videoMO() : nullptr;
  auto *sheet = new JQSequenceExportWindowController(videoA, videoB, controller);
  // The owner is a child of the sheet controller, so it is destroyed with it and needs no cleanup
  // of its own.
  sheet->setDelegate(new SequenceSheetOwner(sheet));
  // A pane without a view or player counts as standing at time zero, so both times can be passed
  // on without further checks.
  const auto timeOf = [](BRVMovieView *view) {
    return view && view->player() ? view->player()->currentTime() : MediaTime::zero();
  };
  if (left) {
    sheet->setVideoBOverlayImage(left->drawingCanvasImageRepresentation());
  }
  if (right) {
    sheet->setVideoAOverlayImage(right->drawingCanvasImageRepresentation());
    sheet->setVideoAVisibleRect(right->visibleMovieRect());
    sheet->setVideoAViewerBounds(right->movieBounds());
  }
  if (left) {
    sheet->setVideoBVisibleRect(left->visibleMovieRect());
    sheet->setVideoBViewerBounds(left->movieBounds());
  }
  // Called after the overlays and rectangles of both sides have been handed over. The times follow
  // the A, B order too: right first, then left.
  sheet->prepareThumbnailsWithVideoATime(timeOf(right), timeOf(left));
  if (AppWindow *window = mainWindow()) {
    // Unlike beginSheet() above, no end handler is passed: SequenceSheetOwner ends the sheet and
    // deletes the controller.
    window->beginSheet(sheet->window());
  } else {
    sheet->window()->show();
  }
}

void exportScreenshot(MovieAreaViewController *controller) {
  hideOverlays(controller);
  // The capture runs in a later turn of the main queue, and the workspace may be gone by then. The
  // guarded pointer is tested there before anything else is done.
  QPointer<MovieAreaViewController> guard(controller);
  // One turn of the main queue later, so the overlay bars are gone from the picture.
  Dispatch::mainAsync([guard] {
    if (!guard) {
      return;
    }
    const QImage image = videoAreaScreenshotImage(guard);
    if (!checkCapture(image)) {
      return;
    }
    auto *sheet = new ExportScreenshotWindowController(QStringLiteral("ExportScreenshotWindow"), guard);
    sheet->setSourceImage(image);
    beginSheet(sheet);
  });
}

// Serves both exportImage: and printDocument:. The picture is taken one turn of the queue after
// the overlays are hidden, as in exportScreenshot().
void printDocument(MovieAreaViewController *controller) {
  hideOverlays(controller);
  QPointer<MovieAreaViewController> guard(controller);
  Dispatch::mainAsync([guard] {
    if (!guard) {
      return;
    }
    const QImage image = videoAreaScreenshotImage(guard);
    if (!checkCapture(image)) {
      return;
    }
    // The view lives until its print operation has run.
    auto *view = new ScreenshotPrintView(QRectF(QPointF(0, 0), QSizeF(image.size())), image);
    // Returns while the print dialog is still open. The view has no parent and deletes itself once
    // the operation has finished, so no pointer to it is kept here.
    view->print();
  });
}

// The loaded flag is set for both sides, true or false, but the player and the file's location
// only for a side that has content. With a video in the right pane alone, A receives all three
// values and B only false.
void exportMovie(MovieAreaViewController *controller) {
  auto *sheet = new ExportMovieWindowController(QStringLiteral("ExportMovieWindow"), controller);
  for (bool left : {true, false}) {
    BRVMovieView *view = movieView(controller, left);
    const bool loaded = view && view->hasContent();
    if (left) {
      sheet->setVideoIsLoadedInB(loaded);
      if (loaded) {
        sheet->setPlayerInB(view->player());
        sheet->setLocationForMovieInB(view->movieURL());
      }
    } else {
      sheet->setVideoIsLoadedInA(loaded);
      if (loaded) {
        sheet->setPlayerInA(view->player());
        sheet->setLocationForMovieInA(view->movieURL());
      }
    }
  }
  beginSheet(sheet);
}

// The Record Analysis window of a workspace controller, kept as its child while a session is open.
BRVScreencastWindowController *screencastController(MovieAreaViewController *controller) {
  // The child's presence is what marks a session as open. Only direct children are searched, so a
  // controller that has been detached from its parent no longer counts.
  return controller->findChild<BRVScreencastWindowController *>(QString(), Qt::FindDirectChildrenOnly);
}

// Locking takes away the miniaturize and zoom buttons, and unlocking brings them back. The
// autosave name is cleared on locking and is not restored on unlocking.
void setMainWindowLocked(bool locked) {
  AppWindow *window = mainWindow();
  if (!window) {
    return;
  }
  if (locked) {
    // The frame is not saved again while the application runs: the recording fixed it.
    window->setFrameAutosaveName(QString());
  }
  window->setMiniaturizeAndZoomButtonsShown(!locked);
}

// Undoes what openRecordAnalysisWindow() set up: the window lock, the progress flag and the
// disabled menu item. It also works when no session window exists, in which case only those three
// are reset.
void finishScreenRecording(MovieAreaViewController *controller) {
  setMainWindowLocked(false);
  if (BRVScreencastWindowController *screencast = screencastController(controller)) {
    screencast->window()->hide();
    // Deletion waits for the event loop, so the controller is detached as well. Otherwise
    // screencastController() would still find it, and a session opened right afterwards would
    // reuse an object about to be deleted.
    screencast->deleteLater();
    screencast->setParent(nullptr);
  }
  controller->setScreenRecordingInProgress(false);
  if (Application *application = Application::shared()) {
    application->sendAction(QStringLiteral("enableShowHideMenuItem:"), nullptr, QVariant(true));
  }
}

void openRecordAnalysisWindow(MovieAreaViewController *controller);

// An open session alone is not enough: the flag must be set, the window controller must exist and
// its recorder button must be enabled.
bool isRecordingClip(MovieAreaViewController *controller) {
  BRVScreencastWindowController *screencast = screencastController(controller);
  return controller->screenRecordingInProgress() && screencast &&
         screencast->shouldEnableScreenRecorderButton();
}

// Stopping a clip: the divider's text goes for a tenth of a second and comes back, then the recorder
// stops, so the clip ends on a freshly drawn divider.
void stopRecordingClip(MovieAreaViewController *controller, const ActionSender &sender) {
  // Runs in two passes. At 0 ms the divider's text is visible, so it is hidden and a second call
  // is scheduled. At 100 ms the text is hidden, so this branch is skipped, the text is shown again
  // and the recorder is stopped. If there is no split view or its text is already hidden, the
  // first call goes straight to stopping.
  BRVSplitView *split = controller->movieSplitView();
  if (split && split->showDividerText()) {
    split->setShowDividerText(false);
    QPointer<MovieAreaViewController> guard(controller);
    Dispatch::mainAfter(kDividerTextRetryMs, [guard, sender] {
      if (!guard) {
        return;
      }
      // The state is checked again because 100 ms have passed.
      if (isRecordingClip(guard)) {
        stopRecordingClip(guard, sender);
      } else if (BRVSplitView *divider = guard->movieSplitView()) {
        // The clip ended meanwhile (the application was left): only the text comes back.
        divider->setShowDividerText(true);
      }
    });
    return;
  }
  if (split) {
    split->setShowDividerText(true);
  }
  // The pointer is not tested here. Both callers, showRecordingHUD() and the delayed call above,
  // check isRecordingClip() first, and that requires the controller to exist. A new caller must do
  // the same.
  screencastController(controller)->handleScreenRecorderButtonPushed(sender);
}

// One action with two meanings: it stops the clip being recorded, or else opens the recording
// window once the microphone may be used.
void showRecordingHUD(MovieAreaViewController *controller, const ActionSender &sender) {
  if (isRecordingClip(controller)) {
    stopRecordingClip(controller, sender);
    return;
  }
  // The answer may come after the user has dealt with a system prompt, by which time the workspace
  // can be gone.
  QPointer<MovieAreaViewController> guard(controller);
  BRVMediaAuth::requestAuthorizationForMediaType(MediaTypeAudio, [guard](bool granted) {
    if (!guard) {
      return;
    }
    if (!granted) {
      BRVMediaAuth::showAlertForMissingAuthorizationOfType(MediaTypeAudio);
      return;
    }
    openRecordAnalysisWindow(guard);
  });
}

// The microphone and the screen recording permission are checked before anything is changed, so an
// early return leaves the main window unlocked and the progress flag as it was.
void openRecordAnalysisWindow(MovieAreaViewController *controller) {
  BRVScreencastWindowController *screencast = screencastController(controller);
  // Allowed is not enough: without a microphone there is nothing to record the voice with.
  if (!AudioRecorder::hasInputDevice()) {
    Alert alert;
    alert.setMessageText(localizedString(QStringLiteral("No microphone is available.")));
    alert.setInformativeText(localizedString(QStringLiteral(
        "Record Analysis records your voice over the videos. Connect a microphone and try again.")));
    alert.addButtonWithTitle(localizedString(QStringLiteral("OK")));
    alert.runModal();
    return;
  }
  if (!ScreenRecorder::checkForScreenRecordingPermission()) {
    ScreenRecorder::showAlertForMissingPermission();
    return;
  }
  setMainWindowLocked(true);
  controller->setScreenRecordingInProgress(true);
  if (Application *application = Application::shared()) {
    application->sendAction(QStringLiteral("enableShowHideMenuItem:"), nullptr, QVariant(false));
  }
  // A session window that is still open is reused. The settings below are applied in both cases,
  // since the toolbar heights may have changed since the last time.
  if (!screencast) {
    screencast = new BRVScreencastWindowController(QStringLiteral("BRVScreencastWindow"), controller);
  }
  EdgeInsets insets;
  // A missing toolbar counts as height 0. The bottom value comes from the left pane's toolbar
  // alone.
  insets.top = controller->toolbarContainer() ? controller->toolbarContainer()->height() : 0;
  BRVMoviePlayerViewController *left = controller->moviePlayerLeft();
  insets.bottom = left && left->movieToolbar() ? left->movieToolbar()->height() : 0;
  screencast->setViewRecordingInsets(insets);
  screencast->setViewToRecord(controller->view());
  screencast->setRecorderToolbarItem(controller->screenRecorderToolbarItem());
  screencast->setMainWindowRecordingTimeLabel(controller->recordingTimeLabel());
  screencast->window()->show();
  screencast->window()->raise();
}

} // namespace

// A null controller gives a null image, which checkCapture() turns into a message to the user.
QImage videoAreaScreenshotImage(MovieAreaViewController *controller) {
  return controller ? controller->videoAreaScreenshotImage() : QImage();
}

// The closures hold only a guarded pointer, so they neither keep the controller alive nor call
// into it after it is gone.
void install(MovieAreaViewController *controller) {
  QPointer<MovieAreaViewController> guard(controller);
  // Turns a plain function taking the controller into an action handler and drops the sender.
  // showRecordingHUD() is registered by hand below because it passes the sender on to the
  // recorder.
  const auto action = [guard](void (*body)(MovieAreaViewController *)) {
    return [guard, body](const ActionSender &) {
      if (guard) {
        body(guard);
      }
    };
  };
  controller->registerAction(QStringLiteral("exportSequence:"), action(&exportSequence));
  controller->registerAction(QStringLiteral("exportScreenshot:"), action(&exportScreenshot));
  controller->registerAction(QStringLiteral("exportImage:"), action(&printDocument));
  controller->registerAction(QStringLiteral("printDocument:"), action(&printDocument));
  controller->registerAction(QStringLiteral("exportMovie:"), action(&exportMovie));
  controller->registerAction(QStringLiteral("showRecordingHUD:"), [guard](const ActionSender &sender) {
    if (guard) {
      showRecordingHUD(guard, sender);
    }
  });
  controller->registerAction(QStringLiteral("finishScreenRecording:"), action(&finishScreenRecording));
  // While recording, Record Analysis is the recorder's own button.
  controller->setScreenRecorderButtonEnabledQuery([guard] {
    // Without an open session the answer is false.
    BRVScreencastWindowController *screencast = guard ? screencastController(guard) : nullptr;
    return screencast && screencast->shouldEnableScreenRecorderButton();
  });
  // Content in one pane is enough to enable the export item. The result is not returned but sent
  // on as another action with a boolean argument.
  controller->registerAction(QStringLiteral("validateExportToolbarItem:"), [guard](const ActionSender &) {
    if (!guard) {
      return;
    }
    const bool enabled = hasContent(guard, true) || hasContent(guard, false);
    if (Application *application = Application::shared()) {
      application->sendAction(QStringLiteral("setExportToolbarItemEnabled:"), nullptr, QVariant(enabled));
    }
  });
}

// Must run after a factory has been set; with none there is nothing to wrap and the call has no
// effect. Calling it twice would wrap the wrapper, and install() would run twice on each
// controller.
void registerWithWorkspace() {
  const MainWindowPanes::Factory inner = MainWindowPanes::movieAreaViewControllerFactory();
  if (!inner) {
    return;
  }
  MainWindowPanes::setMovieAreaViewControllerFactory(
      [inner](MainWindowController *owner) -> ViewController * {
        ViewController *controller = inner(owner);
        // A controller of another type, or null, passes through unchanged.
        if (auto *area = qobject_cast<MovieAreaViewController *>(controller)) {
          install(area);
        }
        return controller;
      });
}

} // namespace WorkspaceHandOffs
