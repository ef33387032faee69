/*
 * Runs the library pane: it builds the form, connects the source list and the search field to this
 * controller, and feeds the list from the stored video groups. loadView() has to come before
 * awakeFromNib(), which uses the form's widgets without checking for them. Each load empties the
 * cached rows, makes sure the three root groups exist and then fetches the groups again, so the
 * list is rebuilt from the store and not patched. The lookups read at start-up translate between
 * view codes in the search text and the view numbers kept with the videos.
 */
#include "library/LibraryViewController.h"

#include "library/BRVPopUpViewController.h"
#include "library/BRVSourceList.h"
#include "library/FolderEditorWindowController.h"
#include "library/LabelGradients.h"
#include "library/LessonEditorWindowController.h"
#include "library/StudentEditorWindowController.h"
#include "library/VideoEditorWindowController.h"
#include "library/YouTubeDownloaderWindowController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/EntityDescription.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MenuItem.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/SearchField.h"
#include "shell/model/BRVAppWorkspace.h"
#include "shell/model/BRVCDLesson.h"
#include "shell/model/BRVCDModel.h"
#include "shell/model/BRVCDOtherFolder.h"
#include "shell/model/BRVCDStudent.h"
#include "shell/model/BRVCDVideo.h"
#include "shell/model/BRVCDVideoGroup.h"
#include "shell/model/BRVCoreDataManager.h"
#include "shell/model/BRVCoreDataStack.h"
#include "shell/window/MainWindowController.h"
#include "shell/support/StringBRVExtensions.h"

#include "ui_LibraryView.h"

LibraryViewController::LibraryViewController(const QString &nibName, QObject *parent)
    : ViewController(nibName, parent) {
  // Actions are registered under their selector strings, colon included. The compiler does not
  // check these, so a renamed one has to be changed wherever it is sent as well.
  registerAction(QStringLiteral("selectSearchField:"), this, &LibraryViewController::selectSearchField);
  registerAction(QStringLiteral("deselectSearchField:"), this, &LibraryViewController::deselectSearchField);
  registerAction(QStringLiteral("updateSearchFilter:"), this, &LibraryViewController::updateSearchFilter);
  registerAction(QStringLiteral("setSearchCategoryFrom:"), this,
                 &LibraryViewController::setSearchCategoryFrom);
  registerAction(QStringLiteral("setLabelColorViaContextMenu:"), this,
                 &LibraryViewController::setLabelColorViaContextMenu);
  registerAction(QStringLiteral("loadVideoIntoLeftPlayer:"), this,
                 &LibraryViewController::loadVideoIntoLeftPlayer);
  registerAction(QStringLiteral("loadVideoIntoRightPlayer:"), this,
                 &LibraryViewController::loadVideoIntoRightPlayer);
  registerAction(QStringLiteral("loadVideoIntoLeftPlayerViaContextMenu:"), this,
                 &LibraryViewController::loadVideoIntoLeftPlayerViaContextMenu);
  registerAction(QStringLiteral("loadVideoIntoRightPlayerViaContextMenu:"), this,
                 &LibraryViewController::loadVideoIntoRightPlayerViaContextMenu);
  registerAction(QStringLiteral("deleteItemsFromLibrary:"), this,
                 &LibraryViewController::deleteItemsFromLibrary);
  registerAction(QStringLiteral("deleteItemViaContextMenu:"), this,
                 &LibraryViewController::deleteItemViaContextMenu);
}

LibraryViewController::~LibraryViewController() {
  // The destructor's body runs before the members are destroyed, so _form still exists here and
  // libraryList() can reach the list.
  tearDownHoverPreview();
  // The list and the picker may outlive this controller (they belong to the window): they must not
  // call back into it.
  if (_labelPicker) {
    _labelPicker->setDelegate(nullptr);
  }
  if (BRVSourceList *list = libraryList()) {
    list->setDelegate(nullptr);
    list->setDataSource(nullptr);
  }
}

// Hands over a way to make the controller instead of a controller: nothing is built until the
// factory is called, and the main window passed in then becomes the parent.
void LibraryViewController::registerWithMainWindow() {
  MainWindowPanes::setLibraryViewControllerFactory([](MainWindowController *owner) -> ViewController * {
    return new LibraryViewController(QStringLiteral("LibraryView"), owner);
  });
}

// Null until loadView() has made the form, as with the three accessors below, so code that can run
// earlier has to check the result.
BRVSourceList *LibraryViewController::libraryList() const {
  return _form ? _form->libraryList : nullptr;
}

SearchField *LibraryViewController::searchField() const {
  return _form ? _form->searchField : nullptr;
}

QWidget *LibraryViewController::scrollView() const {
  return _form ? _form->scrollView : nullptr;
}

