// The outputs of a finished analysis: the library, a new e-mail and the disk, optionally compressed.

#include "recording/BRVScreencastWindowController.h"

#include "library/ImportWindowLocationsMenuUtilities.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/Asset.h"
#include "platform/media/Player.h"
#include "platform/store/EntityDescription.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Application.h"
#include "platform/ui/SavePanel.h"
#include "recording/ExportSupport.h"
#include "recording/ScreenRecordingCompression.h"
#include "shell/model/BRVCDImportData.h"
#include "shell/model/BRVCDSourceListItem.h"
#include "shell/model/BRVCoreDataStack.h"
#include "shell/support/FileManagerNLTExtensions.h"

#include "platform/layers/PlayerLayer.h"
#include "shell/model/BRVCDSourceListItem.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QStackedWidget>
#include <QUuid>

#include <algorithm>

namespace {

// The list is taken by value, so the caller's list keeps its order. Strings that differ only in
// case compare as equal here, and std::sort promises no order between them.
QStringList sortedCaseInsensitively(QStringList list) {
  std::sort(list.begin(), list.end(),
            [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  return list;
}

} // namespace

// The name loses its last suffix and then its first three characters, which leaves room for a
// prefix that fixes the sort order: "01 High.plist" becomes "High". A base name of three
// characters or fewer gives an empty title.
QString BRVScreencastWindowController::encodingTitleForFileName(const QString &fileName) {
  const QString base = QFileInfo(fileName).completeBaseName();
  return base.size() > 3 ? base.mid(3) : QString();
}

// Bundled definitions come first, then those from the application support folder, each group
// sorted on its own. The title comes from the file name but the stored choice is matched by full
// path, so two files with the same name in both places remain distinct choices.
QList<BRVEncodingMenuItem> BRVScreencastWindowController::generateEncodingQualityMenu() {
  const QString stored =
      UserDefaults::standardUserDefaults()->stringForKey(SelectedVideoEncodingDefinitionPath);
  QList<BRVEncodingMenuItem> items;
  const auto add = [&](const QString &path) {
    items.append({encodingTitleForFileName(QFileInfo(path).fileName()), path, path == stored ? 1 : 0});
  };
  for (const QString &path : sortedCaseInsensitively(Bundle::mainBundle().pathsForResourcesOfType(
           QStringLiteral("plist"), QStringLiteral("VideoEncodingDefinitions")))) {
    add(path);
  }
  const QDir own(
      QDir(NLTExtensions::nlt_appSupportDirectory()).filePath(QStringLiteral("VideoEncodingDefinitions")));
  QStringList names;
  for (const QString &name : own.entryList(QDir::Files)) {
    // The suffix test is case-sensitive, so "01 High.PLIST" is left out.
    if (QFileInfo(name).suffix() == QLatin1String("plist")) {
      names << name;
    }
  }
  bool first = true;
  for (const QString &name : sortedCaseInsensitively(names)) {
    // The separator is added only when the first file of the second group turns up, so the menu
    // never ends in a separator when that group is empty.
    if (first) {
      items.append({QString(), QString(), 0});
      first = false;
    }
    add(own.filePath(name));
  }
  return items;
}

// Playback and its timer are stopped before the view changes. The check boxes are then restored
// and the buttons brought into line with them, so step 4 appears in a consistent state.
void BRVScreencastWindowController::showRecordingActions(const ActionSender &) {
  if (_player && _player->rate() > 0) {
    _player->pause();
  }
  mPlaybackTimer.stop();
  UserDefaults *defaults = UserDefaults::standardUserDefaults();
  // These fallback values have to be registered before the three reads below. With nothing stored,
  // only the library output starts out checked.
  defaults->registerDefaults({{ImportIntoLibraryScreenRecordingUserDefault, true},
                              {AttachToEmailScreenRecordingUserDefault, false},
                              {SaveToDiskScreenRecordingUserDefault, false}});
  _importIntoLibraryButton->setChecked(defaults->boolForKey(ImportIntoLibraryScreenRecordingUserDefault));
  _attachToEmailButton->setChecked(defaults->boolForKey(AttachToEmailScreenRecordingUserDefault));
  _saveToDiskButton->setChecked(defaults->boolForKey(SaveToDiskScreenRecordingUserDefault));
  // This also runs changeOption, which sets the finish button from the boxes just restored.
  selectLibraryItem();
  swapView(_step3View, _step4View);
}

// Recomputes the enabled state of the finish button and the encoding menu from the current
// choices, then stores those choices. With no output checked both are disabled. With the library
// as the only output and the STUDENTS entry chosen, only the finish button is disabled. In the
// remaining cases the finish button depends on whether a separator is selected in the encoding
// menu.
void BRVScreencastWindowController::changeOption(const ActionSender &) {
  const bool import = _importIntoLibraryButton->isChecked();
  const bool email = _attachToEmailButton->isChecked();
  const bool save = _saveToDiskButton->isChecked();
  // The entry is recognised by its displayed text, so its label has to come from the same
  // translation as the string here. Trimming lets the label carry indentation.
  const bool studentsChosen =
      _libraryLocationPopupButton->currentText().trimmed() == localizedString(QStringLiteral("STUDENTS"));
  const int encodingIndex = _encodingQualityPopupButton->currentIndex();
  // The combo box index is used directly in _encodings, so both must hold the same items in the
  // same order. The range check covers index -1, which QComboBox reports when nothing is selected.
  const bool separatorChosen =
      encodingIndex >= 0 && encodingIndex < _encodings.size() && _encodings.at(encodingIndex).isSeparator();
  if (!import && !email && !save) {
    _finishRecordingProcessButton->setEnabled(false);
    _encodingQualityPopupButton->setEnabled(false);
  } else if (import && !email && !save && studentsChosen) {
    // selectLibraryItem disables the import box for this entry but does not uncheck it, so import
    // can still be true here. Checking e-mail or disk as well leads to the last branch instead.
    _finishRecordingProcessButton->setEnabled(false);
    _encodingQualityPopupButton->setEnabled(true);
  } else {
    _finishRecordingProcessButton->setEnabled(!separatorChosen);
    _encodingQualityPopupButton->setEnabled(true);
  }
  UserDefaults *defaults = UserDefaults::standardUserDefaults();
  defaults->setBool(import, ImportIntoLibraryScreenRecordingUserDefault);
  defaults->setBool(email, AttachToEmailScreenRecordingUserDefault);
  defaults->setBool(save, SaveToDiskScreenRecordingUserDefault);
  const QString path = _encodingQualityPopupButton->currentData().toString();
  // A separator has no path, and neither has an empty selection. Both remove the stored choice
  // instead of saving an empty string.
  if (path.isEmpty()) {
    defaults->removeObjectForKey(SelectedVideoEncodingDefinitionPath);
  } else {
    defaults->setObject(path, SelectedVideoEncodingDefinitionPath);
  }
  defaults->synchronize();
}

// The import box is updated first, then changeOption recomputes the buttons that depend on the
// same library entry.
void BRVScreencastWindowController::selectLibraryItem(const ActionSender &) {
  const bool studentsChosen =
      _libraryLocationPopupButton->currentText().trimmed() == localizedString(QStringLiteral("STUDENTS"));
  _importIntoLibraryButton->setEnabled(!studentsChosen);
  changeOption();
}

void BRVScreencastWindowController::discardRecording(const ActionSender &) {
  Alert alert;
  alert.setMessageText(localizedString(QStringLiteral("Are you sure you want to discard this analysis?")));
  alert.setInformativeText(
      localizedString(QStringLiteral("Once discarded your analysis will be unrecoverable.")));
  alert.addButtonWithTitle(localizedString(QStringLiteral("Do Not Discard")));
  alert.addButtonWithTitle(localizedString(QStringLiteral("Discard Analysis")));
  // The return code follows the order in which the buttons were added, so swapping the two calls
  // above would turn "Do Not Discard" into the destructive choice. A response other than the
  // second button keeps the analysis.
  if (alert.runModal() == AlertSecondButtonReturn) {
    sendRecordingFinishedAction();
  }
}

// Menu value 2 compresses the movie first; other values go straight to the outputs. The quit lock
// is taken before either path starts.
void BRVScreencastWindowController::finishRecordingProcess(const ActionSender &) {
  _timeToAppendCurrentSession = MediaTime::indefinite();
  takeQuitLock();
  if (_videoQualityPopupButton->currentData().toInt() == 2) {
    swapView(_step4View, _step4EncodingView);
    encodeFinalVideoToSize(2);
    // The outputs must wait for the compression, whose callback calls
    // completeRecordingWithSelectedActions itself. Going on here would hand out the movie while it
    // is still being replaced.
    return;
  }
  completeRecordingWithSelectedActions();
}

// The first button carries on with the movie at the current recording path. Any other response
// ends the recording without producing an output.
void BRVScreencastWindowController::showCompressionError() {
  Alert alert;
  alert.setMessageText(localizedString(QStringLiteral("UnableToCompressErrorTitle")));
  alert.setInformativeText(localizedString(QStringLiteral("UnableToCompressErrorMessage")));
  alert.addButtonWithTitle(localizedString(QStringLiteral("UnableToCompressErrorUseFull")));
  alert.addButtonWithTitle(localizedString(QStringLiteral("UnableToCompressErrorDiscard")));
  if (alert.runModal() == AlertFirstButtonReturn) {
    completeRecordingWithSelectedActions();
  } else {
    sendRecordingFinishedAction();
  }
}

// Runs the chosen outputs in the order disk, library, e-mail. Disk comes first because its panel
// can be cancelled, and at that point nothing has been imported or mailed yet.
void BRVScreencastWindowController::completeRecordingWithSelectedActions() {
  const QString movie = currentRecordingPath();
  // The window is made transparent rather than closed, so that a cancelled panel can bring it back
  // with its choices intact.
  window()->setWindowOpacity(0);
  if (_saveToDiskButton->isChecked()) {
    SavePanel panel;
    panel.setCanCreateDirectories(true);
    panel.setNameFieldStringValue(localizedString(QStringLiteral("Zembrix Analysis")));
    panel.setAllowedFileTypes({localizedString(QStringLiteral("mp4"))});
    if (panel.runModal() != ModalResponseOK) {
      // Nothing else happens: the outputs are offered again (a compressed movie is not compressed twice).
      window()->setWindowOpacity(1);
      _videoQualityPopupButton->setCurrentIndex(_videoQualityPopupButton->findData(1));
      // The visible step is either the output choices or the encoding view, depending on whether a
      // compression ran, so the view to leave is read from the stack.
      swapView(_steps->currentWidget(), _step4View);
      return;
    }
    Error error;
    // A failed copy is reported but does not end the method. The library and e-mail outputs below
    // still run with the same movie.
    if (!ExportSupport::copyReplacing(movie, panel.URL().toLocalFile(), &error)) {
      Alert alert;
      const QString description = error.localizedDescription();
      alert.setMessageText(
          description.isEmpty()
              ? localizedString(QStringLiteral("The file could not be saved."))
              : Format::string(
                    QStringLiteral("%@ %@"),
                    {localizedString(QStringLiteral("The file could not be saved:")), description}));
      alert.setInformativeText(QString());
      alert.addButtonWithTitle(localizedString(QStringLiteral("OK")));
      alert.runModal();
    }
  }
  if (_importIntoLibraryButton->isChecked()) {
    if (BRVCoreDataStack *stack = BRVCoreDataStack::applicationStack()) {
      // The cast gives null if the new object is not a BRVCDImportData, and the import is then
      // skipped.
      auto *row = dynamic_cast<BRVCDImportData *>(EntityDescription::insertNewObjectForEntityForName(
          QStringLiteral("ImportData"), stack->managedObjectContext()));
      if (row) {
        row->setFileName(movie);
        row->setParentObject(qobject_cast<BRVCDSourceListItem *>(
            _libraryLocationPopupButton->currentData().value<QObject *>()));
        row->setTitle(Format::string(QStringLiteral("Analysis %@"),
                                     {QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))}));
        // The receiver gets nothing but the row, so file name, parent and title must be filled in
        // before the action is sent.
        if (Application *application = Application::shared()) {
          application->sendAction(QStringLiteral("storeScreenRecording:"), nullptr,
                                  QVariant::fromValue<QObject *>(row));
        }
      }
    }
  }
  if (_attachToEmailButton->isChecked()) {
    // The callback captures nothing and shows its alert without a parent window. It therefore does
    // not depend on this controller, which finishes below whatever the e-mail result is.
    ExportSupport::emailAttachment(
        movie, localizedString(QStringLiteral("Zembrix Analysis")), [](bool composed, const Error &error) {
          if (!composed) {
            ExportSupport::showFailureAlert(
                nullptr, localizedString(QStringLiteral("The analysis could not be e-mailed.")),
                error.localizedDescription());
          }
        });
  }
  sendRecordingFinishedAction();
}

// The size does not change the settings: the compression is always to half size.
void BRVScreencastWindowController::encodeFinalVideoToSize(int) {
  // The review player lets go of the movie before it is replaced.
  if (_playerLayer) {
    // The layer is detached before the player is released, so it does not go on using a player
    // that is about to go away.
    _playerLayer->setPlayer(nullptr);
  }
  _player.reset();
  // The guarded pointer becomes null if the controller is destroyed before the compression reports
  // back, and the callback then does nothing.
  QPointer<BRVScreencastWindowController> self(this);
  compressScreenRecording(currentRecordingPath(), [self](bool ok, const Error &error) {
    if (!self) {
      return;
    }
    if (ok) {
      self->completeRecordingWithSelectedActions();
    } else if (error.domain() == MediaErrorDomain && error.code() == qint64(MediaErrorCode::Cancelled)) {
      // A cancelled compression ends the recording without an error alert. Domain and code are
      // tested together because a code has meaning only within its domain.
      self->sendRecordingFinishedAction();
    } else {
      self->showCompressionError();
    }
  });
}
