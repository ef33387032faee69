#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>

// Info table keys.
inline const QString BundleNameKey = QStringLiteral("CFBundleName");
inline const QString BundleDisplayNameKey = QStringLiteral("CFBundleDisplayName");
inline const QString BundleIdentifierKey = QStringLiteral("CFBundleIdentifier");
inline const QString BundleVersionKey = QStringLiteral("CFBundleVersion");
inline const QString BundleShortVersionStringKey = QStringLiteral("CFBundleShortVersionString");
inline const QString BundleIconFileKey = QStringLiteral("CFBundleIconFile");
inline const QString BundleExecutableKey = QStringLiteral("CFBundleExecutable");

// A folder of resources with an Info.plist.
//
// Layouts understood: a flat folder (`<path>/Info.plist`, resources in `<path>`), and the nested form
// (`<path>/Contents/Info.plist`, resources in `<path>/Contents/Resources`). The main bundle is the
// application's `share/zembrix` folder: the first one found walking up from the executable's folder
// (build tree and installed alike), unless setMainBundlePath() chose another.
//
// Strings tables: the default table merges every `*.strings` file of the resource folder's `strings/`
// subfolder (files in name order; a key defined twice keeps its first definition and is warned about);
// the table "T" is the file `strings/T.strings`. The format is `"key" = "value";` per entry, with
// `/* */` and `//` comments and the escapes \" \\ \n \t \r \UXXXX. A key missing from the table gives
// the key itself.
//
// Bundle is a cheap shared handle; copies see the same data. Info and tables are read once and cached.
class Bundle {
public:
  // An invalid bundle (no path).
  Bundle();
  // The bundle at `path`; isValid() is false when the folder has no Info.plist.
  explicit Bundle(const QString &path);

  static Bundle mainBundle();
  // Points the main bundle at another folder (tests; the service program, which lays out its own bundle).
  // An empty path returns to the automatic choice.
  static void setMainBundlePath(const QString &path);

  bool isValid() const;
  QString bundlePath() const;
  QString resourcePath() const;

  QVariantMap infoDictionary() const;
  QVariant objectForInfoDictionaryKey(const QString &key) const;
  QString bundleIdentifier() const;

  // `<name>.<type>` (type may be empty, or already part of the name), looked for in the resource folder's
  // `subdirectory` when given, else in the resource folder and then in its subfolders (two levels deep,
  // in name order). Empty when absent.
  QString pathForResource(const QString &name, const QString &type, const QString &subdirectory = {}) const;
  // Every resource with that extension in `subdirectory` (or the resource folder), sorted.
  QStringList pathsForResourcesOfType(const QString &type, const QString &subdirectory = {}) const;

  // The text of `key` in `table` (empty: the default table); when missing, `value` unless it is empty,
  // else the key.
  QString localizedString(const QString &key, const QString &value = {}, const QString &table = {}) const;

  // Drops the cached Info table and strings (after files changed on disk; tests).
  void reload();

private:
  struct Private;
  std::shared_ptr<Private> d;
};

// The main bundle's default strings table: `localizedString("Quit")`. The key is the English text or a
// symbolic key ("TempoDisplayFormat"); a missing key gives the key.
QString localizedString(const QString &key);
