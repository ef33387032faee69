/*
 * Works out where the library lives and makes the folders it needs. The parent folder comes from
 * the user default or the movies folder; inside it the data bundle is looked up through links,
 * then created if the caller allows. Paths below the bundle pass two checks, first on their text
 * and then with links resolved, before a folder is made. A process-wide flag limits how often the
 * bundle is logged, while the reason for the last failure is kept in the instance for display.
 */
#include "shell/model/BRVAppWorkspace.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/PathGuard.h"
#include "platform/foundation/StandardPaths.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/support/StringBRVExtensions.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>

namespace {

// Set by the first successful find or creation of the data bundle; never cleared in a run.
std::atomic<bool> dataBundleReported{false};

// Avoids a double slash when the folder already ends in one, as the root "/" does.
QString joined(const QString &folder, const QString &component) {
  return folder.endsWith(QLatin1Char('/')) ? folder + component : folder + QLatin1Char('/') + component;
}

} // namespace

QString BRVAppWorkspace::dataBundleParentFolder() {
  const QString stored = UserDefaults::standardUserDefaults()->stringForKey(BundlePathUserDefault);
  const QString standardized =
      stored.isEmpty() ? QString() : BRVExtensions::stringByStandardizingPath(stored);
  // An unset default leaves an empty string, which is not absolute, so it falls through to the
  // movies folder just like a relative one.
  if (QDir::isAbsolutePath(standardized)) {
    return standardized;
  }
  return StandardPaths::moviesDirectory();
}

bool BRVAppWorkspace::isPathInsideDataBundle(const QString &relativePath) {
  // A leading "~" is refused because path standardising elsewhere could expand it to a home
  // folder.
  if (relativePath.isEmpty() || QDir::isAbsolutePath(relativePath) ||
      relativePath.startsWith(QLatin1Char('~'))) {
    return false;
  }
  // Cleaning folds inner ".." first, so only a real climb remains at the front: "a/../b" becomes
  // "b" and passes, "a/../../x" becomes "../x" and fails. "a/.." becomes ".", the bundle itself,
  // and fails too. A name such as "..x" passes, since the test looks for "../".
  const QString cleaned = QDir::cleanPath(relativePath);
  return cleaned != QLatin1String(".") && cleaned != QLatin1String("..") &&
         !cleaned.startsWith(QLatin1String("../"));
}

QString BRVAppWorkspace::fullPathForDataBundle() {
  return fullPathForDataBundleInFolder(dataBundleParentFolder(), true, true);
}

QString BRVAppWorkspace::fullPathForDataBundleInFolder(const QString &folder, bool resolvingAliases,
                                                       bool createIfNotPresent) {
  const QString standardized = BRVExtensions::stringByStandardizingPath(folder);
  if (!QDir::isAbsolutePath(standardized)) {
    return QString();
  }
  const QString path = joined(standardized, BRVDataBundleName);

  // Lookup comes before creation, so an existing bundle, in either form, is used instead of a new
  // one being made beside it.
  if (resolvingAliases) {
    QString resolved = BRVExtensions::stringByResolvingSymlinksAndAliases(path);
    if (resolved.isNull()) {
      // A null result means the full name led nowhere; the second try drops the extension and
      // looks for "Zembrix Data".
      resolved = BRVExtensions::stringByResolvingSymlinksAndAliases(
          BRVExtensions::stringByDeletingPathExtension(path));
    }
    if (!resolved.isNull()) {
      _dataBundleFailureReason.clear();
      // The exchange returns the previous value, so just the first success in a run writes the
      // line. Creation below shares the flag, so a bundle that was just created is not logged
      // again as found.
      if (!dataBundleReported.exchange(true)) {
        BRVExtensions::logStringToFile(QStringLiteral("Found Zembrix Data file at %@"), {resolved});
      }
      return resolved;
    }
  }

  if (createIfNotPresent) {
    // Linux has no hidden-extension attribute; the bundle is a plain folder with its extension.
    Error error;
    if (FileSystem::createDirectory(path, true, &error)) {
      _dataBundleFailureReason.clear();
      if (!dataBundleReported.exchange(true)) {
        BRVExtensions::logStringToFile(QStringLiteral("Created Zembrix Data file at %@"), {path});
      }
      return path;
    }
    // Failures are logged only until a bundle has been reported; after that they show up through
    // the failure reason alone.
    if (!dataBundleReported.load()) {
      BRVExtensions::logStringToFile(QStringLiteral("Failed to create Zembrix Data file at %@: %@"),
                                     {path, error.description()});
    }
    // exists() follows links while isSymLink() looks at the entry itself, so both together pick
    // out a dangling link. It gets its own sentence naming the missing target, for example an
    // unmounted disk, which the system's error would not reveal.
    const QFileInfo entry(path);
    const QString why = entry.isSymLink() && !entry.exists()
                            ? localizedString("It is a link to \u201c%1\u201d, which does not exist.")
                                  .arg(entry.symLinkTarget())
                            : error.localizedDescription();
    // Both values go into one arg() call, so a "%2" inside the path is not mistaken for a
    // placeholder.
    _dataBundleFailureReason =
        localizedString("The library folder \u201c%1\u201d could not be found or created. %2").arg(path, why);
    return QString();
  }
  // Reached when creation was not asked for and any lookup found nothing; the caller gets the
  // expected path and must not assume that it exists.
  return path;
}

