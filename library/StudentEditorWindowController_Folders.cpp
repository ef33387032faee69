// The folders of students: names from cards and typed names become one safe folder name each, and a
// folder already in use is never taken by a second student (deleting either would wipe both).
#include "library/StudentEditorWindowController.h"

#include "platform/foundation/FileSystem.h"
#include "platform/foundation/PathGuard.h"
#include "shell/model/BRVAppWorkspace.h"
#include "shell/model/BRVCDStudent.h"
#include "shell/model/BRVCoreDataManager.h"

QString StudentEditorWindowController::folderPathForStudentName(const QString &groupFolder,
                                                                const QString &name) {
  // The folder carries the student's name as it stands, blanks included ("Anna " for a student without
  // a last name). As for every library folder, "/" and ":" become "_" and leading dots go, and a name
  // with nothing but blanks, "." or ".." left is refused.
  QString component = name;
  component.replace(QLatin1Char('/'), QLatin1Char('_'));
  component.replace(QLatin1Char(':'), QLatin1Char('_'));
  while (component.startsWith(QLatin1Char('.'))) {
    component.remove(0, 1);
  }
  const QString visible = component.trimmed();
  if (visible.isEmpty() || visible == QLatin1String(".") || visible == QLatin1String("..") ||
      !PathGuard::isSafeComponent(component) || groupFolder.isEmpty()) {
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
