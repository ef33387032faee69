#pragma once

// The application's main menu, built from the property-list layout "MainMenu" (resources/layouts/
// MainMenu.plist). The layout lists the menus in their order; each item gives its title (English text,
// looked up in the strings table), action selector, key equivalent (in QKeySequence's portable
// form, "Ctrl+Q"), tag, name (by which code finds it, e.g. "toolsLineMenuItem"), an initial state, a
// submenu, or marks a separator. Every item sends its action through the responder chain; an item
// whose action nobody answers is disabled.

#include <QString>
#include <QVariantMap>

class Error;
class Menu;
class QObject;

class MainMenu {
public:
  static inline const QString kLayoutName = QStringLiteral("MainMenu");

  // The menu of the layout `name` in the main bundle; nullptr with *error set when it is missing or
  // malformed.
  static Menu *load(QObject *parent = nullptr, Error *error = nullptr, const QString &name = kLayoutName);
  // The menu described by an already read layout.
  static Menu *fromDescription(const QVariantMap &description, QObject *parent = nullptr,
                               Error *error = nullptr);
};
