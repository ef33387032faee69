/*
 * Runs the sheet that adds a folder, renames it or switches it between the two kinds. Set the
 * record to edit before the window loads, because awakeFromNib() fills the controls from it.
 * acceptSheet() checks the name and then stores a new record or updates the held one; an update
 * with the other segment chosen becomes a migration. A Kind carries what differs, so both kinds
 * share the same steps. Renames and migrations move the folder under a file journal and change
 * title or kind only once the move has succeeded.
 */
#include "library/FolderEditorWindowController.h"

#include "library/LibraryFolderPaths.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Format.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/ui/Alert.h"
#include "platform/ui/AppWindow.h"
#include "shell/model/BRVAppWorkspace.h"
#include "shell/model/BRVCDModel.h"
#include "shell/model/BRVCDOtherFolder.h"
#include "shell/model/BRVCDVideo.h"
#include "shell/model/BRVCDVideoGroup.h"
#include "shell/model/BRVCoreDataManager.h"
#include "shell/model/BRVCoreDataStack.h"
#include "shell/model/BRVFileJournal.h"
#include "shell/support/StringBRVExtensions.h"

#include "ui_FolderEditor.h"

#include <QButtonGroup>
#include <QLineEdit>
#include <QPushButton>

using namespace LibraryFolderPaths;

// What tells the two kinds of folder apart.
struct FolderEditorWindowController::Kind {
  // Also the button's id in the group, so selectedSegment() can be compared with it directly.
  int segment;
  QString entityName;
  QString groupTitleKey; // the group's title before localization
  // Gives an empty list for a folder of the other kind; setGroup does nothing for one.
  QList<BRVCDVideo *> (*videos)(BRVCDSourceListItem *folder);
  void (*setGroup)(BRVCDSourceListItem *folder, BRVCDVideoGroup *group);
};

// One shared instance, handed out by reference: other methods tell the kinds apart by address, so
// a copy of a Kind would be taken for the wrong one.
const FolderEditorWindowController::Kind &FolderEditorWindowController::modelKind() {
  static const Kind kind{0, QStringLiteral("Model"), QStringLiteral("MODELS"),
                         [](BRVCDSourceListItem *f) {
                           auto *m = qobject_cast<BRVCDModel *>(f);
                           return m ? m->videos() : QList<BRVCDVideo *>();
                         },
                         [](BRVCDSourceListItem *f, BRVCDVideoGroup *g) {
                           if (auto *m = qobject_cast<BRVCDModel *>(f)) {
                             m->setGroup(g);
                           }
                         }};
  return kind;
}

const FolderEditorWindowController::Kind &FolderEditorWindowController::otherKind() {
  static const Kind kind{1, QStringLiteral("OtherFolder"), QStringLiteral("OTHER"),
                         [](BRVCDSourceListItem *f) {
                           auto *o = qobject_cast<BRVCDOtherFolder *>(f);
                           return o ? o->videos() : QList<BRVCDVideo *>();
                         },
                         [](BRVCDSourceListItem *f, BRVCDVideoGroup *g) {
                           if (auto *o = qobject_cast<BRVCDOtherFolder *>(f)) {
                             o->setGroup(g);
                           }
                         }};
  return kind;
}

FolderEditorWindowController::FolderEditorWindowController(const QString &windowNibName, QObject *parent)
    : WindowController(windowNibName, parent) {}

FolderEditorWindowController::~FolderEditorWindowController() = default;

// Null when no record is held or the held one is not a model; acceptSheet() relies on this to
// choose the update.
BRVCDModel *FolderEditorWindowController::modelData() const {
  return qobject_cast<BRVCDModel *>(_modelData.data());
}
void FolderEditorWindowController::setModelData(BRVCDModel *model) {
  _modelData = model;
}
BRVCDOtherFolder *FolderEditorWindowController::otherFolderData() const {
  return qobject_cast<BRVCDOtherFolder *>(_otherFolderData.data());
}
void FolderEditorWindowController::setOtherFolderData(BRVCDOtherFolder *folder) {
  _otherFolderData = folder;
}

