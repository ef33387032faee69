// The check-and-repair sheet itself: its layout, the two buttons, the change to the working look and
// the order of the check's steps. The steps are in _Check.cpp and _Recreate.cpp.
#include "shell/maintenance/BRVDatabaseValidationWindowController.h"

#include "platform/foundation/Bundle.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/Application.h"
#include "shell/model/BRVAppWorkspace.h"
#include "shell/model/BRVCoreDataStack.h"
#include "shell/support/StringBRVExtensions.h"
#include "ui_BRVDatabaseValidationWindow.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>

namespace {

constexpr int kWorkingHeight = 121;
constexpr int kFadeMilliseconds = 250;
// Longer than the fade, so that the working look is normally complete before validateData()
// occupies the main thread and stops the sheet from repainting.
constexpr int kValidationDelayMilliseconds = 750;

// Reuses the effect a widget already has. Setting a new one would delete the old one, and with it
// the target of an animation still running on it.
QGraphicsOpacityEffect *opacityOf(QWidget *widget) {
  auto *effect = qobject_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect());
  if (!effect) {
    effect = new QGraphicsOpacityEffect(widget);
    widget->setGraphicsEffect(effect);
  }
  return effect;
}

// No start value is set, so the fade begins at whatever opacity the widget has when the animation
// starts.
QPropertyAnimation *fade(QWidget *widget, qreal to, QObject *parent) {
  auto *animation = new QPropertyAnimation(opacityOf(widget), "opacity", parent);
  animation->setDuration(kFadeMilliseconds);
  animation->setEndValue(to);
  return animation;
}

} // namespace

BRVDatabaseValidationWindowController::BRVDatabaseValidationWindowController(const QString &windowNibName,
                                                                             QObject *parent)
    : WindowController(windowNibName, parent) {
  // Without a shared application there is nobody to present the error, so it goes to the log file
  // instead.
  presentError = [](const Error &error) {
    if (Application *application = Application::shared()) {
      application->presentError(error);
    } else {
      BRVExtensions::logStringToFile("%@", {error.localizedDescription()});
    }
  };
  // Does nothing when the window is not loaded or is not attached as a sheet, so the check can
  // also run without one.
  endSheet = [this](int returnCode) {
    AppWindow *sheet = isWindowLoaded() ? window() : nullptr;
    if (sheet && sheet->sheetParent()) {
      sheet->sheetParent()->endSheet(sheet, ModalResponse(returnCode));
    }
  };
  registerAction(QStringLiteral("cancelValidation:"), this,
                 &BRVDatabaseValidationWindowController::cancelValidation);
  registerAction(QStringLiteral("performValidation:"), this,
                 &BRVDatabaseValidationWindowController::performValidation);
}

BRVDatabaseValidationWindowController::~BRVDatabaseValidationWindowController() = default;

void BRVDatabaseValidationWindowController::loadWindow() {
  auto *window = new AppWindow;
  auto *content = new QWidget;
  _form = std::make_unique<Ui::BRVDatabaseValidationWindow>();
  _form->setupUi(content);
  window->setContentView(content);
  window->setWindowTitle(content->windowTitle());
  window->resize(content->size());
  setWindow(window);
}

void BRVDatabaseValidationWindowController::awakeFromNib() {
  // The working message and the progress are there from the start, invisible, so that the sheet keeps
  // its size while they fade in.
  opacityOf(progressLabel())->setOpacity(0);
  opacityOf(progressIndicator())->setOpacity(0);
  connect(cancelButton(), &QPushButton::clicked, this, [this] { cancelValidation(); });
  connect(validateButton(), &QPushButton::clicked, this, [this] { performValidation(); });
}

// Like the other outlets, null until the window is loaded; showFailureInSheet() relies on this to
// notice that there is no sheet to write into.
QLabel *BRVDatabaseValidationWindowController::validationNote() const {
  return _form && isWindowLoaded() ? _form->validationNote : nullptr;
}

QPushButton *BRVDatabaseValidationWindowController::cancelButton() const {
  return _form && isWindowLoaded() ? _form->cancelButton : nullptr;
}

QPushButton *BRVDatabaseValidationWindowController::validateButton() const {
  return _form && isWindowLoaded() ? _form->validateButton : nullptr;
}

QLabel *BRVDatabaseValidationWindowController::progressLabel() const {
  return _form && isWindowLoaded() ? _form->progressLabel : nullptr;
}

QProgressBar *BRVDatabaseValidationWindowController::progressIndicator() const {
  return _form && isWindowLoaded() ? _form->progressIndicator : nullptr;
}

void BRVDatabaseValidationWindowController::cancelValidation(const ActionSender &) {
  endSheet(1);
}

