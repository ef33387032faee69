#pragma once

// The library sidebar's controller: the left pane of the main window. It loads the layout
// "LibraryView", stands in the main window's responder chain right behind the window controller (so
// the library's menu actions reach it as nil-targeted actions), and is the data source and delegate
// of the library's source list: the STUDENTS, MODELS and OTHER groups with their students, dated
// lessons, folders and videos, filtered by the search field.
//
// One class over several files: this one (set-up, loading, the group headers, expanding),
// _DataSource (the list's questions), _PrivateMethods (the search), _Menus (context and search
// menus, labels, validation), _DragDrop (dragging videos, drops of videos and files).

#include "library/BRVLiveRecorderWindowController.h"
#include "library/LibraryImportPipeline.h"
#include "library/QDXColorLabelMenuItemView.h"
#include "library/QVSourceListDataSource.h"
#include "library/StudentCreationWindowController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/Predicate.h"
#include "platform/ui/AttachedWindow.h"
#include "platform/ui/TrackingArea.h"
#include "platform/ui/ViewController.h"
#include "shell/AppDelegate.h"
#include "shell/window/MainWindowPanes.h"

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QSet>
#include <QVariantMap>

#include <memory>
#include <optional>

class BRVCDLesson;
class QDir;
class BRVPopUpViewController;
class BRVCDSourceListItem;
class FolderEditorWindowController;
class LessonEditorWindowController;
class StudentEditorWindowController;
class VideoEditorWindowController;
class WindowController;
class BRVCDStudent;
class BRVCDVideo;
class BRVCDVideoGroup;
class BRVSourceList;
#include "platform/ui/Menu.h"
#include "platform/ui/MenuItem.h"
class SearchField;
class YouTubeDownloaderWindowController;

namespace Ui {
class LibraryView;
}

inline const QString LibraryRecentsAutosaveName = QStringLiteral("LibraryRecentsItems");
// The pasteboard type of rows dragged inside the library list (an archive of their row numbers).
inline const QString LibraryItemPasteboardType = QStringLiteral("LibraryItemPasteboardName");

