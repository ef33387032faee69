/*
 * Runs a sheet that exports one of two loaded movies, either as a copy at a chosen place or as an
 * e-mail attachment. Both routes take the movie from selectedMovieLocation, which follows the pane
 * radio buttons, and both hold the busy flag until their result arrives. Success ends the sheet,
 * while a failure shows an alert and leaves it open for another try. The file copy runs on a
 * background queue and hands its result back to the main thread, where the controls are touched.
 */
#include "recording/ExportMovieWindowController.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileSystem.h"
#include "platform/layers/LayerHostWidget.h"
#include "platform/ui/SavePanel.h"
#include "recording/ExportSupport.h"
#include "shell/model/BRVAppWorkspace.h"
#include "shell/support/StringBRVExtensions.h"

#include "ui_ExportMovieWindow.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>
#include <QVBoxLayout>

namespace {

// Every word's first letter upper case, the rest lower case; words are separated by white space.
QString capitalized(const QString &text) {
  QString result = text.toLower();
  bool startOfWord = true;
  for (QChar &c : result) {
    if (c.isSpace()) {
      startOfWord = true;
    } else if (startOfWord) {
      // The flag is cleared by the first character that is not a space, even one without an upper
      // case: "2ND take-one" becomes "2nd Take-one".
      c = c.toUpper();
      startOfWord = false;
    }
  }
  return result;
}

// The host is a child of the movie view and fills it without margins, so Qt deletes it with the
// view. The video keeps its proportions, and the black background shows where it does not cover
// the layer.
LayerHostWidget *hostPlayer(QWidget *movieView, Player *player) {
  auto *host = new LayerHostWidget(movieView);
  auto *layout = new QVBoxLayout(movieView);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(host);
  auto layer = Layer::make<PlayerLayer>();
  layer->setBackgroundColor(QColor(0, 0, 0, 255));
  layer->setVideoGravity(VideoGravity::ResizeAspect);
  layer->setPlayer(player);
  host->setLayer(layer);
  host->setWantsLayer(true);
  return host;
}

} // namespace

// The actions registered by name and the button signals connected in loadWindow lead to the same
// methods, so the guards inside those methods cover both routes.
ExportMovieWindowController::ExportMovieWindowController(const QString &windowNibName, QObject *parent)
    : WindowController(windowNibName, parent) {
  registerAction(QStringLiteral("selectMoviePane:"), this, &ExportMovieWindowController::selectMoviePane);
  registerAction(QStringLiteral("videoSaveToFile:"), this, &ExportMovieWindowController::videoSaveToFile);
  registerAction(QStringLiteral("videoEmail:"), this, &ExportMovieWindowController::videoEmail);
  registerAction(QStringLiteral("cancelSheet:"), this, &ExportMovieWindowController::cancelSheet);
}

// The destructor is defined here because the header only forward-declares the form, and
// std::unique_ptr needs the complete type to delete it.
ExportMovieWindowController::~ExportMovieWindowController() = default;

void ExportMovieWindowController::loadWindow() {
  auto *sheet = new AppWindow;
  auto *content = new QWidget;
  _form = std::make_unique<Ui::ExportMovieWindow>();
  _form->setupUi(content);
  sheet->setContentView(content);
  sheet->setWindowTitle(content->windowTitle());
  // The button is passed as sender because selectMoviePane decides by comparing the sender with
  // pane A's button.
  connect(_form->paneAButton, &QRadioButton::clicked, this,
          [this] { selectMoviePane(QVariant::fromValue<QObject *>(_form->paneAButton)); });
  connect(_form->paneBButton, &QRadioButton::clicked, this,
          [this] { selectMoviePane(QVariant::fromValue<QObject *>(_form->paneBButton)); });
  connect(_form->saveButton, &QPushButton::clicked, this, [this] { videoSaveToFile(); });
  connect(_form->emailButton, &QPushButton::clicked, this, [this] { videoEmail(); });
  connect(_form->cancelButton, &QPushButton::clicked, this, [this] { cancelSheet(); });
  setWindow(sheet);
}

// A pane without a movie is disabled and the selection moves to the other one. With both movies
// loaded, the selection stays as the form set it.
void ExportMovieWindowController::windowDidLoad() {
  if (_videoIsLoadedInB) {
    _hostB = hostPlayer(_form->movieViewB, _playerInB);
  } else {
    _form->paneBButton->setEnabled(false);
    _form->paneBButton->setChecked(false);
    _form->paneAButton->setChecked(true);
  }
  if (_videoIsLoadedInA) {
    _hostA = hostPlayer(_form->movieViewA, _playerInA);
  } else {
    _form->paneAButton->setEnabled(false);
    _form->paneAButton->setChecked(false);
    _form->paneBButton->setChecked(true);
  }
}

QUrl ExportMovieWindowController::selectedMovieLocation() const {
  // Until the form exists the answer is the movie in A.
  return _form && _form->paneBButton->isChecked() ? _locationForMovieInB : _locationForMovieInA;
}

