// The library list's questions: children, titles, expandability, badges, label gradients, icons, and
// the expanded state stored with each record.
#include "library/BRVSourceList.h"
#include "library/LabelGradients.h"
#include "library/LibraryViewController.h"
#include "platform/foundation/Bundle.h"
#include "shell/model/BRVCDLesson.h"
#include "shell/model/BRVCDModel.h"
#include "shell/model/BRVCDOtherFolder.h"
#include "shell/model/BRVCDStudent.h"
#include "shell/model/BRVCDVideo.h"
#include "shell/model/BRVCDVideoGroup.h"
#include "shell/model/BRVCoreDataManager.h"

#include <QApplication>
#include <QIcon>
#include <QStyle>

namespace {

// Answers what the source list asks about its rows, from the library records and two caches. A
// null item stands for the root and is answered from _sortedRoot; other items go through
// shownChildren, which runs the search filter once and keeps the result in _childrenCache. The
// row's record type then decides title, badge, gradient and icon. Expanding or collapsing a row
// travels the other way, into the record and the store.
BRVCDSourceListItem *asItem(QObject *object) {
  return qobject_cast<BRVCDSourceListItem *>(object);
}

} // namespace

QList<BRVCDSourceListItem *> LibraryViewController::sortedRootItems() const {
  QList<BRVCDSourceListItem *> root(_libraryItems.begin(), _libraryItems.end());
  // The sort is stable, so groups with equal sort strings keep their order from _libraryItems.
  std::stable_sort(root.begin(), root.end(), [](BRVCDSourceListItem *a, BRVCDSourceListItem *b) {
    return a->sortString() < b->sortString();
  });
  return root;
}

// Filters on the first request for an object and reuses that list until the cache entry goes, so
// count and index questions agree with each other. The reference points into the hash: use it
// before another call can insert an entry.
const QList<BRVCDSourceListItem *> &LibraryViewController::shownChildren(QObject *object) {
  auto it = _childrenCache.find(object);
  if (it == _childrenCache.end()) {
    BRVCDSourceListItem *item = asItem(object);
    it = _childrenCache.insert(object,
                               item ? librarySourceArrayForItem(item) : QList<BRVCDSourceListItem *>());
  }
  return *it;
}

qint64 LibraryViewController::sourceListNumberOfChildrenOfItem(QVSourceList *, QObject *item) {
  if (!item) {
    return _sortedRoot.size();
  }
  return shownChildren(item).size();
}

QObject *LibraryViewController::sourceListChildOfItem(QVSourceList *, qint64 index, QObject *item) {
  const QList<BRVCDSourceListItem *> &children = item ? shownChildren(item) : _sortedRoot;
  // An index outside the list gives null; with 3 children, -1 and 3 are both refused.
  return index >= 0 && index < children.size() ? children.at(index) : nullptr;
}

QVariant LibraryViewController::sourceListObjectValueForItem(QVSourceList *, QObject *object) {
  BRVCDSourceListItem *item = asItem(object);
  return item ? item->title() : QString();
}

void LibraryViewController::sourceListSetObjectValue(QVSourceList *, const QVariant &value, QObject *object) {
  if (BRVCDSourceListItem *item = asItem(object)) {
    item->setTitle(value.toString());
  }
}

bool LibraryViewController::sourceListIsItemExpandable(QVSourceList *, QObject *object) {
  BRVCDSourceListItem *item = asItem(object);
  // Asks the record itself, not shownChildren, so drawing a row does not run the search for its
  // children.
  return item && item->hasChildren();
}

bool LibraryViewController::sourceListItemHasBadge(QVSourceList *, QObject *object) {
  auto *video = qobject_cast<BRVCDVideo *>(object);
  // View ID 0 means no camera view, hence no badge; the badge text method repeats this test.
  return video && video->metadataViewID() != 0;
}

QString LibraryViewController::sourceListBadgeStringForItem(QVSourceList *, QObject *object) {
  auto *video = qobject_cast<BRVCDVideo *>(object);
  if (!video || video->metadataViewID() == 0) {
    return {};
  }
  return badgeStringForViewID(_lookups, video->metadataViewID());
}

QGradientStops LibraryViewController::sourceListBackgroundGradientForItem(QVSourceList *, QObject *object) {
  auto *video = qobject_cast<BRVCDVideo *>(object);
  return video ? gradientForLabel(video->metadataLabelColor()) : QGradientStops();
}

bool LibraryViewController::sourceListItemHasIcon(QVSourceList *, QObject *object) {
  // Group headers are source list items too, so they have to be excluded by type.
  return asItem(object) && !qobject_cast<BRVCDVideoGroup *>(object);
}

// Loads each icon once by name. A null image from a failed load is cached as well and not tried
// again.
QImage LibraryViewController::iconNamed(const QString &name) const {
  auto it = _icons.find(name);
  if (it == _icons.end()) {
    QImage image;
    if (name == QLatin1String("folder")) {
      QIcon icon = QIcon::fromTheme(QStringLiteral("folder"));
      if (icon.isNull()) {
        icon = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
      }
      image = icon.pixmap(32, 32).toImage();
      // 32 pixels at ratio 2 draw as 16 logical units, the same width the bundled images get
      // below.
      image.setDevicePixelRatio(2);
    } else {
      image = QImage(Bundle::mainBundle().pathForResource(name, QStringLiteral("png")));
      if (!image.isNull() && image.width() > 16) {
        // Scales by width: a 48 pixel image gets ratio 3 and shows 16 wide. Images of 16 pixels or
        // less keep their own ratio.
        image.setDevicePixelRatio(image.width() / 16.0);
      }
    }
    it = _icons.insert(name, image);
  }
  return *it;
}

QImage LibraryViewController::sourceListIconForItem(QVSourceList *, QObject *object) {
  if (qobject_cast<BRVCDStudent *>(object)) {
    return iconNamed(QStringLiteral("person"));
  }
  if (qobject_cast<BRVCDLesson *>(object)) {
    return iconNamed(QStringLiteral("library_lesson"));
  }
  if (qobject_cast<BRVCDModel *>(object) || qobject_cast<BRVCDOtherFolder *>(object)) {
    return iconNamed(QStringLiteral("folder"));
  }
  if (auto *video = qobject_cast<BRVCDVideo *>(object)) {
    // Stills and movies share one record type, so isImage picks between their icons.
    return iconNamed(video->isImage() ? QStringLiteral("library_image") : QStringLiteral("library_movie"));
  }
  return {};
}

bool LibraryViewController::sourceListIsGroupAlwaysExpanded(QVSourceList *, QObject *) {
  // The groups open and close like any other item.
  return false;
}

void LibraryViewController::sourceListItemDidExpand(const Notification &notification) {
  storeExpandedState(notification, false);
}

void LibraryViewController::sourceListItemDidCollapse(const Notification &notification) {
  storeExpandedState(notification, true);
}

void LibraryViewController::storeExpandedState(const Notification &notification, bool collapsed) {
  auto *item = notification.userInfoObject<BRVCDSourceListItem>(QVSourceListItemKey);
  // Re-opening what the list restores on a reload changes nothing, and saves nothing.
  if (!item || item->collapsed() == collapsed) {
    return;
  }
  // The flag must be set before the save, which is what writes it to the store.
  item->setCollapsed(collapsed);
  BRVCoreDataManager::sharedInstance()->saveCoreData();
}
