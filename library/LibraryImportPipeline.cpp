/*
 * Turns files and folders into ImportData rows and runs the import sheet that shows them. Staging
 * refuses while a sheet is attached to the library window, clears the old rows, expands folders
 * one level, sets aside the names that hasUnreadableName() flags, inserts a row for each remaining
 * file and opens the sheet. The sheet's end goes to the host when there is one, otherwise straight
 * to importSheetDidEnd(), which clears the rows or schedules the store. The rows are shared by
 * staging, sheet and store, so clearing them at the wrong moment would take them from whichever is
 * at work.
 */
#include "library/LibraryImportPipeline.h"

#include "library/ImportWindowController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Format.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/ui/Alert.h"
#include "platform/ui/AppWindow.h"
#include "shell/media/JQMovieFileHelper.h"
#include "shell/model/BRVAppWorkspace.h"
#include "shell/model/BRVCDImportData.h"
#include "shell/model/BRVCDLesson.h"
#include "shell/model/BRVCDModel.h"
#include "shell/model/BRVCDOtherFolder.h"
#include "shell/model/BRVCDStudent.h"
#include "shell/model/BRVCDVideo.h"
#include "shell/model/BRVCDVideoGroup.h"
#include "shell/model/BRVCoreDataManager.h"
#include "shell/model/BRVCoreDataStack.h"
#include "shell/support/StringBRVExtensions.h"
#include "shell/support/URLZembrix.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>

namespace {

const QString kCreationDateFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
constexpr int kStoreDelayMs = 100;

bool isImportableFile(const QUrl &url) {
  return Zembrix::isAudioVisualFile(url) || Zembrix::isImageFile(url);
}

// The list of names for the alert, one a line.
QString nameList(const QList<QUrl> &urls) {
  QStringList names;
  for (const QUrl &url : urls) {
    names.append(QFileInfo(url.toLocalFile()).fileName());
  }
  return names.join(QLatin1Char('\n'));
}

} // namespace

bool LibraryImportPipeline::hasUnreadableName(const QUrl &url) {
  if (!url.isLocalFile()) {
    return false;
  }
  // A dropped address keeps the name's own bytes percent-encoded.
  const QByteArray raw = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  decoder.decode(raw);
  if (decoder.hasError()) {
    return true;
  }
  // A name read from a folder or a file dialog has had its bytes replaced already: it names nothing.
  const QString path = url.toLocalFile();
  // Both conditions are needed: a file may really have the replacement character in its name, and
  // then it exists under that name and can be imported.
  return path.contains(QChar::ReplacementCharacter) && !FileSystem::itemExists(path);
}

// The first relation that is set wins, in the order lesson, model, other folder. The group is the
// last resort and is returned as it is, null included, so callers must expect null.
BRVCDSourceListItem *LibraryImportPipeline::containerOfVideo(const BRVCDVideo *video) {
  if (BRVCDLesson *l = video->lesson()) {
    return l;
  }
  if (BRVCDModel *m = video->model()) {
    return m;
  }
  if (BRVCDOtherFolder *f = video->otherFolder()) {
    return f;
  }
  return video->videoGroup();
}

LibraryImportPipeline::LibraryImportPipeline(LibraryImportHost *host, QObject *parent)
    : QObject(parent), _host(host) {}

LibraryImportPipeline::~LibraryImportPipeline() = default;

// The QPointer empties itself when the controller is destroyed and the cast passes null on, so
// callers get a live controller or null.
ImportWindowController *LibraryImportPipeline::importWindowController() const {
  return qobject_cast<ImportWindowController *>(_importWindowController.data());
}

// ---- Staging ----

bool LibraryImportPipeline::fileUrlsAreValidForImport(const QList<QUrl> &urls) {
  return std::any_of(urls.begin(), urls.end(), isImportableFile);
}

QList<QUrl> LibraryImportPipeline::importableFileURLs(const QList<QUrl> &urls,
                                                      const QString &skippedLogLine) {
  auto logSkipped = [&](const QString &path) {
    if (skippedLogLine.isEmpty()) {
      BRVExtensions::logStringToFile(
          QStringLiteral("Not staged for import, neither a movie nor an image: %@"), {path});
    } else {
      BRVExtensions::logToFile(skippedLogLine);
    }
  };
  QList<QUrl> files;
  for (const QUrl &url : urls) {
    const QString path = url.toLocalFile();
    bool isDirectory = false;
    // fileExists() fills isDirectory, so it has to stand before the last operand. Remote addresses
    // and missing files enter this branch too and are judged by their type alone.
    if (!url.isLocalFile() || !FileSystem::fileExists(path, &isDirectory) || !isDirectory) {
      // A name that is not valid text goes on to staging, which tells the user.
      if (isImportableFile(url) || hasUnreadableName(url)) {
        files.append(url);
      } else {
        logSkipped(path);
      }
      continue;
    }
    files += filesOfFolder(path, skippedLogLine);
  }
  return files;
}

