/*
 * Answers the computed keys through virtual methods before the base class lookup, so a subclass
 * that overrides title or hasChildren changes key-value reads too.
 */
#include "shell/model/BRVCDSourceListItem.h"

bool BRVCDSourceListItem::hasBadge() const {
  return badgeValue() != -1;
}

QVariant BRVCDSourceListItem::valueForKey(const QString &key) const {
  if (key == QLatin1String("expanded")) {
    return isExpanded();
  }
  if (key == QLatin1String("hasBadge")) {
    return hasBadge();
  }
  if (key == QLatin1String("hasChildren")) {
    return hasChildren();
  }
  if (key == QLatin1String("title")) {
    const QString shown = title(); // the class's own title (a lesson shows its date)
    // A null title becomes an invalid QVariant; an empty one stays a string.
    return shown.isNull() ? QVariant() : QVariant(shown);
  }
  return BRVExtensibleManagedObject::valueForKey(key);
}