bool BRVAppWorkspace::isResolvedPathInsideDataBundle(const QString &bundle, const QString &relativePath,
                                                     bool resolveLastComponent) {
  // The textual check runs first and costs no disk access; the link check then needs a path known
  // to be relative and below the bundle.
  if (bundle.isEmpty() || !isPathInsideDataBundle(relativePath)) {
    return false;
  }
  // Strictly inside means that a path resolving to the bundle folder itself is refused as well.
  return PathGuard::isStrictlyInside(joined(bundle, QDir::cleanPath(relativePath)), bundle,
                                     resolveLastComponent);
}

void BRVAppWorkspace::createBundleFolderNamed(const QString &relativePath) {
  // This lookup may itself create the bundle, so a missing library does not stop the folder from
  // being made.
  const QString bundle = fullPathForDataBundle();
  if (bundle.isEmpty()) {
    BRVExtensions::logStringToFile(QStringLiteral("%@"),
                                   {QStringLiteral("No data bundle to create %1 in").arg(relativePath)});
    return;
  }
  const QString path = QDir::cleanPath(joined(bundle, relativePath));
  // The default for the last component applies, so an existing link at the end of the path is
  // followed and must also stay inside. This has to come before createDirectory, which would
  // otherwise make folders at the far end of a link.
  if (!isResolvedPathInsideDataBundle(bundle, relativePath)) {
    BRVExtensions::logStringToFile(
        QStringLiteral("%@"),
        {QStringLiteral("Refused to create folder outside the data bundle: %1").arg(relativePath)});
    return;
  }
  Error error;
  if (!FileSystem::createDirectory(path, true, &error)) {
    BRVExtensions::logStringToFile(QStringLiteral("%@"), {error.description()});
  }
}

QString BRVAppWorkspace::temporaryImportFolderPath() {
  return temporaryImportFolderPathInBundle(fullPathForDataBundle());
}

QString BRVAppWorkspace::temporaryImportFolderPathInBundle(const QString &bundle) {
  // A relative bundle path would depend on the working directory, so it is turned away like an
  // empty one.
  if (bundle.isEmpty() || !QDir::isAbsolutePath(bundle)) {
    return QString();
  }
  const QString path = joined(bundle, BRVImportFolderName);
  Error error;
  // The existence test comes first so that the usual case makes no attempt to create and logs
  // nothing.
  if (!FileSystem::itemExists(path) && !FileSystem::createDirectory(path, true, &error)) {
    BRVExtensions::logStringToFile(QStringLiteral("Error creating the staging folder %@: %@"),
                                   {path, error.description()});
  }
  return path;
}

QString BRVAppWorkspace::applicationSupportFolder() {
  // The fallback is worked out up front because two later exits use it. The shared temporary
  // folder serves only when there is no private one.
  const QString privateTemporary = StandardPaths::privateTemporaryDirectory();
  const QString fallback =
      joined(privateTemporary.isEmpty() ? StandardPaths::temporaryDirectory() : privateTemporary,
             BRVApplicationSupportFolderName);
  const QString support = StandardPaths::applicationSupportDirectory();
  if (support.isEmpty()) {
    return fallback;
  }
  const QString folder = joined(support, BRVApplicationSupportFolderName);
  if (FileSystem::itemExists(folder)) {
    return folder;
  }
  // The XDG data folder may not exist yet on a fresh account, so its parents are made too.
  Error error;
  if (FileSystem::createDirectory(folder, true, &error)) {
    return folder;
  }
  BRVExtensions::logStringToFile(QStringLiteral("Error creating application support directory at %@ : %@"),
                                 {folder, error.description()});
  return fallback;
}

QString BRVAppWorkspace::libraryFolderUser() {
  const QString folder = StandardPaths::userLibraryDirectory();
  // An empty answer is turned into a null string, so callers may test with isNull() as well as
  // isEmpty().
  return folder.isEmpty() ? QString() : folder;
}

QString BRVAppWorkspace::libraryFolderLocal() {
  const QString folder = StandardPaths::localLibraryDirectory();
  return folder.isEmpty() ? QString() : folder;
}

QString BRVAppWorkspace::dataBundleFailureReason() const {
  return _dataBundleFailureReason;
}

bool BRVAppWorkspace::dataBundleWasReported() {
  return dataBundleReported.load();
}

void BRVAppWorkspace::resetDataBundleReportedForTesting() {
  // Only the process-wide flag is reset; an instance keeps its failure reason.
  dataBundleReported.store(false);
}