QWidget *LibraryViewController::librarySearchArea() const {
  return _form ? _form->librarySearchArea : nullptr;
}

void LibraryViewController::loadView() {
  auto *view = new QWidget;
  _form = std::make_unique<Ui::LibraryView>();
  _form->setupUi(view);
  setView(view);
  _form->libraryList->setDelegate(this);
  _form->libraryList->setDataSource(this);
}

// Runs once the form exists. The search settings, view codes and context menu are put in place
// first, and the first load of the rows comes last.
void LibraryViewController::awakeFromNib() {
  setUpImport();
  setUpDownload();
  setUpLiveRecord();
  setUpEditors();
  setUpStudents();
  BRVSourceList *list = libraryList();
  list->registerForDraggedTypes({PasteboardTypeFileURL, LibraryItemPasteboardType});
  list->setDraggingSourceOperationMask(Qt::CopyAction | Qt::MoveAction);
  list->setAllowsEmptySelection(true);
  // A double click is sent as a named action with the list as its sender, not as a direct call.
  // Using this controller as the context ends the connection when the controller is destroyed.
  QObject::connect(list, &QAbstractItemView::doubleClicked, this, [this] {
    tryToPerform(QStringLiteral("editItemInLibrary:"), QVariant::fromValue<QObject *>(libraryList()));
  });

  const QList<bool> categories =
      UserDefaults::standardUserDefaults()->boolArrayForKey(SelectedSearchFilterUserDefault);
  // The saved array is read by position: students, models, other. A missing entry counts as
  // switched on, so an empty array searches everything and [false] turns off the students alone.
  _searchCategoryStudents = categories.value(0, true);
  _searchCategoryModels = categories.value(1, true);
  _searchCategoryOther = categories.value(2, true);

  SearchField *field = searchField();
  field->setRecentsAutosaveName(LibraryRecentsAutosaveName);
  field->setSearchMenuTemplate(searchMenu());
  // textChanged also fires when the text is set from code, so the filter follows those changes as
  // well as typing.
  QObject::connect(field, &QLineEdit::textChanged, this, [this] { updateSearchFilter(); });
  // Return ends the search: the keyboard goes back to the list.
  QObject::connect(field, &QLineEdit::returnPressed, this, [this] { deselectSearchField(); });

  // Anything that does not read as a map becomes an empty one; there are then no view codes and no
  // search word is taken for a view.
  _lookups = PropertyList::fromFile(
                 Bundle::mainBundle().pathForResource(QStringLiteral("Lookups"), QStringLiteral("plist")))
                 .toMap();
  _viewCodes = viewCodesFromLookups(_lookups);

  list->setCurrentRow(-1);
  setUpHoverPreview();
  buildShortcutMenu();
  list->setMenu(_shortcutMenu);
  loadAllLibraryItems(true);
}

void LibraryViewController::refreshLibrary() {
  loadAllLibraryItems(true);
}

void LibraryViewController::loadAllLibraryItems(bool reload) {
  // The sorted root, the children cache and the memo are emptied together with the items, so that
  // nothing from the previous load is mixed with the new one. They stay empty if the fetch below
  // fails.
  _libraryItems.clear();
  _sortedRoot.clear();
  _childrenCache.clear();
  _memo.clear();
  // Must come before the fetch: a root group created here is then already among the groups fetched
  // below.
  createLibraryHeaders();
  Error error;
  const auto groups = BRVCoreDataManager::sharedInstance()->retrieveManagedObjectsAs<BRVCDVideoGroup>(
      "VideoGroup", nullptr, &error);
  if (!groups) {
    BRVExtensions::logStringToFile(QStringLiteral("%@:%@ Error loading groups: %@"),
                                   {QStringLiteral("LibraryViewController"),
                                    QStringLiteral("loadAllLibraryItems:"), error.localizedDescription()});
    return;
  }
  _libraryItems = *groups;
  _sortedRoot = sortedRootItems();
  // Without reload only the controller's own data is renewed, and the list is not told about it.
  // The list is also missing while no view has been loaded.
  if (reload && libraryList()) {
    libraryList()->reloadData();
  }
}

