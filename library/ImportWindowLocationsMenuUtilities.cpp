/*
 * Flattens the library's tree of groups, students, lessons and folders into a list, then turns
 * that list into menu items. The groups are fetched from the store and sorted, and a recursive
 * walk records the depth, icon name and tag of each listed object. The menu step copies those
 * values onto the items and resolves the icon names to images. A failed fetch comes back as no
 * value from the first step and as a null menu from the second, so callers must check before use.
 */
#include "library/ImportWindowLocationsMenuUtilities.h"

#include "library/BRVImportLocationMenuItem.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Application.h"
#include "platform/ui/Menu.h"
#include "shell/model/BRVCDLesson.h"
#include "shell/model/BRVCDModel.h"
#include "shell/model/BRVCDOtherFolder.h"
#include "shell/model/BRVCDStudent.h"
#include "shell/model/BRVCDVideo.h"
#include "shell/model/BRVCDVideoGroup.h"
#include "shell/model/BRVCoreDataManager.h"

#include <QAction>
#include <QPixmap>

// Keeps the icon in the item and also sets it on the underlying action, so the two stay the same.
void BRVImportLocationMenuItem::setImage(const QIcon &image) {
  _image = image;
  qaction()->setIcon(image);
}

// Built on the first call and reused afterwards; the reference points to a member, so it must not
// outlive this object.
const QList<SortDescriptor> &ImportWindowLocationsMenuUtilities::locationsSortDescriptor() {
  if (_locationsSortDescriptor.isEmpty()) {
    _locationsSortDescriptor = {SortDescriptor::withKey(QStringLiteral("sortString"), true)};
  }
  return _locationsSortDescriptor;
}

std::optional<QList<ImportWindowLocationsMenuUtilities::Location>>
ImportWindowLocationsMenuUtilities::locationsWithSelectedItem(const QString &selectedLibraryItem) {
  Error error;
  std::optional<QList<BRVCDVideoGroup *>> groups =
      BRVCoreDataManager::sharedInstance()->retrieveManagedObjectsAs<BRVCDVideoGroup>(
          QStringLiteral("VideoGroup"), nullptr, &error);
  // No value means the fetch failed; a library without groups gives an empty list instead. The
  // error is presented only when an application object exists.
  if (!groups) {
    if (Application *app = Application::shared()) {
      app->presentError(error);
    }
    return std::nullopt;
  }
  sortObjectsUsingDescriptors(*groups, locationsSortDescriptor());
  QList<Location> locations;
  for (BRVCDVideoGroup *group : *groups) {
    addManagedObject(group, locations, 0, selectedLibraryItem);
  }
  return locations;
}

// Works depth first: the object's own entry goes in, then each listed child passes through this
// method one level deeper. With a group at level 0, a student gets level 1 and that student's
// lessons level 2.
void ImportWindowLocationsMenuUtilities::addManagedObject(BRVCDSourceListItem *object,
                                                          QList<Location> &toMenu, int indentationLevel,
                                                          const QString &selectedLibraryItem) {
  Location location;
  location.object = object;
  location.indentationLevel = indentationLevel;
  // A target without a path (none chosen) marks nothing.
  location.tag = !selectedLibraryItem.isNull() && object->bundlePath() == selectedLibraryItem ? 1 : 0;

  QList<BRVCDSourceListItem *> children;
  // The title alone decides which relation a group lists, compared with the localized strings.
  // With any other title the group still gets its entry, but no children.
  if (auto *group = dynamic_cast<BRVCDVideoGroup *>(object)) {
    const QString title = group->title();
    if (title == localizedString(QStringLiteral("STUDENTS"))) {
      for (BRVCDStudent *s : group->students()) {
        children.append(s);
      }
    } else if (title == localizedString(QStringLiteral("MODELS"))) {
      for (BRVCDModel *m : group->models()) {
        children.append(m);
      }
    } else if (title == localizedString(QStringLiteral("OTHER"))) {
      for (BRVCDOtherFolder *f : group->otherFolders()) {
        children.append(f);
      }
    }
  } else if (auto *student = dynamic_cast<BRVCDStudent *>(object)) {
    location.iconName = QStringLiteral("library_student.tiff");
    for (BRVCDLesson *l : student->lessons()) {
      children.append(l);
    }
  } else if (auto *lesson = dynamic_cast<BRVCDLesson *>(object)) {
    location.iconName = QStringLiteral("library_lesson.tiff");
    Q_UNUSED(lesson); // its children are videos, which are not listed
  } else if (dynamic_cast<BRVCDModel *>(object) || dynamic_cast<BRVCDOtherFolder *>(object)) {
    location.iconName = QStringLiteral("library_folder.tiff");
  } else if (auto *video = dynamic_cast<BRVCDVideo *>(object)) {
    location.iconName = video->isImage() ? QStringLiteral("library_image") : QStringLiteral("library_movie");
  }
  toMenu.append(location);

  // Only siblings are sorted here, so each child's subtree stays directly below it.
  sortObjectsUsingDescriptors(children, locationsSortDescriptor());
  for (BRVCDSourceListItem *child : children) {
    if (!dynamic_cast<BRVCDVideo *>(child)) {
      addManagedObject(child, toMenu, indentationLevel + 1, selectedLibraryItem);
    }
  }
}

std::unique_ptr<Menu> ImportWindowLocationsMenuUtilities::generateLocationsMenuWithSelectedItem(
    const QString &selectedLibraryItem) {
  std::optional<QList<Location>> locations = locationsWithSelectedItem(selectedLibraryItem);
  if (!locations) {
    return nullptr;
  }
  auto menu = std::make_unique<Menu>();
  for (const Location &location : *locations) {
    auto *item = new BRVImportLocationMenuItem(location.object->title());
    item->setMo(location.object);
    item->setIndentationLevel(location.indentationLevel);
    item->setTag(location.tag);
    if (!location.iconName.isEmpty()) {
      item->setImage(locationIcon(location.iconName));
    }
    menu->addItem(item);
  }
  return menu;
}

QIcon ImportWindowLocationsMenuUtilities::locationIcon(const QString &iconName) {
  const Bundle bundle = Bundle::mainBundle();
  QString path = bundle.pathForResource(iconName, {});
  // The name is tried as it stands first. Only a name without a dot is retried, tiff before png,
  // and the first path found is kept: library_movie can resolve to either type, while
  // library_lesson.tiff gets a single lookup.
  for (const char *type : {"tiff", "png"}) {
    if (path.isEmpty() && !iconName.contains(QLatin1Char('.'))) {
      path = bundle.pathForResource(iconName, QString::fromLatin1(type));
    }
  }
  QIcon icon;
  const QPixmap pixmap(path);
  if (!path.isEmpty() && !pixmap.isNull()) {
    // 16 x 16 points, sharp on screens with two device pixels per point too.
    icon.addPixmap(pixmap.scaled(QSize(16, 16), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    icon.addPixmap(pixmap.scaled(QSize(32, 32), Qt::KeepAspectRatio, Qt::SmoothTransformation));
  }
  return icon;
}