void BRVDatabaseValidationWindowController::performValidation(const ActionSender &) {
  if (_started) {
    return; // one check per controller
  }
  // Set before the delay starts, so a second click or a repeated action cannot schedule a second
  // check.
  _started = true;
  if (AppWindow *sheet = window()) {
    validateButton()->setEnabled(false);
    cancelButton()->setEnabled(false);
    auto *animations = new QParallelAnimationGroup(this);
    animations->addAnimation(fade(validationNote(), 0, animations));
    animations->addAnimation(fade(progressLabel(), 1, animations));
    animations->addAnimation(fade(progressIndicator(), 1, animations));
    // The note makes room: same origin and width, the working height.
    auto *resize = new QPropertyAnimation(sheet, "size", animations);
    resize->setDuration(kFadeMilliseconds);
    resize->setEndValue(QSize(sheet->width(), kWorkingHeight));
    // The note is hidden only once the sheet has shrunk; hiding it earlier would make the layout
    // jump during the fade. It is looked up again because the callback runs later.
    connect(resize, &QPropertyAnimation::finished, this, [this] {
      if (QLabel *note = validationNote()) {
        note->setVisible(false);
      }
    });
    // A minimum height above the working height would otherwise stop the shrinking short.
    sheet->setMinimumHeight(0);
    animations->addAnimation(resize);
    // The single animations are children of the group, so deleting it when it stops frees them as
    // well.
    animations->start(QAbstractAnimation::DeleteWhenStopped);
    progressIndicator()->setRange(0, 0); // busy
  }
  // Passing this as the context drops the call if the controller is destroyed during the delay.
  QTimer::singleShot(kValidationDelayMilliseconds, this, [this] { validateData(); });
}

void BRVDatabaseValidationWindowController::fail(const QString &reason) {
  // Only the first reason is kept and logged, as later ones often follow from it. A non-empty
  // reason is also the flag by which validateData() skips deleting and creating, so an empty one
  // would not count as a failure.
  if (_failureReason.isEmpty()) {
    _failureReason = reason;
    BRVExtensions::logStringToFile("Library check: %@", {reason});
  }
}

void BRVDatabaseValidationWindowController::showFailureInSheet() {
  QLabel *note = validationNote();
  if (!note) {
    endSheet(1);
    return;
  }
  note->setText(localizedString(QStringLiteral("The library was not changed, because the check could not "
                                               "compare it with the data bundle:")) +
                QStringLiteral("\n\n") + _failureReason);
  // Takes back the working look: the note was both hidden and faded out, so it needs visibility
  // and opacity restored.
  note->setVisible(true);
  opacityOf(note)->setOpacity(1);
  opacityOf(progressLabel())->setOpacity(0);
  opacityOf(progressIndicator())->setOpacity(0);
  // A range other than 0 to 0 ends the busy animation.
  progressIndicator()->setRange(0, 1);
  // A controller runs one check only, so closing is the one choice left; the button still calls
  // cancelValidation().
  validateButton()->setVisible(false);
  cancelButton()->setText(localizedString(QStringLiteral("Close")));
  cancelButton()->setEnabled(true);
  cancelButton()->setDefault(true);
  if (AppWindow *sheet = window()) {
    // The sheet only grows here: from 121 high with a hint of 260 it becomes 260, while a hint of
    // 90 leaves it at 121.
    sheet->resize(sheet->width(), std::max(sheet->height(), sheet->sizeHint().height()));
  }
}

void BRVDatabaseValidationWindowController::validateData() {
  ManagedObjectContext *moc = context();
  _bundleFilePath = BRVCoreDataStack::applicationDataBundlePath();
  _failureReason.clear();
  _journalRefusalPresented = false;
  if (!moc || _bundleFilePath.isEmpty()) {
    fail(localizedString(QStringLiteral("The library store or its data bundle is not open.")));
  } else {
    // The comparison needs both sides whole: when the listing or the walk failed, deleting or creating
    // from it would take present files as missing and reached records as unreached.
    retrieveFileAndFolderList();
    retrieveDatabaseFilesAndFolders();
    // Works on the poster names collected by the walk, so it has to come after it. A poster is
    // rewritten under its own name, and no record needs changing.
    convertThumbnailsIfNecessary();
    if (_failureReason.isEmpty()) {
      for (const char *entity : {"Student", "Lesson", "Model", "OtherFolder", "Video"}) {
        deleteOrphanedManagedObjectsFromEntityNamed(QString::fromLatin1(entity));
        // Writes deletions that had no file to move. Where files were involved, the step's journal
        // has already committed them, and this call finds nothing to save.
        save();
      }
      // Has to precede the creation: a record for "OTHER/Clip.mov" whose only match on disk is
      // "OTHER/clip.mov" takes that spelling here and so counts as recorded.
      deleteDatabaseObjectsForItemsNotInBundle();
      save();
      createDatabaseObjectsForNewItemsInBundle();
      save();
    }
  }
  // Errors from save() are presented but set no reason, so the sheet still ends after them.
  if (_failureReason.isEmpty()) {
    endSheet(1);
  } else {
    showFailureInSheet();
  }
}
