#include "shell/model/BRVFileJournal.h"

#include "platform/foundation/Error.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/PathGuard.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/ui/DesktopServices.h"
#include "shell/model/BRVCoreDataStack.h"
#include "shell/support/StringBRVExtensions.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <cerrno>

struct BRVFileJournal::State {
  struct Step {
    QString kind; // "move", "mkdir", "create"; after the save: "trash", "remove", "clear", "rmdir"
    QString from;
    QString to;
  };
  QString id;
  QString operation;
  QString bundle;
  QString file; // the journal's full path
  QList<Step> steps;
  QList<Step> afterSave;
  QString storePath; // the store whose save commits it
  bool begun = false;
  bool committing = false; // the mark is staged: the next successful save of that store commits it
  bool finished = false;
};

namespace {

const QString kMarkKey = QStringLiteral("CommittedFileJournals");

std::function<void(const QString &)> &stepObserver() {
  static std::function<void(const QString &)> observer;
  return observer;
}

// Journals whose commit waits for a save (their first save failed).
QList<std::shared_ptr<BRVFileJournal::State>> &committingJournals() {
  static QList<std::shared_ptr<BRVFileJournal::State>> journals;
  return journals;
}

QString fullPathOf(const QString &bundle, const QString &relative) {
  return bundle + QLatin1Char('/') + QDir::cleanPath(relative);
}

// A relative path that names something strictly inside the bundle, links resolved (the last
// component itself is not followed: moving a link moves the link).
bool isInside(const QString &bundle, const QString &relative) {
  if (bundle.isEmpty() || relative.isEmpty() || QDir::isAbsolutePath(relative)) {
    return false;
  }
  const QString clean = QDir::cleanPath(relative);
  if (clean == QLatin1String(".") || clean.startsWith(QLatin1String("../")) || clean == QLatin1String("..")) {
    return false;
  }
  return PathGuard::isStrictlyInside(fullPathOf(bundle, clean), bundle, false);
}

bool isUnderOrEqual(const QString &path, const QString &folder) {
  return !folder.isEmpty() && (path == folder || path.startsWith(folder + QLatin1Char('/')));
}

QJsonArray stepsToJson(const QList<BRVFileJournal::State::Step> &steps) {
  QJsonArray array;
  for (const auto &step : steps) {
    QJsonObject o{{"kind", step.kind}, {"from", step.from}};
    if (!step.to.isEmpty()) {
      o.insert("to", step.to);
    }
    array.append(o);
  }
  return array;
}

QList<BRVFileJournal::State::Step> stepsFromJson(const QJsonArray &array) {
  QList<BRVFileJournal::State::Step> steps;
  for (const QJsonValue &value : array) {
    const QJsonObject o = value.toObject();
    steps.append({o.value("kind").toString(), o.value("from").toString(), o.value("to").toString()});
  }
  return steps;
}

bool writeJournal(const BRVFileJournal::State &state, Error *error) {
  const QJsonObject root{{"id", state.id},
                         {"operation", state.operation},
                         {"steps", stepsToJson(state.steps)},
                         {"afterSave", stepsToJson(state.afterSave)}};
  return FileSystem::writeFileAtomically(state.file, QJsonDocument(root).toJson(QJsonDocument::Indented),
                                         error);
}

std::optional<BRVFileJournal::State> readJournal(const QString &bundle, const QString &file) {
  const std::optional<QByteArray> data = FileSystem::readFile(file);
  if (!data) {
    return std::nullopt;
  }
  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(*data, &parseError);
  if (!document.isObject()) {
    return std::nullopt;
  }
  const QJsonObject root = document.object();
  BRVFileJournal::State state;
  state.id = root.value("id").toString();
  state.operation = root.value("operation").toString();
  state.bundle = bundle;
  state.file = file;
  state.steps = stepsFromJson(root.value("steps").toArray());
  state.afterSave = stepsFromJson(root.value("afterSave").toArray());
  state.begun = true;
  return state;
}

QStringList journalFiles(const QString &bundle) {
  const QString folder = bundle + QLatin1Char('/') + BRVFileJournal::journalFolderName();
  QStringList files;
  if (const auto names = FileSystem::contentsOfDirectory(folder)) {
    for (const QString &name : *names) {
      if (name.endsWith(QLatin1String(".json"))) {
        files.append(folder + QLatin1Char('/') + name); // sorted by name: by the time they were begun
      }
    }
  }
  return files;
}

void log(const QString &format, const QVariantList &arguments) {
  BRVExtensions::logStringToFile(format, arguments);
}

// Undoes one step. `lastStep` is the step the journal was written for last: it may not have been
// taken, so it is undone only when the disk shows it was.
bool undoStep(const BRVFileJournal::State &state, const BRVFileJournal::State::Step &step, bool lastStep) {
  if (!isInside(state.bundle, step.from) ||
      (step.kind == QLatin1String("move") && !isInside(state.bundle, step.to))) {
    log(QStringLiteral("File journal %@: refused a step outside the data bundle: %@"), {state.id, step.from});
    return true; // nothing of ours to undo there
  }
  const QString from = fullPathOf(state.bundle, step.from);
  if (step.kind == QLatin1String("move")) {
    const QString to = fullPathOf(state.bundle, step.to);
    const bool sourceThere = FileSystem::itemExists(from);
    const bool destinationThere = FileSystem::itemExists(to);
    if (!destinationThere || sourceThere) {
      if (sourceThere && (lastStep || !destinationThere)) {
        return true; // never taken, or already undone
      }
      if (sourceThere) {
        // Taken, and something stands at its source again: which is ours cannot be told.
        log(QStringLiteral("File journal %@: %@ cannot be moved back to %@, which is taken"),
            {state.id, step.to, step.from});
        return false;
      }
      log(QStringLiteral("File journal %@: neither %@ nor %@ is there to move back"),
          {state.id, step.from, step.to});
      return true;
    }
    Error error;
    if (!FileSystem::moveItemNoReplace(to, from, &error)) {
      log(QStringLiteral("File journal %@: could not move %@ back to %@: %@"),
          {state.id, step.to, step.from, error.localizedDescription()});
      return false;
    }
    return true;
  }
  if (step.kind == QLatin1String("mkdir")) {
    // Only an empty folder: what someone put there since stays.
    if (FileSystem::itemExists(from) && !FileSystem::isSymbolicLink(from) && QDir().rmdir(from)) {
      BRVFileJournal::noteStep(QStringLiteral("folder removed"));
    }
    return true;
  }
  if (step.kind == QLatin1String("create")) {
    // The item, and what a copy or write killed half way left under a temporary name for it (but
    // not a file this journal moved aside under such a name: that one goes back).
    QStringList made = FileSystem::hiddenTemporariesOf(from);
    for (const BRVFileJournal::State::Step &other : state.steps) {
      if (other.kind == QLatin1String("move")) {
        made.removeAll(fullPathOf(state.bundle, other.to));
      }
    }
    if (FileSystem::itemExists(from)) {
      made.prepend(from);
    }
    for (const QString &item : std::as_const(made)) {
      Error error;
      if (!FileSystem::removeItemInside(item, state.bundle, &error)) {
        log(QStringLiteral("File journal %@: could not remove %@: %@"),
            {state.id, item, error.localizedDescription()});
        return false;
      }
    }
    return true;
  }
  return true;
}

// Removes the empty folders below and at `path` (never following links); whether `path` went.
bool removeEmptyFolders(const QString &path) {
  if (FileSystem::isSymbolicLink(path)) {
    return false;
  }
  bool isFolder = false;
  if (!FileSystem::fileExists(path, &isFolder) || !isFolder) {
    return false;
  }
  bool empty = true;
  if (const auto names = FileSystem::contentsOfDirectory(path)) {
    for (const QString &name : *names) {
      if (!removeEmptyFolders(path + QLatin1Char('/') + name)) {
        empty = false;
      }
    }
  } else {
    return false;
  }
  return empty && QDir().rmdir(path);
}

// One after-save step; false when it could not be done (it is tried again at the next start).
bool runAfterSaveStep(const BRVFileJournal::State &state, const BRVFileJournal::State::Step &step) {
  if (!isInside(state.bundle, step.from)) {
    log(QStringLiteral("File journal %@: refused a step outside the data bundle: %@"), {state.id, step.from});
    return true;
  }
  const QString path = fullPathOf(state.bundle, step.from);
  if (!FileSystem::itemExists(path)) {
    return true; // done before
  }
  Error error;
  bool done = true;
  if (step.kind == QLatin1String("trash")) {
    done = DesktopServices::shared()->moveToTrash(path, nullptr, &error);
  } else if (step.kind == QLatin1String("remove")) {
    done = FileSystem::removeItemInside(path, state.bundle, &error);
  } else if (step.kind == QLatin1String("clear")) {
    if (!removeEmptyFolders(path) && FileSystem::itemExists(path)) {
      log(QStringLiteral("Moving what is left of a library folder to the trash: %@"), {path});
      done = DesktopServices::shared()->moveToTrash(path, nullptr, &error);
    }
  } else if (step.kind == QLatin1String("rmdir")) {
    if (!FileSystem::isSymbolicLink(path)) {
      QDir().rmdir(path); // only when empty
    }
  }
  if (!done) {
    log(QStringLiteral("File journal %@: %@ of %@ failed: %@"),
        {state.id, step.kind, step.from, error.localizedDescription()});
    return false;
  }
  if (step.kind == QLatin1String("clear") || step.kind == QLatin1String("rmdir")) {
    BRVFileJournal::noteStep(
        QStringLiteral("folder cleared")); // its removals of folders are no FileSystem steps
  }
  return true;
}

// Adds a step to the journal on disk before it is taken; on a failed write the step is dropped.
bool journalStep(BRVFileJournal::State &state, BRVFileJournal::State::Step step, Error *error) {
  state.steps.append(std::move(step));
  if (!writeJournal(state, error)) {
    state.steps.removeLast();
    return false;
  }
  return true;
}

// Whether steps may be added for `path`: the journal is begun and open, and the path inside.
bool acceptsStep(const BRVFileJournal::State &state, const QString &path, Error *error) {
  if (!state.begun || state.committing || state.finished || !isInside(state.bundle, path)) {
    Error::posix(EPERM, path).assignTo(error);
    return false;
  }
  return true;
}

bool removeJournalFile(const BRVFileJournal::State &state) {
  if (!FileSystem::itemExists(state.file)) {
    return true;
  }
  if (!FileSystem::removeItem(state.file)) {
    return false;
  }
  QDir().rmdir(QFileInfo(state.file).path()); // only when it was the last
  return true;
}

// The after-save steps of a committed journal, then the journal itself.
void complete(BRVFileJournal::State &state) {
  if (!FileSystem::itemExists(state.file)) {
    state.finished = true; // handled by a recovery already
    return;
  }
  bool allDone = true;
  for (const auto &step : std::as_const(state.afterSave)) {
    allDone = runAfterSaveStep(state, step) && allDone;
  }
  // A step that failed (a Trash refusing) leaves the file where it is, which the store no longer
  // names: nothing is lost, and the journal need not stay for it.
  removeJournalFile(state);
  state.finished = true;
  Q_UNUSED(allDone);
}

// Undoes the steps in reverse order, then removes the journal; a step that cannot be undone keeps
// the journal for the next start.
bool undo(BRVFileJournal::State &state) {
  bool allUndone = true;
  for (qsizetype i = state.steps.size() - 1; i >= 0; --i) {
    if (!undoStep(state, state.steps.at(i), i == state.steps.size() - 1)) {
      allUndone = false;
    }
  }
  if (allUndone) {
    removeJournalFile(state);
    state.finished = true;
  }
  return allUndone;
}

QString committingMark(const QString &storePath) {
  QStringList ids;
  for (const auto &journal : std::as_const(committingJournals())) {
    if (journal->storePath == storePath) {
      ids.append(journal->id);
    }
  }
  return ids.join(QLatin1Char(' '));
}

// After any successful save of a store: the journals waiting for it are committed.
void completeCommitted(const QString &storePath) {
  auto &journals = committingJournals();
  for (qsizetype i = 0; i < journals.size();) {
    const std::shared_ptr<BRVFileJournal::State> journal = journals.at(i);
    if (journal->storePath != storePath) {
      ++i;
      continue;
    }
    journals.removeAt(i);
    complete(*journal);
  }
}

void watchSaves(ManagedObjectContext *context) {
  static const char *const kWatched = "BRVFileJournalWatchesSaves";
  if (context->property(kWatched).toBool()) {
    return;
  }
  context->setProperty(kWatched, true);
  QObject::connect(context, &ManagedObjectContext::didSave, context, [context] {
    if (PersistentStoreCoordinator *coordinator = context->persistentStoreCoordinator()) {
      BRVFileJournal::noteStep(QStringLiteral("store saved"));
      completeCommitted(coordinator->storePath());
    }
  });
}

} // namespace