QLineEdit *FolderEditorWindowController::folderName() const {
  return _form ? _form->folderName : nullptr;
}
QPushButton *FolderEditorWindowController::saveButton() const {
  return _form ? _form->saveButton : nullptr;
}
QPushButton *FolderEditorWindowController::cancelButton() const {
  return _form ? _form->cancelButton : nullptr;
}

// -1 before the window is loaded and also when no segment is checked.
int FolderEditorWindowController::selectedSegment() const {
  return _folderType ? _folderType->checkedId() : -1;
}

// Ignored before the window is loaded or for an id without a button.
void FolderEditorWindowController::setSelectedSegment(int segment) {
  if (QAbstractButton *button = _folderType ? _folderType->button(segment) : nullptr) {
    button->setChecked(true);
  }
}

bool FolderEditorWindowController::isUsableFolderName(const QString &name) {
  // Judges the folder name derived from the text, not the text itself, since that is what ends up
  // on disk.
  return !folderComponent(name).isEmpty();
}

void FolderEditorWindowController::loadWindow() {
  auto *window = new AppWindow;
  auto *content = new QWidget;
  _form = std::make_unique<Ui::FolderEditor>();
  _form->setupUi(content);
  window->setContentView(content);
  window->setWindowTitle(localizedString(QStringLiteral("Folder")));
  window->resize(content->size());
  setWindow(window);
}

void FolderEditorWindowController::awakeFromNib() {
  _folderType = new QButtonGroup(this);
  _folderType->setExclusive(true);
  _folderType->addButton(_form->modelSegment, modelKind().segment);
  _folderType->addButton(_form->otherSegment, otherKind().segment);
  connect(saveButton(), &QPushButton::clicked, this, [this] { acceptSheet(); });
  connect(cancelButton(), &QPushButton::clicked, this, [this] { cancelSheet(); });
  connect(folderName(), &QLineEdit::textChanged, this, [this] { nameChanged(); });
  cancelButton()->setShortcut(QKeySequence(Qt::Key_Escape));

  // A new item starts as a model. When both records are held, the model wins.
  setSelectedSegment(modelKind().segment);
  if (BRVCDModel *model = modelData()) {
    folderName()->setText(model->title());
  } else if (BRVCDOtherFolder *other = otherFolderData()) {
    setSelectedSegment(otherKind().segment);
    folderName()->setText(other->title());
  }
  saveButton()->setText(localizedString(_newItem ? QStringLiteral("Add") : QStringLiteral("Save")));
  // Called by hand because setting an unchanged text sends no signal: a new item's field stays
  // empty, and the button would remain enabled.
  nameChanged();
  folderName()->setFocus();
  folderName()->selectAll();
}

void FolderEditorWindowController::nameChanged() {
  saveButton()->setEnabled(isUsableFolderName(folderName()->text()));
}

void FolderEditorWindowController::acceptSheet() {
  // A field still being edited commits first.
  if (AppWindow *w = window(); w && w->focusWidget()) {
    w->focusWidget()->clearFocus();
  }
  // An empty name (or one of only blanks, dots or separators) would make the group's own folder, or
  // a hidden one, the record's folder.
  if (!isUsableFolderName(folderName()->text())) {
    Alert alert;
    alert.setMessageText(localizedString(QStringLiteral("Valid Name Entry")));
    alert.setInformativeText(localizedString(QStringLiteral("Please enter a valid folder name.")));
    alert.addButtonWithTitle(localizedString(QStringLiteral("OK")));
    alert.beginSheetModalForWindow(window(), {});
    // Returns without ending the sheet, so the user can correct the name.
    return;
  }
  // For a new item the segment decides the kind. For an existing one the held record does, and
  // updateFolder() compares the segment with it to notice a switch.
  if (_newItem) {
    if (selectedSegment() != modelKind().segment) {
      storeNewOtherFolderDetails();
    } else {
      storeNewModelFolderDetails();
    }
  } else if (modelData()) {
    updateModelFolderDetails();
  } else {
    updateOtherFolderDetails();
  }
  endSheet(1);
}

void FolderEditorWindowController::cancelSheet() {
  endSheet(0);
}

