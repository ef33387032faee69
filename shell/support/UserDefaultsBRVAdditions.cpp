/*
 * Hands colours to UserDefaults for storing, and on reading decodes the key's data only when there
 * is some.
 */
#include "shell/support/UserDefaultsBRVAdditions.h"

void UserDefaultsBRVAdditions::setColor(UserDefaults *defaults, const QColor &color, const QString &forKey) {
  defaults->setColor(color, forKey);
}

QColor UserDefaultsBRVAdditions::colorForKey(const UserDefaults *defaults, const QString &key) {
  const QByteArray data = defaults->dataForKey(key);
  return data.isEmpty() ? QColor() : UserDefaults::colorFromData(data);
}