const QString &BRVFileJournal::journalFolderName() {
  static const QString name = QStringLiteral(".zembrix-journal");
  return name;
}

const QString &BRVFileJournal::metadataKey() {
  return kMarkKey;
}

BRVFileJournal::BRVFileJournal(const QString &operation, const QString &bundlePath)
    : _state(std::make_shared<State>()) {
  _state->id = QUuid::createUuid().toString(QUuid::WithoutBraces);
  _state->operation = operation;
  _state->bundle =
      QDir::cleanPath(bundlePath.isEmpty() ? BRVCoreDataStack::applicationDataBundlePath() : bundlePath);
}

BRVFileJournal::~BRVFileJournal() {
  if (_state->begun && !_state->committing && !_state->finished) {
    rollback();
  }
}

bool BRVFileJournal::isBegun() const {
  return _state->begun;
}

QString BRVFileJournal::bundlePath() const {
  return _state->bundle;
}

bool BRVFileJournal::begin(Error *error) {
  if (_state->begun) {
    return true;
  }
  if (_state->bundle.isEmpty() || !QDir::isAbsolutePath(_state->bundle) ||
      !FileSystem::fileExists(_state->bundle)) {
    Error::posix(ENOENT, _state->bundle).assignTo(error);
    return false;
  }
  const QString folder = _state->bundle + QLatin1Char('/') + journalFolderName();
  if (!FileSystem::createDirectory(folder, false, error, 0700)) {
    return false;
  }
  _state->file = folder + QLatin1Char('/') +
                 QStringLiteral("%1-%2.json")
                     .arg(QDateTime::currentMSecsSinceEpoch(), 15, 10, QLatin1Char('0'))
                     .arg(_state->id);
  if (!writeJournal(*_state, error)) {
    return false;
  }
  _state->begun = true;
  return true;
}

