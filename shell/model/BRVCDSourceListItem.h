#pragma once

#include "shell/model/BRVExtensibleManagedObject.h"

#include <QList>

// Base of the library's tree records (groups, students, lessons, folders, videos): the attributes they
// share and the source-list protocol. Key-value coding also answers "expanded", "hasBadge" and
// "hasChildren".
class BRVCDSourceListItem : public BRVExtensibleManagedObject {
  Q_OBJECT
public:
  using BRVExtensibleManagedObject::BRVExtensibleManagedObject;

  virtual QString title() const { return stringForKey("title"); }
  void setTitle(const QString &title) { setValueForKey(title, "title"); }
  QString sortString() const { return stringForKey("sortString"); }
  void setSortString(const QString &sortString) { setValueForKey(sortString, "sortString"); }
  QString notes() const { return stringForKey("notes"); }
  void setNotes(const QString &notes) { setValueForKey(notes, "notes"); }
  // Relative to the data bundle.
  QString bundlePath() const { return stringForKey("bundlePath"); }
  void setBundlePath(const QString &bundlePath) { setValueForKey(bundlePath, "bundlePath"); }
  // nil counts as not collapsed.
  bool collapsed() const { return boolForKey("collapsed"); }
  void setCollapsed(bool collapsed) { setValueForKey(collapsed, "collapsed"); }
  // -1: no badge.
  qint64 badgeValue() const { return integerForKey("badgeValue"); }
  void setBadgeValue(qint64 value) { setValueForKey(value, "badgeValue"); }
  bool canExpand() const { return boolForKey("canExpand"); }
  void setCanExpand(bool can) { setValueForKey(can, "canExpand"); }
  bool canCollapse() const { return boolForKey("canCollapse"); }
  void setCanCollapse(bool can) { setValueForKey(can, "canCollapse"); }

  bool hasBadge() const;
  bool isExpanded() const { return !collapsed(); }
  virtual bool hasChildren() const { return false; }
  // The records below this one, unsorted; empty (nil) in the base and for leaves.
  virtual QList<BRVCDSourceListItem *> children() const { return {}; }

  QVariant valueForKey(const QString &key) const override;

protected:
  template <class T> static QList<BRVCDSourceListItem *> asItems(const QList<T *> &objects) {
    return QList<BRVCDSourceListItem *>(objects.begin(), objects.end());
  }
};