// Can be repeated on each load: a group that is found is left alone and only a missing one is
// inserted, so normally just the first run of a new library creates anything.
void LibraryViewController::createLibraryHeaders() {
  struct Header {
    const char *key;
    const char *sortString;
    const char *failure;
  };
  static const Header headers[] = {
      {"STUDENTS", "0", "Error retrieving the students item from the VideoGroup entity."},
      {"MODELS", "1", "Error retrieving the models item from the VideoGroup entity."},
      {"OTHER", "2", "Error retrieving the other item from the VideoGroup entity."},
  };
  for (const Header &header : headers) {
    // The localised name serves as the search key, the title and the folder name, so a group is
    // found again only under the same translated title.
    const QString name = Bundle::mainBundle().localizedString(QString::fromLatin1(header.key));
    const PredicatePtr predicate = Predicate::withFormat(QStringLiteral("title == %@"), {name});
    Error error;
    const auto found = BRVCoreDataManager::sharedInstance()->retrieveManagedObjectsFromEntityNamed(
        "VideoGroup", predicate.get(), &error);
    // No value means that the fetch failed, while an empty list means that the group does not
    // exist yet. Only the second may lead to an insert, or a failed fetch could add a duplicate
    // group.
    if (!found) {
      if (error) {
        BRVExtensions::logStringToFile(QString::fromLatin1(header.failure));
      }
      // The groups after a failed one are left for the next load.
      return;
    }
    if (!found->isEmpty()) {
      continue;
    }
    ManagedObjectContext *context = BRVCoreDataStack::applicationContext();
    auto *group = dynamic_cast<BRVCDVideoGroup *>(
        EntityDescription::insertNewObjectForEntityForName("VideoGroup", context));
    if (!group) {
      return;
    }
    group->setTitle(name);
    group->setBundlePath(name);
    group->setSortString(QString::fromLatin1(header.sortString));
    // Saved group by group, so one already created is kept if a later one fails. The folder is
    // made only together with its record; a group found on a later load skips this step.
    BRVCoreDataManager::sharedInstance()->saveCoreData();
    BRVAppWorkspace::sharedInstance()->createBundleFolderNamed(name);
  }
}

void LibraryViewController::expandLibraryForAndAboveItem(BRVCDSourceListItem *item) {
  BRVSourceList *list = libraryList();
  if (!item || !list) {
    return;
  }
  // The path is listed from the root down, so a parent is opened before its children. A video in a
  // lesson gives the student's group, the student, the lesson and the video; a root group gives
  // just itself.
  QList<BRVCDSourceListItem *> path;
  if (auto *video = dynamic_cast<BRVCDVideo *>(item)) {
    if (auto *group = video->videoGroup()) {
      path << group;
    }
    if (auto *model = video->model()) {
      path << model->group() << model;
    }
    if (auto *folder = video->otherFolder()) {
      path << folder->group() << folder;
    }
    // These four checks are independent, not a chain, but the import sets only one container on a
    // video, so normally one of them adds steps.
    if (auto *lesson = video->lesson()) {
      BRVCDStudent *student = lesson->student();
      path << (student ? student->group() : nullptr) << student << lesson;
    }
  } else if (auto *lesson = dynamic_cast<BRVCDLesson *>(item)) {
    BRVCDStudent *student = lesson->student();
    path << (student ? student->group() : nullptr) << student;
  } else if (auto *student = dynamic_cast<BRVCDStudent *>(item)) {
    path << student->group();
  } else if (auto *model = dynamic_cast<BRVCDModel *>(item)) {
    path << model->group();
  } else if (auto *folder = dynamic_cast<BRVCDOtherFolder *>(item)) {
    path << folder->group();
  }
  path << item;
  for (BRVCDSourceListItem *step : std::as_const(path)) {
    // Broken links leave null steps, which are skipped: a lesson without a student gives null,
    // null, lesson for its video, and the lesson is still opened. Items without children are
    // passed over too.
    if (step && list->isExpandable(step)) {
      list->expandItem(step);
    }
  }
}

// Builds the table that viewFilterID() searches. An entry with Code "AB" and Index 3 makes the
// search word "AB" give 3. Entries without a Code are left out, a missing Index reads as 0, and of
// two entries with the same Code the later one wins.
QHash<QString, qint64> LibraryViewController::viewCodesFromLookups(const QVariantMap &lookups) {
  QHash<QString, qint64> codes;
  for (const QVariant &entry : lookups.value(QStringLiteral("metadataView")).toList()) {
    const QVariantMap view = entry.toMap();
    if (view.contains(QStringLiteral("Code"))) {
      codes.insert(view.value(QStringLiteral("Code")).toString(),
                   view.value(QStringLiteral("Index")).toLongLong());
    }
  }
  return codes;
}

// The reverse of viewCodesFromLookups(), but here the first entry with a matching Index wins. An
// entry without an Index reads as 0 and so matches view 0; an unknown number gives a null string.
QString LibraryViewController::badgeStringForViewID(const QVariantMap &lookups, qint64 viewID) {
  for (const QVariant &entry : lookups.value(QStringLiteral("metadataView")).toList()) {
    const QVariantMap view = entry.toMap();
    if (view.value(QStringLiteral("Index")).toLongLong() == viewID) {
      return view.value(QStringLiteral("Code")).toString();
    }
  }
  return {};
}

QGradientStops LibraryViewController::gradientForLabel(qint64 label) {
  return LabelGradients::rowGradient(label);
}