bool BRVFileJournal::move(const QString &from, const QString &to, Error *error) {
  if (!acceptsStep(*_state, from, error) || !acceptsStep(*_state, to, error)) {
    return false;
  }
  const QString fullFrom = fullPathOf(_state->bundle, from);
  const QString fullTo = fullPathOf(_state->bundle, to);
  if (!FileSystem::itemExists(fullFrom)) {
    Error::posix(ENOENT, fullFrom).assignTo(error);
    return false;
  }
  if (FileSystem::itemExists(fullTo)) {
    Error::posix(EEXIST, fullTo).assignTo(error);
    return false;
  }
  if (!journalStep(*_state, {QStringLiteral("move"), QDir::cleanPath(from), QDir::cleanPath(to)}, error)) {
    return false;
  }
  if (!FileSystem::moveItemNoReplace(fullFrom, fullTo, error)) {
    _state->steps.removeLast();
    writeJournal(*_state, nullptr); // a recovery would find it not taken anyway
    return false;
  }
  return true;
}

bool BRVFileJournal::makeFolder(const QString &folder, Error *error) {
  if (!acceptsStep(*_state, folder, error)) {
    return false;
  }
  const QStringList parts = QDir::cleanPath(folder).split(QLatin1Char('/'));
  QString relative;
  for (const QString &part : parts) {
    relative = relative.isEmpty() ? part : relative + QLatin1Char('/') + part;
    const QString full = fullPathOf(_state->bundle, relative);
    bool isFolder = false;
    if (FileSystem::fileExists(full, &isFolder)) {
      if (!isFolder) {
        Error::posix(ENOTDIR, full).assignTo(error);
        return false;
      }
      continue;
    }
    if (!journalStep(*_state, {QStringLiteral("mkdir"), relative, {}}, error)) {
      return false;
    }
    if (!FileSystem::createDirectory(full, false, error)) {
      return false; // journaled: a rollback finds nothing to remove
    }
  }
  return true;
}

