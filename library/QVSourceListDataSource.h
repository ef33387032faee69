#pragma once

// What a QVSourceList asks of its client: the data source gives the tree (the list has no parent
// call: it keeps its own child-to-parent map), the delegate decides about groups, selection,
// expansion and editing. Every call has the list first. Optional calls have the defaults the list
// uses when a client does not answer them.

#include <QColor>
#include <QGradient>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QVariant>

#include <limits>

class Menu;
class Notification;
class QMimeData;
class QObject;
class QVSourceList;

// The badge value of an item without one.
inline constexpr qint64 QVSourceListNotFound = std::numeric_limits<qint64>::max();

// Notifications the list posts on the default centre, with the list as object.
inline const QString QVSourceListSelectionIsChangingNotification =
    QStringLiteral("QVSourceListSelectionIsChanging");
inline const QString QVSourceListSelectionDidChangeNotification =
    QStringLiteral("QVSourceListSelectionDidChange");
inline const QString QVSourceListItemWillExpandNotification = QStringLiteral("QVSourceListItemWillExpand");
inline const QString QVSourceListItemDidExpandNotification = QStringLiteral("QVSourceListItemDidExpand");
inline const QString QVSourceListItemWillCollapseNotification =
    QStringLiteral("QVSourceListItemWillCollapse");
inline const QString QVSourceListItemDidCollapseNotification = QStringLiteral("QVSourceListItemDidCollapse");
inline const QString QVSourceListDeleteKeyPressedOnRowsNotification =
    QStringLiteral("QVSourceListDeleteKeyPressedOnRows");
// userInfo key of the expand and collapse notifications: the item (a QObject pointer).
inline const QString QVSourceListItemKey = QStringLiteral("NSObject");
// userInfo key of the delete-key notification: the selected rows (a QList<int>).
inline const QString QVSourceListRowsKey = QStringLiteral("rows");

// What a drop over the list carries: its data, where it comes from and what its source allows.
struct QVSourceListDraggingInfo {
  const QMimeData *data = nullptr;
  // The widget the drag started in; null for a drag from another program.
  const QObject *source = nullptr;
  // The operations the source allows, reduced to copy alone while the user asks for a copy (the
  // platform's copy modifier, Ctrl, makes copy the proposed operation).
  Qt::DropActions sourceOperationMask = Qt::IgnoreAction;
};

class QVSourceListDataSource {
public:
  virtual ~QVSourceListDataSource() = default;

  // A null item is the root.
  virtual qint64 sourceListNumberOfChildrenOfItem(QVSourceList *list, QObject *item) = 0;
  virtual QObject *sourceListChildOfItem(QVSourceList *list, qint64 index, QObject *item) = 0;
  virtual QVariant sourceListObjectValueForItem(QVSourceList *list, QObject *item) = 0;
  virtual bool sourceListIsItemExpandable(QVSourceList *list, QObject *item) = 0;
  virtual void sourceListSetObjectValue(QVSourceList *, const QVariant &, QObject *) {}

  virtual bool sourceListItemHasBadge(QVSourceList *, QObject *) { return false; }
  virtual qint64 sourceListBadgeValueForItem(QVSourceList *, QObject *) { return QVSourceListNotFound; }
  virtual QString sourceListBadgeStringForItem(QVSourceList *, QObject *) { return {}; }
  // Invalid colours: the list's defaults (white text on slate blue).
  virtual QColor sourceListBadgeTextColorForItem(QVSourceList *, QObject *) { return {}; }
  virtual QColor sourceListBadgeBackgroundColorForItem(QVSourceList *, QObject *) { return {}; }
  // Empty: no gradient.
  virtual QGradientStops sourceListBackgroundGradientForItem(QVSourceList *, QObject *) { return {}; }
  virtual bool sourceListItemHasIcon(QVSourceList *, QObject *) { return false; }
  virtual QImage sourceListIconForItem(QVSourceList *, QObject *) { return {}; }

  // Drag and drop. Writing the items decides whether a drag starts at all.
  virtual bool sourceListWriteItemsToPasteboard(QVSourceList *, const QList<QObject *> &, QMimeData *) {
    return false;
  }
  // The drop operation (Qt::IgnoreAction for none) for a drop on `item` (null: the root) at
  // `childIndex` (-1: onto the item itself).
  virtual Qt::DropAction sourceListValidateDrop(QVSourceList *, const QVSourceListDraggingInfo &, QObject *,
                                                int) {
    return Qt::IgnoreAction;
  }
  virtual bool sourceListAcceptDrop(QVSourceList *, const QVSourceListDraggingInfo &, QObject *, int) {
    return false;
  }
};

class QVSourceListDelegate {
public:
  virtual ~QVSourceListDelegate() = default;

  virtual bool sourceListIsGroupAlwaysExpanded(QVSourceList *, QObject *) { return false; }
  // The context menu for a press at `position` (list coordinates) on `item` (null: no row there);
  // null: the list's own menu.
  virtual Menu *sourceListMenuForEvent(QVSourceList *, const QPoint &, QObject *) { return nullptr; }
  virtual bool sourceListShouldSelectItem(QVSourceList *, QObject *) { return true; }
  // The rows a selection made by the mouse or the keyboard ends with (`proposed` in ascending order).
  virtual QList<int> sourceListSelectionIndexesForProposedSelection(QVSourceList *,
                                                                    const QList<int> &proposed) {
    return proposed;
  }
  virtual bool sourceListShouldExpandItem(QVSourceList *, QObject *) { return true; }
  virtual bool sourceListShouldCollapseItem(QVSourceList *, QObject *) { return true; }

  // Handlers of the list's notifications; the list subscribes its delegate to all of them.
  virtual void sourceListSelectionIsChanging(const Notification &) {}
  virtual void sourceListSelectionDidChange(const Notification &) {}
  virtual void sourceListItemWillExpand(const Notification &) {}
  virtual void sourceListItemDidExpand(const Notification &) {}
  virtual void sourceListItemWillCollapse(const Notification &) {}
  virtual void sourceListItemDidCollapse(const Notification &) {}
  virtual void sourceListDeleteKeyPressedOnRows(const Notification &) {}
};