QList<QUrl> LibraryImportPipeline::filesOfFolder(const QString &folder, const QString &skippedLogLine) {
  // A folder gives its own files, one level deep, in name order; other files stay out silently.
  QList<QUrl> files;
  // A folder that cannot be listed counts as an empty one.
  for (const QString &name : FileSystem::contentsOfDirectory(folder).value_or(QStringList())) {
    const QString entry = folder + QLatin1Char('/') + name;
    const QUrl url = QUrl::fromLocalFile(entry);
    bool entryIsDirectory = false;
    // Tested before the existence check, because a flagged name may not be found on disk and would
    // then be dropped without the user hearing of it.
    if (hasUnreadableName(url)) {
      files.append(url);
    } else if (!FileSystem::fileExists(entry, &entryIsDirectory) || entryIsDirectory) {
      if (!skippedLogLine.isEmpty()) {
        BRVExtensions::logToFile(skippedLogLine);
      }
    } else if (isImportableFile(url)) {
      files.append(url);
    }
  }
  return files;
}

// Files given directly are not checked for their type here, while those from a folder have passed
// the filter of filesOfFolder(). The order of the input is kept, and `unreadable` must not be null
// because it is written without a check.
QList<QUrl> LibraryImportPipeline::stagedFileURLs(const QList<QUrl> &urls, QList<QUrl> *unreadable) {
  QList<QUrl> files;
  for (const QUrl &url : urls) {
    bool isDirectory = false;
    const QList<QUrl> entries =
        url.isLocalFile() && FileSystem::fileExists(url.toLocalFile(), &isDirectory) && isDirectory
            ? filesOfFolder(url.toLocalFile())
            : QList<QUrl>{url};
    for (const QUrl &entry : entries) {
      if (hasUnreadableName(entry)) {
        unreadable->append(entry);
      } else {
        files.append(entry);
      }
    }
  }
  return files;
}

// Chooses the target for the other overload. A selected student, lesson, model or other folder is
// the target itself, and a selected video stands for its container. Any other item, or no
// selection, leaves the target null, and the rows then get no parent.
void LibraryImportPipeline::addMetadataToFileURLs(const QList<QUrl> &urls) {
  BRVCDSourceListItem *target = nullptr;
  BRVCDSourceListItem *item = _host ? _host->firstSelectedLibraryItem() : nullptr;
  if (!item) {
    if (ImportWindowController *controller = importWindowController()) {
      controller->setSelectedLibraryItem(QString());
    }
  } else if (dynamic_cast<BRVCDStudent *>(item) || dynamic_cast<BRVCDLesson *>(item) ||
             dynamic_cast<BRVCDModel *>(item) || dynamic_cast<BRVCDOtherFolder *>(item)) {
    target = item;
  } else if (auto *video = dynamic_cast<BRVCDVideo *>(item)) {
    target = containerOfVideo(video);
  }
  addMetadataToFileURLs(urls, target);
}

// `failureFormat` needs one "%@", which takes the error's text. Callers use the result to decide
// whether new rows may be added.
bool LibraryImportPipeline::clearImportData(const QString &failureFormat) {
  Error error;
  if (!BRVCoreDataManager::sharedInstance()->deleteAllObjectsFromManagedObjectContextNamed(
          QStringLiteral("ImportData"), nullptr, &error)) {
    BRVExtensions::logStringToFile(failureFormat, {error.localizedDescription()});
    return false;
  }
  return true;
}

std::optional<QDateTime> LibraryImportPipeline::creationDateOfFile(const QString &path) {
  if (std::optional<QDateTime> birth = FileSystem::birthTime(path)) {
    return birth;
  }
  return FileSystem::modificationTime(path);
}

bool LibraryImportPipeline::addMetadataToFileURLs(const QList<QUrl> &urls, BRVCDSourceListItem *forItem) {
  // The rows of an import sheet on show are its contents: a second staging waits for its end.
  if (!canShowImportWindow()) {
    BRVExtensions::logToFile(QStringLiteral("Not staged for import: a sheet is open."));
    return false;
  }
  // Has to come before the inserts below, since it deletes every ImportData object and would take
  // the new rows along.
  if (!clearImportData(QStringLiteral("Error clearing out the ImportData entity: %@"))) {
    return false;
  }
  ManagedObjectContext *context = BRVCoreDataStack::applicationContext();
  QList<QUrl> unreadable;
  const QList<QUrl> files = stagedFileURLs(urls, &unreadable);
  if (!unreadable.isEmpty()) {
    tellAboutUnreadableNames(unreadable);
    // With at least one usable file the staging goes on after the alert. Otherwise it ends here
    // without a sheet, the old rows being gone already.
    if (files.isEmpty()) {
      return false;
    }
  }
  for (const QUrl &url : files) {
    auto *row = dynamic_cast<BRVCDImportData *>(
        EntityDescription::insertNewObjectForEntityForName(QStringLiteral("ImportData"), context));
    if (!row) {
      continue;
    }
    QString path = url.toLocalFile();
    if (JQMovieFileHelper::fileRequiresDifferentExtensionForPlayback(path)) {
      const QString copy = JQMovieFileHelper::renameFileInTemporaryFolderToFixPlaybackWithPath(path);
      // An empty result means there is no copy to use, and the row keeps the path it was given.
      if (!copy.isEmpty()) {
        path = copy;
      }
    }
    row->setFileName(path);
    // The suggested title is the file name without its extension: "swing.mov" gives "swing".
    row->setTitle(BRVExtensions::stringByDeletingPathExtension(QFileInfo(path).fileName()));
    // When neither a birth time nor a modification time can be read, the row's date string is not
    // set.
    if (std::optional<QDateTime> created = creationDateOfFile(path)) {
      row->setCreationDateString(Format::date(*created, kCreationDateFormat));
    }
    if (forItem) {
      row->setParentObject(forItem);
    }
  }
  showImportWindowWithSelectedItem(forItem);
  return true;
}