// A URL that matches neither loaded movie leaves the selection unchanged. The loaded flags are
// tested too, so a location that is set for an unloaded pane cannot select it.
void ExportMovieWindowController::selectMovieAtURL(const QUrl &url) {
  window();
  // A is asked first: with the same file in both panes, A is chosen.
  if (url == _locationForMovieInA && _videoIsLoadedInA) {
    _form->paneAButton->setChecked(true);
    _form->paneBButton->setChecked(false);
  } else if (url == _locationForMovieInB && _videoIsLoadedInB) {
    _form->paneBButton->setChecked(true);
    _form->paneAButton->setChecked(false);
  }
}

void ExportMovieWindowController::selectMoviePane(const ActionSender &sender) {
  window();
  // Any sender other than pane A's button selects pane B.
  const bool a = senderAs<QObject>(sender) == _form->paneAButton;
  _form->paneAButton->setChecked(a);
  _form->paneBButton->setChecked(!a);
}

// With the bundle "/data/lib" and the movie "/data/lib/team one/RUN.mov", the remaining path is
// "/team one/RUN.mov" and the subject ends in "Team One | Run.mov". An empty bundle path leaves
// the whole path in the subject.
QString ExportMovieWindowController::emailSubjectForPath(const QString &moviePath,
                                                         const QString &dataBundlePath) {
  QString subject = localizedString(QStringLiteral("Zembrix Export - "));
  QString path = moviePath;
  if (!dataBundlePath.isEmpty()) {
    path.replace(dataBundlePath, QString());
  }
  const QStringList components = path.split('/');
  QStringList parts;
  // Index 0 is the empty text before the leading slash. The bundle path must therefore come
  // without a trailing slash, or the first folder name would be skipped instead.
  for (int i = 1; i < components.size(); ++i) {
    parts << capitalized(components.at(i));
  }
  return subject + parts.join(QStringLiteral(" | "));
}

bool ExportMovieWindowController::copyReplacing(const QString &from, const QString &to, Error *error) {
  return ExportSupport::copyReplacing(from, to, error);
}

void ExportMovieWindowController::setBusy(bool busy) {
  // The flag backs up the disabled buttons, since the registered actions can also reach the
  // methods without a click.
  _copying = busy;
  _form->saveButton->setEnabled(!busy);
  _form->emailButton->setEnabled(!busy);
}

void ExportMovieWindowController::videoSaveToFile(const ActionSender &) {
  window();
  if (_copying) {
    return;
  }
  const QUrl source = selectedMovieLocation();
  const QFileInfo sourceInfo(source.toLocalFile());
  // The panel is shared with the callback because it has to outlive this method, which returns
  // while the sheet may still be open.
  auto panel = std::make_shared<SavePanel>();
  panel->setCanCreateDirectories(true);
  panel->setNameFieldStringValue(sourceInfo.fileName());
  // A movie without an extension leaves the panel's file types unrestricted.
  if (!sourceInfo.suffix().isEmpty()) {
    panel->setAllowedFileTypes({sourceInfo.suffix().toLower()});
  }
  QPointer<ExportMovieWindowController> self(this);
  panel->beginSheetModalForWindow(window(), [self, panel, source](ModalResponse response) {
    if (!self || response != ModalResponseOK) {
      return; // cancelled: the sheet stays
    }
    // Both paths are read here, before the work moves to the background, so that the copy needs
    // neither the panel nor the controller.
    const QString from = source.toLocalFile();
    const QString to = panel->URL().toLocalFile();
    self->setBusy(true);
    // Movies are large: the copy runs off the main thread.
    Dispatch::globalAsync(QualityOfService::UserInitiated, [self, from, to] {
      Error error;
      const bool copied = copyReplacing(from, to, &error);
      Dispatch::mainAsync([self, copied, error] {
        // The controller may have gone while the copy ran. The copy itself is finished by then,
        // and only the reporting is dropped.
        if (!self) {
          return;
        }
        // Busy is cleared before the result is examined, so the buttons work again if the sheet
        // stays open.
        self->setBusy(false);
        if (!copied) {
          BRVExtensions::logStringToFile(QStringLiteral("%@: %@"),
                                         {localizedString(QStringLiteral("Error")), error.description()});
          ExportSupport::showFailureAlert(self->window(),
                                          localizedString(QStringLiteral("The movie could not be saved.")),
                                          error.localizedDescription());
          return;
        }
        self->window()->endAsSheet(1);
      });
    });
  });
}

// The movie's own path is passed on without a copy being made here. The busy state lasts until the
// callback, which blocks a save or a second e-mail in the meantime.
void ExportMovieWindowController::videoEmail(const ActionSender &) {
  window();
  if (_copying) {
    return;
  }
  const QString path = selectedMovieLocation().toLocalFile();
  const QString subject =
      emailSubjectForPath(path, BRVAppWorkspace::sharedInstance()->fullPathForDataBundle());
  setBusy(true);
  QPointer<ExportMovieWindowController> self(this);
  ExportSupport::emailAttachment(path, subject, [self](bool composed, const Error &error) {
    if (!self) {
      return;
    }
    self->setBusy(false);
    if (!composed) {
      ExportSupport::showFailureAlert(self->window(),
                                      localizedString(QStringLiteral("The movie could not be e-mailed.")),
                                      error.localizedDescription());
      return;
    }
    self->window()->endAsSheet(1);
  });
}

void ExportMovieWindowController::cancelSheet(const ActionSender &) {
  // The code is the same 1 as after a successful export, so it does not tell the two endings
  // apart.
  window()->endAsSheet(1);
}
