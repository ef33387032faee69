// The folders of students: names from cards and typed names become one safe folder name each, and a
// folder already in use is never taken by a second student (deleting either would wipe both).
#include "library/StudentEditorWindowController.h"

#include "library/LibraryFolderPaths.h"
#include "platform/foundation/FileSystem.h"
#include "shell/model/BRVAppWorkspace.h"
#include "shell/model/BRVCDStudent.h"
#include "shell/model/BRVCoreDataManager.h"

QString StudentEditorWindowController::folderPathForStudentName(const QString &groupFolder,
                                                                const QString &name) {
  // Library folders and file names share one rule: "/" and ":" become "_", surrounding blanks and
  // leading dots go, and nothing that would be "", "." or ".." is left.
  const QString component = LibraryFolderPaths::folderComponent(name);
  if (component.isEmpty() || groupFolder.isEmpty()) {
    return {};
  }
  return groupFolder + QLatin1Char('/') + component;
}

bool StudentEditorWindowController::isStudentFolderTaken(const QString &relativePath,
                                                         const BRVCDStudent *except) {
  const QString bundle = BRVAppWorkspace::sharedInstance()->fullPathForDataBundle();
  if (bundle.isEmpty() || FileSystem::itemExists(bundle + QLatin1Char('/') + relativePath)) {
    return true;
  }
  const auto students = BRVCoreDataManager::sharedInstance()->retrieveManagedObjectsAs<BRVCDStudent>(
      QStringLiteral("Student"), nullptr, nullptr);
  if (!students) {
    return true; // unknown counts as taken
  }
  for (const BRVCDStudent *student : *students) {
    if (student != except && student->bundlePath() == relativePath) {
      return true;
    }
  }
  return false;
}
