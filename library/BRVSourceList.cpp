#include "library/BRVSourceList.h"

#include "library/LibraryNotifications.h"
#include "library/QVSourceListModel.h"
#include "platform/foundation/NotificationCenter.h"
#include "shell/model/BRVAppWorkspace.h"
#include "shell/model/BRVCDVideo.h"

#include <QDir>

#include <QKeyEvent>
#include <QMouseEvent>
#include <functional>

BRVSourceList::BRVSourceList(QWidget *parent) : QVSourceList(parent) {
  // The indentation is the library's, whatever a layout sets.
  setIndentation(10);
}

void BRVSourceList::reloadData() {
  QVSourceList::reloadData();
  // Every shown row from the top, in order; rows that appear under an item opened here are visited
  // in the same walk. Walking the tree (rather than re-counting the rows after each opening) keeps
  // a library of thousands of rows linear.
  QVSourceListModel *model = sourceListModel();
  std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
    for (int i = 0, n = model->rowCount(parent); i < n; ++i) {
      const QModelIndex index = model->index(i, 0, parent);
      auto *item = qobject_cast<BRVCDSourceListItem *>(model->itemForIndex(index));
      if (item && item->isExpanded() && !isExpanded(index)) {
        expand(index);
      }
      if (isExpanded(index)) {
        walk(index);
      }
    }
  };
  walk({});
}

void BRVSourceList::postLoadRequest(BRVCDVideo *video, bool leftPane) {
  postLoadNotification(video, leftPane);
  NotificationCenter::defaultCenter()->post(LibraryViewEscapePressedNotification);
}

void BRVSourceList::postLoadNotification(BRVCDVideo *video, bool leftPane) {
  const QString path =
      QDir(BRVAppWorkspace::sharedInstance()->fullPathForDataBundle()).filePath(video->bundlePath());
  NotificationCenter::defaultCenter()->post(
      leftPane ? LibraryViewCtrlLeftPressedNotification : LibraryViewCtrlRightPressedNotification, nullptr,
      {{LibraryMovieFileNameKey, path}, {LibraryVideoManagedObjectKey, QVariant::fromValue<QObject *>(video)}});
}

bool BRVSourceList::event(QEvent *event) {
  // Ctrl+Left/Right, Return and Escape belong to the library, not to the tree view's own handling.
  if (event->type() == QEvent::ShortcutOverride) {
    auto *key = static_cast<QKeyEvent *>(event);
    const bool ctrlArrow = (key->key() == Qt::Key_Left || key->key() == Qt::Key_Right) &&
                           (key->modifiers() & Qt::ControlModifier);
    if (ctrlArrow || key->key() == Qt::Key_Escape) {
      event->accept();
      return true;
    }
  }
  return QVSourceList::event(event);
}

void BRVSourceList::keyPressEvent(QKeyEvent *event) {
  if (handleLibraryKey(event)) {
    event->accept();
    return;
  }
  QVSourceList::keyPressEvent(event);
}

bool BRVSourceList::handleLibraryKey(QKeyEvent *event) {
  switch (event->key()) {
  case Qt::Key_Return:
  case Qt::Key_Enter:
    NotificationCenter::defaultCenter()->post(LibraryViewEnterPressedNotification);
    return true;
  case Qt::Key_Escape:
    NotificationCenter::defaultCenter()->post(LibraryViewEscapePressedNotification);
    return true;
  case Qt::Key_Left:
  case Qt::Key_Right: {
    if (!(event->modifiers() & Qt::ControlModifier)) {
      return false;
    }
    const QList<int> rows = selectedRowIndexes();
    auto *video = rows.size() == 1 ? dynamic_cast<BRVCDVideo *>(itemAtRow(rows.first())) : nullptr;
    if (video) {
      postLoadRequest(video, event->key() == Qt::Key_Left);
    }
    return true;
  }
  default:
    return false;
  }
}

void BRVSourceList::mousePressEvent(QMouseEvent *event) {
  _currentRow = rowAtPoint(event->position().toPoint());
  QVSourceList::mousePressEvent(event);
}