bool BRVFileJournal::willCreate(const QString &path, Error *error) {
  return acceptsStep(*_state, path, error) &&
         journalStep(*_state, {QStringLiteral("create"), QDir::cleanPath(path), {}}, error);
}

void BRVFileJournal::trashAfterSave(const QString &path) {
  _state->afterSave.append({QStringLiteral("trash"), QDir::cleanPath(path), {}});
}

void BRVFileJournal::removeAfterSave(const QString &path) {
  _state->afterSave.append({QStringLiteral("remove"), QDir::cleanPath(path), {}});
}

void BRVFileJournal::clearFolderAfterSave(const QString &folder) {
  _state->afterSave.append({QStringLiteral("clear"), QDir::cleanPath(folder), {}});
}

void BRVFileJournal::removeFolderIfEmptyAfterSave(const QString &folder) {
  _state->afterSave.append({QStringLiteral("rmdir"), QDir::cleanPath(folder), {}});
}

bool BRVFileJournal::commit(ManagedObjectContext *context, Error *error) {
  PersistentStoreCoordinator *coordinator = context ? context->persistentStoreCoordinator() : nullptr;
  if (!coordinator || !coordinator->hasStore()) {
    Error::withDescription(ErrorCocoaDomain, 134070, QStringLiteral("There is no store to save to."))
        .assignTo(error);
    return false;
  }
  if (!_state->begun && !begin(error)) {
    return false;
  }
  if (_state->committing || _state->finished) {
    return true;
  }
  if (!writeJournal(*_state, error)) {
    return false;
  }
  _state->storePath = coordinator->storePath();
  _state->committing = true;
  committingJournals().append(_state);
  watchSaves(context);
  coordinator->setMetadataValue(kMarkKey, committingMark(_state->storePath));
  Error saveError;
  if (!context->save(&saveError)) {
    log(QStringLiteral("%@ waits for the next save of the library: %@"),
        {_state->operation, saveError.localizedDescription()});
    saveError.assignTo(error);
    return false;
  }
  return true; // the save's didSave has completed the journal
}

