#pragma once

#include "platform/foundation/UserDefaults.h"

#include <QColor>
#include <QString>

// Colours in the user defaults, kept as archived colour data (the user's own line colour lives under
// "ColorWellColorUserDefault").
namespace UserDefaultsBRVAdditions {

void setColor(UserDefaults *defaults, const QColor &color, const QString &forKey);
// An invalid QColor (nil) when the key holds no data or data that is not a colour.
QColor colorForKey(const UserDefaults *defaults, const QString &key);

} // namespace UserDefaultsBRVAdditions