class LibraryViewController : public ViewController,
                              public MainWindowLibraryPane,
                              public QVSourceListDataSource,
                              public QVSourceListDelegate,
                              public QDXColorLabelMenuItemViewDelegate,
                              public LibraryImportHost,
                              public BRVLiveRecorderWindowControllerDelegate,
                              public TrackingAreaOwner,
                              public StudentCreationWindowControllerDelegate {
  Q_OBJECT

public:
  explicit LibraryViewController(const QString &nibName = QStringLiteral("LibraryView"),
                                 QObject *parent = nullptr);
  ~LibraryViewController() override;

  // Registers this class as the main window's library pane (called once by the program's start-up).
  static void registerWithMainWindow();

  // Outlets of the layout (valid once the view is loaded).
  BRVSourceList *libraryList() const;
  SearchField *searchField() const;
  QWidget *scrollView() const;
  QWidget *librarySearchArea() const;
  Menu *shortcutMenu() const { return _shortcutMenu; }
  MenuItem *showOnLeftMenuItem() const { return _showOnLeftMenuItem; }
  MenuItem *showOnRightMenuItem() const { return _showOnRightMenuItem; }
  MenuItem *editItemMenuItem() const { return _editItemMenuItem; }
  MenuItem *deleteItemMenuItem() const { return _deleteItemMenuItem; }
  MenuItem *labelItemMenuItem() const { return _labelItemMenuItem; }
  QDXColorLabelMenuItemView *labelPicker() const { return _labelPicker; }

  // ---- Tree ----
  // Makes sure the three groups exist and fetches them; reloads the list when asked.
  void loadAllLibraryItems(bool reload);
  void createLibraryHeaders();
  void refreshLibrary() override;
  // Opens the list along the object's ancestors and the object itself.
  void expandLibraryForAndAboveItem(BRVCDSourceListItem *item) override;
  QList<BRVCDVideoGroup *> libraryItems() const { return _libraryItems; }
  const QHash<QString, qint64> &viewCodes() const { return _viewCodes; }
  const QVariantMap &lookups() const { return _lookups; }
  static QGradientStops gradientForLabel(qint64 label);
  // The camera-view Codes of a "Lookups" dictionary and their Index values (a later entry with the
  // same Code replaces an earlier one; entries without a Code are left out).
  static QHash<QString, qint64> viewCodesFromLookups(const QVariantMap &lookups);
  // The badge text of a video with camera view `viewID`: the Code of the first "metadataView" entry
  // whose Index is `viewID`; empty when none matches or that entry has no Code.
  static QString badgeStringForViewID(const QVariantMap &lookups, qint64 viewID);

  // ---- Search ----
  QList<BRVCDSourceListItem *> librarySourceArrayForItem(BRVCDSourceListItem *item) const;
  PredicatePtr objectNamePredicate() const;
  PredicatePtr childVideoNamePredicate() const;
  qint64 viewFilterID() const;
  QStringList removeSpecialSearchPlacholdersFromItems(const QStringList &words) const;
  bool searchContainsPictureFilterKeyword() const;
  bool searchContainsVideoFilterKeyword() const;
  bool searchContainsMediaFilterKeywords() const;
  QList<BRVCDVideo *> filterMediaKeywordsFromArray(const QList<BRVCDVideo *> &videos) const;
  QList<BRVCDSourceListItem *> librarySourceForStudentsGroupItem(BRVCDVideoGroup *group) const;
  QList<BRVCDSourceListItem *> librarySourceForStudentItem(BRVCDStudent *student) const;
  QList<BRVCDSourceListItem *> librarySourceForLessonItem(BRVCDLesson *lesson) const;
  QList<BRVCDSourceListItem *> librarySourceForModelsGroupItem(BRVCDVideoGroup *group) const;
  QList<BRVCDSourceListItem *> librarySourceForOtherFoldersGroupItem(BRVCDVideoGroup *group) const;
  QList<BRVCDSourceListItem *>
  librarySourceForModelAndOtherFolderGroupItem(BRVCDVideoGroup *group, const QString &usingKeyPath) const;
  QList<BRVCDSourceListItem *> librarySourceForModelAndOtherFolderItems(BRVCDSourceListItem *folder) const;
  Menu *searchMenu();
  bool searchCategoryStudents() const { return _searchCategoryStudents; }
  bool searchCategoryModels() const { return _searchCategoryModels; }
  bool searchCategoryOther() const { return _searchCategoryOther; }
  void setSearchCategoryFrom(const ActionSender &sender);
  void updateSearchFilter(const ActionSender &sender = {});
  void selectSearchField(const ActionSender &sender = {});
  void deselectSearchField(const ActionSender &sender = {});

  // ---- Load requests (LibraryViewController_Actions.cpp) ----
  void loadVideoIntoLeftPlayer(const ActionSender &sender);
  void loadVideoIntoRightPlayer(const ActionSender &sender);
  void loadVideoIntoLeftPlayerViaContextMenu(const ActionSender &sender);
  void loadVideoIntoRightPlayerViaContextMenu(const ActionSender &sender);

  // ---- Deleting (LibraryViewController_Delete.cpp) ----
  // The Delete action: confirmation, then deleteLibraryItems. With the sender "ContextMenu" the
  // clicked row is added to the selected rows.
  void deleteItemsFromLibrary(const ActionSender &sender);
  void deleteItemViaContextMenu(const ActionSender &sender);
  // Deletes the items with everything below them: records, movies (to the Trash), posters and folders.
  void deleteLibraryItems(const QList<BRVCDSourceListItem *> &items);
  void storeChildManagedObjectIDsForParentObject(BRVCDSourceListItem *parent);
  // A path the deletion may touch: an existing file or folder strictly inside the data bundle, never
  // the bundle, a group folder, the staging folder or the store.
  bool isSafeToDeleteFileWithPath(const QString &path) const;
  // The full paths of the files and folders the remaining records name; nullopt when unknown.
  std::optional<QStringList> pathsStillInUse(const QDir &bundleDir) const;

  // ---- Labels ----
  void setLabelColorViaContextMenu(const ActionSender &sender);
  qint64 currentlySelectedLabel(QDXColorLabelMenuItemView *view) override;

  bool validateUserInterfaceItem(UserInterfaceItem *item) override;

  // ---- The list's data source ----
  qint64 sourceListNumberOfChildrenOfItem(QVSourceList *list, QObject *item) override;
  QObject *sourceListChildOfItem(QVSourceList *list, qint64 index, QObject *item) override;
  QVariant sourceListObjectValueForItem(QVSourceList *list, QObject *item) override;
  void sourceListSetObjectValue(QVSourceList *list, const QVariant &value, QObject *item) override;
  bool sourceListIsItemExpandable(QVSourceList *list, QObject *item) override;
  bool sourceListItemHasBadge(QVSourceList *list, QObject *item) override;
  QString sourceListBadgeStringForItem(QVSourceList *list, QObject *item) override;
  QGradientStops sourceListBackgroundGradientForItem(QVSourceList *list, QObject *item) override;
  bool sourceListItemHasIcon(QVSourceList *list, QObject *item) override;
  QImage sourceListIconForItem(QVSourceList *list, QObject *item) override;

  // ---- Drag and drop (LibraryViewController_DragDrop.cpp) ----
  // One video carries its object URI, its file path as text and its row; several items carry the
  // rows of their videos only. Nothing else starts a drag.
  bool sourceListWriteItemsToPasteboard(QVSourceList *list, const QList<QObject *> &items,
                                        QMimeData *data) override;
  // Copy or move for the list's own rows onto a container, copy for importable files; none otherwise.
  Qt::DropAction sourceListValidateDrop(QVSourceList *list, const QVSourceListDraggingInfo &info,
                                        QObject *item, int childIndex) override;
  bool sourceListAcceptDrop(QVSourceList *list, const QVSourceListDraggingInfo &info, QObject *item,
                            int childIndex) override;
  // Whether copies of a drop are still being made (their records come when their files are in place).
  bool isCopyingVideos() const { return _videoCopyRuns > 0; }

  // ---- Hover preview (LibraryViewController_HoverPreview.cpp) ----
  // The bubble beside a video row with its poster and two load buttons: shown when the pointer moves
  // onto a video row or Return is pressed on one, gone when the pointer leaves the list and the
  // bubble, on another kind of row, another selection, Escape and every load.
  void createAttachedWindow();
  void addTrackingAreas();
  void removeTrackingAreas();
  static qint64 getTrackingAreaIDFromDictionary(const QVariantMap &userInfo);
  void mouseEntered(const TrackingEvent &event) override;
  void mouseExited(const TrackingEvent &event) override;
  void mouseMoved(const TrackingEvent &event) override;
  // The list scrolled under the pointer.
  void handleBoundsDidChange();
  void handleLibraryViewEnterPressed();
  // Removes the bubble when forced, or when the pointer is neither in the list nor in the bubble.
  void removeAttachedWindowFromParentDeliberately(bool force);
  void sourceListSelectionDidChange(const Notification &notification) override;
  BRVPopUpViewController *popupViewController() const { return _popupViewController.get(); }
  AttachedWindow *attachedWindow() const { return _attachedWindow; }
  bool inLibraryList() const { return _inLibraryList; }
  bool inAttachedWindow() const { return _inAttachedWindow; }

  // ---- The list's delegate ----
  bool sourceListIsGroupAlwaysExpanded(QVSourceList *list, QObject *item) override;
  void sourceListItemDidExpand(const Notification &notification) override;
  void sourceListItemDidCollapse(const Notification &notification) override;

  // ---- Import (LibraryViewController_Import.cpp) ----
  // The pipeline through which files enter the library (staging, the import sheet, storing).
  LibraryImportPipeline *importPipeline() const { return _importPipeline; }
  // Actions: "importFiles:" (an open panel, then staging), "storeScreenRecording:" (one row, stored
  // at once).
  void importFiles(const ActionSender &sender);
  void storeScreenRecording(const ActionSender &sender);
  // The chosen files of the Import panel, with each chosen folder's direct files.
  static QList<QUrl> fileURLsChosenForImport(const QList<QUrl> &chosen);
  // LibraryImportHost
  BRVCDSourceListItem *firstSelectedLibraryItem() const override;
  void selectLibraryItems(const QList<BRVCDSourceListItem *> &items) override;
  AppWindow *libraryWindow() const override;
  // The single completion of the library's sheets.
  void sheetDidEnd(AppWindow *sheet, ModalResponse returnCode, const QString &contextInfo) override;

  // ---- Editor sheets (LibraryViewController_Editors.cpp) ----
  // "addLesson:" (a new lesson of the selected row's student), "addFolder:" (a new model or other
  // folder), "editItemInLibrary:" (the one selected row), "editItemViaContextMenu:" (the clicked row).
  void addLesson(const ActionSender &sender);
  void addFolder(const ActionSender &sender);
  void editItemInLibrary(const ActionSender &sender);
  void editItemViaContextMenu(const ActionSender &sender);
  // Opens the editor of the row's item: student, lesson, model or other folder, or video.
  void editItemAtRow(int row);
  // The sheets last opened (none before the first).
  StudentEditorWindowController *studentEditor() const { return _studentEditor.get(); }
  LessonEditorWindowController *lessonEditor() const { return _lessonEditor.get(); }
  FolderEditorWindowController *folderEditor() const { return _folderEditor.get(); }
  VideoEditorWindowController *videoEditor() const { return _videoEditor.get(); }
  // Begins the controller's window as a sheet on the library's window; its end reaches sheetDidEnd
  // with `contextInfo`. False without a library window.
  bool beginLibrarySheet(WindowController *controller, const QString &contextInfo);
  // Whether an editor may open now: there is a library window and no sheet on it.
  bool canBeginLibrarySheet() const;
  // Selects exactly the row that shows `item`, when the list shows it (else the selection stays), and
  // scrolls the selected row into view.
  void selectAndRevealItem(BRVCDSourceListItem *item);

  // ---- New students (LibraryViewController_Students.cpp) ----
  // "addStudent:": asks for Contacts access, then opens the new-student sheet (else the Contacts alert).
  void addStudent(const ActionSender &sender);
  void showNoContactsPermissionAlert();
  void _addStudentAfterPermissionCheck();
  // StudentCreationWindowControllerDelegate: ends the sheet; a new student is selected and its
  // details sheet follows 0.1 s later.
  void studentCreationWindowController(StudentCreationWindowController *controller,
                                       bool didFinishCreatingNewRecord) override;
  // The student editor with "Done" and no Cancel, for `student` (nothing when it is gone).
  void showStudentEditorAsContinuationSheet(BRVCDStudent *student);
  // The student editor for `student` on the library's window.
  void openStudentEditor(BRVCDStudent *student, bool continuation = false);
  // The new-student sheet while it is open.
  StudentCreationWindowController *studentCreator() const { return _studentCreator.get(); }

  // ---- Video download (LibraryViewController_Download.cpp) ----
  // Action "downloadFromYouTube:": a new download sheet on the library's window.
  void downloadFromYouTube(const ActionSender &sender);
  // The sheet last opened (none before the first).
  YouTubeDownloaderWindowController *youTubeDownloaderWindowController() const {
    return _youTubeDownloaderWindowController.get();
  }

  // ---- Live camera takes (LibraryViewController_LiveRecord.cpp) ----
  // Action "liveRecord:": camera and microphone access, then the empty import sheet and the recorder.
  void liveRecord(const ActionSender &sender);
  // The recorder closed: an import sheet that lists no take ends.
  void liveRecorder(BRVLiveRecorderWindowController *recorder, qint64 didFinishWithRecordingAmount) override;
  // The open recorder (none when closed).
  BRVLiveRecorderWindowController *liveRecorderWindowController() const { return _liveRecorder.data(); }

protected:
  void loadView() override;
  void awakeFromNib() override;

private:
  void setUpImport();
  void setUpEditors();
  void setUpStudents();
  // Drops the new-student sheet's controller once the call it may be in has returned.
  void dropStudentCreator();
  // The editors' actions' validation; nullopt for other actions.
  std::optional<bool> validateEditorItem(UserInterfaceItem *item) const;
  void setUpDownload();
  void setUpLiveRecord();
  // Stages the finished download for import, 0.1 s after the sheet ended with 1.
  void downloadSheetDidEnd();
  void storeExpandedState(const Notification &notification, bool collapsed);
  void buildShortcutMenu();
  // The children the list shows for an item, worked out once per reload of the list.
  const QList<BRVCDSourceListItem *> &shownChildren(QObject *item);
  QList<BRVCDSourceListItem *> sortedRootItems() const;
  QString searchText() const;
  // Lessons and videos shown below a student or lesson for the current text, worked out once per
  // rebuild of the tree (the students' rule asks for them before the list does).
  const QList<BRVCDSourceListItem *> *memoized(const QObject *item) const;
  QList<BRVCDSourceListItem *> remember(const QObject *item,
                                        const QList<BRVCDSourceListItem *> &children) const;
  QList<BRVCDSourceListItem *> studentLessons(BRVCDStudent *student) const;
  QList<BRVCDSourceListItem *> lessonVideos(BRVCDLesson *lesson) const;
  QList<int> labelRows() const;
  // The selected rows, with the clicked row when there is one (the context menu's rows).
  QList<int> contextRows() const;
  bool rowsHoldNoGroup(const QList<int> &rows) const;
  void postLoadRequestForRow(int row, bool leftPane);
  void setUpHoverPreview();
  void tearDownHoverPreview();
  // Shows the bubble for `row` pointing at `anchor` (the window's coordinates) when it is a video;
  // false when it is not.
  bool showAttachedWindowForRow(qint64 row, QPoint anchor, bool checkHiddenView);
  QPoint anchorForRow(qint64 row, std::optional<int> height = std::nullopt) const;
  void removeAttachedWindowLater(bool force);
  // The drop's two kinds of video: moved (false when it stays where it was) and copied.
  bool moveVideoIntoContainer(BRVCDVideo *video, BRVCDSourceListItem *target);
  struct VideoCopy;
  bool copyVideosIntoContainer(const QList<QPointer<BRVCDVideo>> &videos, BRVCDSourceListItem *target);
  std::optional<VideoCopy> planVideoCopy(BRVCDVideo *video, BRVCDSourceListItem *target);
  static void performVideoCopy(VideoCopy &copy);
  void finishVideoCopies(const QList<VideoCopy> &copies, BRVCDSourceListItem *target,
                         class BRVFileJournal *journal);
  void showVideoCopyProgress();
  QImage iconNamed(const QString &name) const;

  std::unique_ptr<Ui::LibraryView> _form;
  LibraryImportPipeline *_importPipeline = nullptr;
  std::unique_ptr<YouTubeDownloaderWindowController> _youTubeDownloaderWindowController;
  QPointer<BRVLiveRecorderWindowController> _liveRecorder;
  std::unique_ptr<StudentEditorWindowController> _studentEditor;
  std::unique_ptr<StudentCreationWindowController> _studentCreator;
  std::unique_ptr<LessonEditorWindowController> _lessonEditor;
  std::unique_ptr<FolderEditorWindowController> _folderEditor;
  std::unique_ptr<VideoEditorWindowController> _videoEditor;
  QList<BRVCDVideoGroup *> _libraryItems;
  QList<BRVCDSourceListItem *> _sortedRoot;
  QHash<QObject *, QList<BRVCDSourceListItem *>> _childrenCache;
  QList<BRVCDSourceListItem *> _libraryItemIDs;
  mutable QString _memoText;
  mutable QHash<const QObject *, QList<BRVCDSourceListItem *>> _memo;
  QVariantMap _lookups;
  QHash<QString, qint64> _viewCodes;
  bool _searchCategoryStudents = true;
  bool _searchCategoryModels = true;
  bool _searchCategoryOther = true;
  mutable QHash<QString, QImage> _icons;
  // The files of the drag last asked about and whether they can be imported (a drag is asked on
  // every pointer move).
  QList<QUrl> _validatedDropURLs;
  // Copies of drops being made, and the base names they took.
  int _videoCopyRuns = 0;
  QSet<QString> _reservedCopyNames;
  QPointer<QWidget> _copyProgress;
  std::unique_ptr<BRVPopUpViewController> _popupViewController;
  QPointer<AttachedWindow> _attachedWindow;
  QPointer<TrackingArea> _trackingAreaTableView;
  QPointer<TrackingArea> _trackingAreaAttachedWindow;
  bool _inLibraryList = false;
  bool _inAttachedWindow = false;
  // The pointer's last place over the list, in its window (scrolling reads it: Wayland tells no
  // program where the pointer is outside its events).
  std::optional<QPoint> _lastPointerInWindow;
  ScopedObserver _enterPressedObserver;
  ScopedObserver _escapePressedObserver;
  bool _validatedDropURLsImportable = false;

  QPointer<Menu> _shortcutMenu;
  QPointer<MenuItem> _showOnLeftMenuItem, _showOnRightMenuItem, _editItemMenuItem, _deleteItemMenuItem,
      _labelItemMenuItem;
  QPointer<QDXColorLabelMenuItemView> _labelPicker;
};