void FolderEditorWindowController::endSheet(ModalResponse code) {
  window()->endAsSheet(code);
}

BRVCDVideoGroup *FolderEditorWindowController::groupOfKind(const Kind &kind) const {
  // The group is found by its localized title, so the stored title has to match the text in the
  // current language.
  const PredicatePtr predicate = Predicate::withFormat(
      QStringLiteral("title == %@"), {Bundle::mainBundle().localizedString(kind.groupTitleKey)});
  Error error;
  const auto groups = BRVCoreDataManager::sharedInstance()->retrieveManagedObjectsAs<BRVCDVideoGroup>(
      QStringLiteral("VideoGroup"), predicate.get(), &error);
  // No match, several matches or a failed fetch all give null, and insertNewFolder() then refuses
  // to add a folder.
  return groups && groups->size() == 1 ? groups->first() : nullptr;
}

void FolderEditorWindowController::setFolderOfKind(const Kind &kind, BRVCDSourceListItem *folder) {
  if (&kind == &modelKind()) {
    setModelData(qobject_cast<BRVCDModel *>(folder));
  } else {
    setOtherFolderData(qobject_cast<BRVCDOtherFolder *>(folder));
  }
}

// Returns the base name itself when it is free, else the first free numbered form. If "Reels" is
// another record's title and "Reels-1" a folder on disk, the result is "Reels-2". The ignored
// record is the one being renamed; pass null for a new folder.
QString FolderEditorWindowController::createUniqueFolderNameInEntiryNamed(
    const QString &entityName, const QString &fromBaseFolderName,
    const ManagedObject *ignoringManagedObject) {
  Error error;
  const auto records = BRVCoreDataManager::sharedInstance()->retrieveManagedObjectsAs<BRVCDSourceListItem>(
      entityName, nullptr, &error);
  // Every entity name but the other kind's is treated as a model.
  const Kind &kind = entityName == otherKind().entityName ? otherKind() : modelKind();
  BRVCDVideoGroup *group = groupOfKind(kind);
  const auto *ignored = dynamic_cast<const BRVCDSourceListItem *>(ignoringManagedObject);
  const QString ownFolder = ignored ? ignored->bundlePath() : QString();

  // Titles are compared exactly; folders as the file system names them, and two records never share
  // one (also not on a volume that ignores letter case, nor after "/" and ":" became "_").
  const auto taken = [&](const QString &candidate) {
    if (records) {
      for (BRVCDSourceListItem *record : *records) {
        if (record != ignored && record->title() == candidate) {
          return true;
        }
      }
    }
    const QString component = folderComponent(candidate);
    // Without a group or a folder name there is no path to compare, so the title alone decides.
    if (!group || component.isEmpty()) {
      return false;
    }
    const QString folder = joined(group->bundlePath(), component);
    // Has to come before the disk test: the record's own folder exists there and would count as
    // taken. This lets "reels" become "Reels" rather than "Reels-1".
    if (!ownFolder.isEmpty() && folder.compare(ownFolder, Qt::CaseInsensitive) == 0) {
      return false; // the record's own folder
    }
    if (records) {
      for (BRVCDSourceListItem *record : *records) {
        if (record != ignored && folder.compare(record->bundlePath(), Qt::CaseInsensitive) == 0) {
          return true;
        }
      }
    }
    const QString full = fullPath(folder);
    // A folder on disk that no record names counts as taken too, so a new record does not adopt
    // its contents.
    return !full.isEmpty() && FileSystem::itemExists(full);
  };

  QString candidate = fromBaseFolderName;
  for (qint64 counter = 1; taken(candidate); ++counter) {
    // The number is added to the base name each time, not to the last candidate, so suffixes don't
    // pile up.
    candidate = formatString(QStringLiteral("%@-%ld"), {fromBaseFolderName, counter});
  }
  return candidate;
}