void LibraryImportPipeline::tellAboutUnreadableNames(const QList<QUrl> &urls) {
  for (const QUrl &url : urls) {
    // The log gets the percent-encoded address, which shows the bytes of the name that plain text
    // cannot; the alert shows the readable form.
    BRVExtensions::logStringToFile(QStringLiteral("Not staged for import, its name is not valid UTF-8: %@"),
                                   {url.toString(QUrl::FullyEncoded)});
  }
  // Qt names files by text, so a file whose name is not valid UTF-8 cannot be opened at all.
  Alert alert;
  // One file is named in the headline, several are counted: three give "3 files cannot be
  // imported." The list of names follows in the text below either way.
  alert.setMessageText(urls.size() == 1
                           ? formatString(localizedString(QStringLiteral("“%@” cannot be imported.")),
                                          {QFileInfo(urls.first().toLocalFile()).fileName()})
                           : formatString(localizedString(QStringLiteral("%ld files cannot be imported.")),
                                          {qint64(urls.size())}));
  alert.setInformativeText(
      localizedString(QStringLiteral("The names of these files are not valid text (UTF-8), so they cannot be "
                                     "opened. Rename them and import them again:")) +
      QLatin1Char('\n') + nameList(urls));
  alert.addButtonWithTitle(localizedString(QStringLiteral("OK")));
  alert.runModal();
}

void LibraryImportPipeline::processDroppedFiles(const QList<QUrl> &urls, BRVCDSourceListItem *forItem) {
  addMetadataToFileURLs(urls, forItem);
}

// Without a host or a library window there is no attached sheet to ask about, so the answer is
// yes.
bool LibraryImportPipeline::canShowImportWindow() const {
  AppWindow *parent = _host ? _host->libraryWindow() : nullptr;
  return !parent || parent->attachedSheet() == nullptr;
}

void LibraryImportPipeline::showImportWindowWithSelectedItem(BRVCDSourceListItem *item) {
  // Checked here as well as in staging, because this method is public and can be called without
  // it.
  if (!canShowImportWindow()) {
    return;
  }
  // Has to run before the new controller is stored, since it drops whatever the member holds at
  // that moment.
  dropImportWindowController();
  auto *controller = new ImportWindowController(QStringLiteral("ImportWindow"), this);
  _importWindowController = controller;
  controller->setSelectedLibraryItem(item ? item->bundlePath() : QString());
  AppWindow *sheet = controller->window();
  AppWindow *parent = _host ? _host->libraryWindow() : nullptr;
  // The completion may run after the pipeline is gone. The guarded pointer catches that, and the
  // plain `host` pointer is used only once the check has passed.
  QPointer<LibraryImportPipeline> self(this);
  LibraryImportHost *host = _host;
  auto completion = [self, host, sheet](ModalResponse returnCode) {
    if (!self) {
      return;
    }
    if (host) {
      // With a host, this is all the completion does: the host has to call importSheetDidEnd() and
      // dropImportWindowController() itself.
      host->sheetDidEnd(sheet, returnCode, ImportManagerContextInfo);
    } else {
      self->importSheetDidEnd(returnCode);
      self->dropImportWindowController();
    }
  };
  // Both ways of showing the sheet use the same completion, so the code after its end need not
  // know which one was taken.
  if (parent) {
    parent->beginSheet(sheet, completion);
  } else {
    // Without a library window the sheet stands alone and reports its end the same way.
    controller->setStandaloneCompletion(completion);
    controller->showWindow();
  }
}

void LibraryImportPipeline::dropImportWindowController() {
  if (ImportWindowController *old = importWindowController()) {
    // Cleared first, so that importWindowController() answers null while the old controller is
    // being put away.
    _importWindowController = nullptr;
    if (old->isWindowLoaded()) {
      old->window()->orderOut();
    }
    // This can run inside the controller's own completion, where deleting it at once would destroy
    // an object whose code is still running.
    old->deleteLater();
  }
}

void LibraryImportPipeline::importSheetDidEnd(ModalResponse returnCode) {
  // Any code but 1 counts as cancelled, and the staged rows go. Code 1 leaves them in place,
  // because the delayed store still has to read them.
  if (returnCode != 1) {
    clearImportData(QStringLiteral("Unable to clear out the ImportData entity: %@"));
    return;
  }
  // The delay lets the sheet's completion finish, including the drop of its controller, before the
  // store run starts.
  Dispatch::mainAfter(
      kStoreDelayMs, [this] { storeImportedVideos(); }, this);
}
