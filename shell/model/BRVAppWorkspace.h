#pragma once

#include "platform/foundation/Singleton.h"

#include <QString>

// The user default naming the folder that holds the data bundle (registered: the videos folder).
inline const QString BundlePathUserDefault = QStringLiteral("BundlePathUserDefault");
// The data bundle's folder name, its accepted extension-less form, and the staging folder inside it.
inline const QString BRVDataBundleName = QStringLiteral("Zembrix Data.zembrixdata");
inline const QString BRVDataBundleNameWithoutExtension = QStringLiteral("Zembrix Data");
inline const QString BRVDataBundleExtension = QStringLiteral("zembrixdata");
inline const QString BRVImportFolderName = QStringLiteral("IMPORT");
inline const QString BRVApplicationSupportFolderName = QStringLiteral("Zembrix");

// Knows where the library lives on disk: the data bundle (found through links, or created), folders
// inside it, the staging folder, the application-support folder and the two Library folders.
// Main thread only, apart from sharedInstance().
class BRVAppWorkspace : public Singleton<BRVAppWorkspace> {
  friend class Singleton<BRVAppWorkspace>;
  BRVAppWorkspace() = default;
  QString _dataBundleFailureReason;

public:
  // The data bundle in the folder of BundlePathUserDefault, links resolved, created when absent; null
  // when it can neither be found nor made. A stored folder beginning with "~" is expanded; one that is
  // relative is ignored in favour of the videos folder (it would depend on the working directory).
  QString fullPathForDataBundle();
  // The data bundle "Zembrix Data.zembrixdata" in `folder`: with `resolvingAliases`, the existing bundle
  // (either form) with its links resolved; else, with `createIfNotPresent`, a newly made one; otherwise
  // the unresolved path, whether or not anything is there. Null when creating failed or `folder` is
  // relative.
  QString fullPathForDataBundleInFolder(const QString &folder, bool resolvingAliases,
                                        bool createIfNotPresent);

  // The folder that BundlePathUserDefault names, standardised (see fullPathForDataBundle).
  static QString dataBundleParentFolder();
  // Whether `relativePath` names something below the data bundle as written: relative, not empty,
  // and no ".." that climbs out of it. Links are not followed, so a linked folder inside the bundle
  // stays usable.
  static bool isPathInsideDataBundle(const QString &relativePath);
  // Whether `relativePath` stays inside the data bundle at `bundle` once symbolic links are resolved:
  // isPathInsideDataBundle, and no link on the way (a folder, or with `resolveLastComponent` the item
  // itself) leads out of the bundle. A link to another place inside the bundle is fine; components
  // that do not exist yet are taken as written. Every write into the bundle asks this first, so the
  // library never changes files outside it through a link.
  static bool isResolvedPathInsideDataBundle(const QString &bundle, const QString &relativePath,
                                             bool resolveLastComponent = true);

  // Makes `relativePath` (with missing intermediate folders) inside the data bundle; an existing folder
  // is fine, a failure is logged. A path that would leave the bundle is refused and logged.
  void createBundleFolderNamed(const QString &relativePath);
  // The data bundle's "IMPORT" folder, made first when nothing is there (returned even if that failed;
  // the failure is logged). Null without a data bundle.
  QString temporaryImportFolderPath();
  // The same for the data bundle at `bundle` (an absolute path).
  static QString temporaryImportFolderPathInBundle(const QString &bundle);
  // The folder "Zembrix" in the user's Application Support folder, made when missing; a private
  // temporary folder's "Zembrix" when it cannot be made.
  QString applicationSupportFolder();
  // The user's and the local Library folder; null when the platform names none.
  QString libraryFolderUser();
  QString libraryFolderLocal();

  // Why the last fullPathForDataBundle() found and made no data bundle, as a sentence for the user
  // (the path and the system's reason); empty after a success.
  QString dataBundleFailureReason() const;

  // Whether the data bundle was reported (found or created) in the log during this run.
  static bool dataBundleWasReported();
  // Test hook: forget the report so that the next find or creation is logged again.
  static void resetDataBundleReportedForTesting();
};