void BRVFileJournal::rollback() {
  if (!_state->begun || _state->committing || _state->finished) {
    return;
  }
  undo(*_state);
  _state->finished = true; // what could not be undone stays journaled for the next start
}

bool BRVFileJournal::explainsPath(const QString &bundlePath, const QString &relativePath) {
  const QString path = QDir::cleanPath(relativePath);
  for (const QString &file : journalFiles(QDir::cleanPath(bundlePath))) {
    const std::optional<State> state = readJournal(bundlePath, file);
    if (!state) {
      continue;
    }
    for (const QList<State::Step> *steps : {&state->steps, &state->afterSave}) {
      for (const State::Step &step : *steps) {
        for (const QString &named : {step.from, step.to}) {
          if (isUnderOrEqual(path, named) || isUnderOrEqual(named, path)) {
            return true;
          }
        }
      }
    }
  }
  return false;
}

int BRVFileJournal::recoverPendingJournals(const QString &bundlePath, const QString &committedIdentifiers) {
  const QString bundle = QDir::cleanPath(bundlePath);
  const QStringList committed = committedIdentifiers.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  // Journals of this bundle still waiting for a save of a store that is being opened anew.
  committingJournals().removeIf(
      [&](const std::shared_ptr<State> &journal) { return journal->bundle == bundle; });
  QList<State> completed;
  QList<State> undone;
  for (const QString &file : journalFiles(bundle)) {
    std::optional<State> state = readJournal(bundle, file);
    if (!state) {
      log(QStringLiteral("File journal %@ cannot be read; it is kept"), {file});
      continue;
    }
    (committed.contains(state->id) ? completed : undone).append(*state);
  }
  // Completed in the order they were begun; rolled back newest first.
  for (State &state : completed) {
    log(QStringLiteral("Completing the interrupted %@ (%@)"), {state.operation, state.id});
    complete(state);
  }
  for (qsizetype i = undone.size() - 1; i >= 0; --i) {
    log(QStringLiteral("Undoing the interrupted %@ (%@)"), {undone[i].operation, undone[i].id});
    undo(undone[i]);
  }
  QDir().rmdir(bundle + QLatin1Char('/') + journalFolderName()); // only when empty
  return int(completed.size() + undone.size());
}

void BRVFileJournal::setStepObserver(std::function<void(const QString &)> observer) {
  stepObserver() = std::move(observer);
}

void BRVFileJournal::noteStep(const QString &step) {
  if (stepObserver()) {
    stepObserver()(step);
  }
}