// Only inserts and fills the record; saving it and providing its folder on disk are left to the
// caller. storeNewFolder() creates the folder, while migrate() moves the old one into place. Null
// means that no record was made.
BRVCDSourceListItem *FolderEditorWindowController::insertNewFolder(const Kind &kind) {
  BRVCDVideoGroup *group = groupOfKind(kind);
  if (!group) {
    BRVExtensions::logStringToFile(
        QStringLiteral("Unable to save the folder because the parent group does not seem to exist."));
    return nullptr;
  }
  const QString name = createUniqueFolderNameInEntiryNamed(kind.entityName, folderName()->text(), nullptr);
  const QString component = folderComponent(name);
  // Checked before the insertion, so a refusal leaves no half-filled record in the context.
  if (component.isEmpty() || group->bundlePath().isEmpty()) {
    BRVExtensions::logStringToFile(QStringLiteral("Refused to make a folder named \"%@\""), {name});
    return nullptr;
  }
  auto *folder = dynamic_cast<BRVCDSourceListItem *>(EntityDescription::insertNewObjectForEntityForName(
      kind.entityName, BRVCoreDataStack::applicationContext()));
  if (!folder) {
    return nullptr;
  }
  // The title keeps the name as typed while the path uses its folder form: "A/B" is shown as such
  // but lives in "A_B".
  folder->setTitle(name);
  folder->setSortString(name);
  folder->setBundlePath(joined(group->bundlePath(), component));
  kind.setGroup(folder, group);
  return folder;
}

BRVCDSourceListItem *FolderEditorWindowController::storeNewFolder(const Kind &kind) {
  BRVCDSourceListItem *folder = insertNewFolder(kind);
  if (!folder) {
    return nullptr;
  }
  // The record is saved first, then its folder is made from the path it stores. The controller
  // takes hold of the record last, so a refused insertion leaves its properties as they were.
  BRVCoreDataManager::sharedInstance()->saveCoreData();
  BRVAppWorkspace::sharedInstance()->createBundleFolderNamed(folder->bundlePath());
  setFolderOfKind(kind, folder);
  return folder;
}

void FolderEditorWindowController::storeNewModelFolderDetails() {
  storeNewFolder(modelKind());
}

void FolderEditorWindowController::storeNewOtherFolderDetails() {
  storeNewFolder(otherKind());
}

void FolderEditorWindowController::updateModelFolderDetails() {
  updateFolder(modelKind(), modelData());
}

void FolderEditorWindowController::updateOtherFolderDetails() {
  updateFolder(otherKind(), otherFolderData());
}

void FolderEditorWindowController::migrateFromModelToOtherFolder() {
  migrate(modelKind(), otherKind(), modelData());
}

void FolderEditorWindowController::migrateFromOtherFolderToModel() {
  migrate(otherKind(), modelKind(), otherFolderData());
}

void FolderEditorWindowController::updateFolder(const Kind &kind, BRVCDSourceListItem *folder) {
  if (!folder) {
    return;
  }
  // A switch of kind also covers a new name, because migrate() makes the new record from the text
  // field. Nothing is left to do here afterwards.
  if (selectedSegment() != kind.segment) {
    if (&kind == &modelKind()) {
      migrateFromModelToOtherFolder();
    } else {
      migrateFromOtherFolderToModel();
    }
    return;
  }
  const QString text = folderName()->text();
  QString name = text;
  // The moves are built on the journal, so it has to be declared first and outlive them.
  BRVFileJournal journal(QStringLiteral("Folder rename"));
  FolderMoves moves(journal);
  // An unchanged title skips the move altogether and goes straight to saving.
  if (folder->title() != text) {
    // The folder itself is ignored in the search, or its own title and path could force a number
    // on it. The result may still differ from the typed text when another record has that name.
    name = createUniqueFolderNameInEntiryNamed(kind.entityName, text, folder);
    const QString oldPath = folder->bundlePath();
    // The new folder stays beside the old one: "X/Reels" renamed to "Clips" becomes "X/Clips".
    const QString newPath = joined(parentOf(oldPath), folderComponent(name));
    if (!updateBundlePathsInFolderObject(folder, oldPath, newPath, moves)) {
      // The record keeps its name while its folder keeps its place: a later folder of that name must
      // not be given the same folder.
      return;
    }
  }
  folder->setTitle(name);
  folder->setSortString(name);
  moves.removeLeftFoldersAfterSave();
  commitOrSave(journal);
}

