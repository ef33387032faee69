#pragma once

// The sheet that creates a model folder (under MODELS) or an other folder (under OTHER), renames one,
// or turns it into a folder of the other kind. Names are unique within their kind: a taken name gets
// "-1", "-2", ... Each folder record has a folder of its own in its group's folder in the data bundle;
// renaming or switching the kind moves that folder, and the stored paths of its videos follow. Accept
// ends the sheet with 1, Cancel with 0; a name with nothing usable as a folder name is refused.

#include "platform/ui/WindowController.h"

#include <QPointer>
#include <QString>

#include <memory>

class BRVCDModel;
class BRVCDOtherFolder;
class BRVCDSourceListItem;
class BRVCDVideoGroup;
class QAbstractButton;
class QButtonGroup;
class QLineEdit;
class QPushButton;
class ManagedObject;
namespace LibraryFolderPaths {
class FolderMoves;
}

namespace Ui {
class FolderEditor;
}

inline const QString FolderEditorContextInfo = QStringLiteral("FolderEditorContextInfo");

class FolderEditorWindowController : public WindowController {
  Q_OBJECT

public:
  explicit FolderEditorWindowController(const QString &windowNibName = QStringLiteral("FolderEditor"),
                                        QObject *parent = nullptr);
  ~FolderEditorWindowController() override;

  // Set before the window loads (for an edit, one of the two). After accept, the folder to select.
  BRVCDModel *modelData() const;
  void setModelData(BRVCDModel *model);
  BRVCDOtherFolder *otherFolderData() const;
  void setOtherFolderData(BRVCDOtherFolder *folder);
  bool newItem() const { return _newItem; }
  void setNewItem(bool newItem) { _newItem = newItem; }

  // Outlets of the layout. folderType's segment 0 is a model folder, 1 an other folder.
  QButtonGroup *folderType() const { return _folderType; }
  int selectedSegment() const;
  void setSelectedSegment(int segment);
  QLineEdit *folderName() const;
  QPushButton *saveButton() const;
  QPushButton *cancelButton() const;

  void acceptSheet();
  void cancelSheet();
  void storeNewModelFolderDetails();
  void storeNewOtherFolderDetails();
  void updateModelFolderDetails();
  void updateOtherFolderDetails();
  void migrateFromModelToOtherFolder();
  void migrateFromOtherFolderToModel();

  // `fromBaseFolderName`, or "<base>-<n>" with the first free n from 1, so that no record of the entity
  // but `ignoringManagedObject` has that title, and no folder of that name stands in the entity's group
  // folder (unless it is the ignored record's own).
  QString createUniqueFolderNameInEntiryNamed(const QString &entityName, const QString &fromBaseFolderName,
                                              const ManagedObject *ignoringManagedObject);

  // Moves the folder of a model or other folder from `fromOldBundlePath` to `toNewBundlePath` and
  // re-roots the stored paths of the record, its videos and their posters. Paths equal but for letter
  // case move nothing and change nothing. An empty folder at the new path is removed first; anything
  // else there makes the move fail. A failure is logged and changes no path. The moves go through
  // `moves`' journal; nothing is saved. True unless it failed.
  bool updateBundlePathsInFolderObject(BRVCDSourceListItem *folder, const QString &fromOldBundlePath,
                                       const QString &toNewBundlePath,
                                       LibraryFolderPaths::FolderMoves &moves);

  // Whether the text can name a folder (something is left of it as a folder name).
  static bool isUsableFolderName(const QString &name);

protected:
  void loadWindow() override;
  void awakeFromNib() override;

private:
  struct Kind;
  static const Kind &modelKind();
  static const Kind &otherKind();
  BRVCDVideoGroup *groupOfKind(const Kind &kind) const;
  // A new record of the kind, unsaved and without its folder on disk; nullptr without its group or name.
  BRVCDSourceListItem *insertNewFolder(const Kind &kind);
  BRVCDSourceListItem *storeNewFolder(const Kind &kind);
  void updateFolder(const Kind &kind, BRVCDSourceListItem *folder);
  void migrate(const Kind &from, const Kind &to, BRVCDSourceListItem *folder);
  void setFolderOfKind(const Kind &kind, BRVCDSourceListItem *folder);
  void nameChanged();
  void endSheet(ModalResponse code);

  std::unique_ptr<Ui::FolderEditor> _form;
  QButtonGroup *_folderType = nullptr;
  QPointer<QObject> _modelData;       // a BRVCDModel
  QPointer<QObject> _otherFolderData; // a BRVCDOtherFolder
  bool _newItem = false;
};