// Makes a record of the other kind, hands it the videos, moves the folder and only then deletes
// the old record. Until the move succeeds each step can be undone, and the controller goes on
// holding the old record.
void FolderEditorWindowController::migrate(const Kind &from, const Kind &to, BRVCDSourceListItem *folder) {
  if (!folder) {
    return;
  }
  // The new record is saved only together with the move of the folder: a kill in between leaves the
  // old folder and its record as they were.
  BRVFileJournal journal(QStringLiteral("Folder kind switch"));
  FolderMoves moves(journal);
  BRVCDSourceListItem *moved = insertNewFolder(to);
  if (!moved) {
    return;
  }
  // Listed once, up front: changing the containers alters what the old folder reports, and the
  // undo below needs the same videos.
  const QList<BRVCDVideo *> videos = from.videos(folder);
  for (BRVCDVideo *video : videos) {
    // Done before the move because updateBundlePathsInFolderObject() asks the new record for the
    // videos whose paths must follow.
    video->setContainer(moved);
  }
  if (!updateBundlePathsInFolderObject(moved, folder->bundlePath(), moved->bundlePath(), moves)) {
    // The files stayed where they were: so do the videos and the old record.
    for (BRVCDVideo *video : videos) {
      // The videos go back before the new record is deleted, so none of them is still attached to
      // it.
      video->setContainer(folder);
    }
    if (ManagedObjectContext *context = moved->managedObjectContext()) {
      context->deleteObject(moved);
    }
    journal.rollback();
    BRVExtensions::logStringToFile(QStringLiteral("Unable to move the folder %@; it keeps its kind."),
                                   {folder->title()});
    return;
  }
  // Exactly one of the two properties is left set after a switch: the new kind's here, with the
  // old kind's cleared below. A leftover model would make acceptSheet() update the wrong record.
  setFolderOfKind(to, moved);
  if (ManagedObjectContext *context = folder->managedObjectContext()) {
    context->deleteObject(folder);
  }
  setFolderOfKind(from, nullptr);
  moves.removeLeftFoldersAfterSave();
  commit(journal);
}

// Moves the folder on disk and then brings the paths of the record and its videos into line. True
// means that the files are where the record says, also when nothing had to move; on false the
// record's path is untouched.
bool FolderEditorWindowController::updateBundlePathsInFolderObject(BRVCDSourceListItem *folder,
                                                                   const QString &fromOldBundlePath,
                                                                   const QString &toNewBundlePath,
                                                                   FolderMoves &moves) {
  if (!folder) {
    return false;
  }
  // On a volume that ignores case these name the same folder; either way nothing needs to move.
  if (fromOldBundlePath.compare(toNewBundlePath, Qt::CaseInsensitive) == 0) {
    // The stored path keeps its old spelling: renaming "Reels" to "reels" changes the title alone.
    return true;
  }
  const QString to = fullPath(toNewBundlePath);
  // A symbolic link is left out of the emptiness test, since listing it would describe the folder
  // it points to.
  if (!to.isEmpty() && FileSystem::itemExists(to) && !FileSystem::isSymbolicLink(to)) {
    // An empty folder there gives way (it holds nothing of anyone's); anything else stays and makes
    // the move below fail.
    const auto entries = FileSystem::contentsOfDirectory(to);
    // A listing that failed is not taken for an empty folder, so nothing is removed then.
    if (entries && entries->isEmpty()) {
      Error error;
      if (!FileSystem::removeItemInside(to, fullPath(parentOf(toNewBundlePath)), &error)) {
        logMoveFailure(error.description());
        return false;
      }
    }
  }
  if (!moves.move(fromOldBundlePath, toNewBundlePath)) {
    return false;
  }
  // Set only after the move succeeded; otherwise the record would point to a place without its
  // files.
  folder->setBundlePath(toNewBundlePath);
  // Videos kept in a case variant of the folder (merged into this record by the re-creation) follow
  // one by one.
  const Kind &kind = qobject_cast<BRVCDModel *>(folder) ? modelKind() : otherKind();
  followVideos(moves, kind.videos(folder), toNewBundlePath);
  return true;
}
