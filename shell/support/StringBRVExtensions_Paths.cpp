// Path resolution of the string category: symbolic links (and, on systems that have them, alias
// files) resolved component by component.
#include "shell/support/StringBRVExtensions.h"

#include "platform/foundation/FileSystem.h"

#include <QDir>
#include <QFile>

#include <pwd.h>
#include <sys/stat.h>

namespace {

// A chain of links longer than this is taken for a cycle (the kernel's own limit is 40).
constexpr int maximumLinkSteps = 40;

QString homeOf(const QString &user) {
  if (user.isEmpty()) {
    return QDir::homePath();
  }
  const QByteArray name = QFile::encodeName(user);
  const passwd *entry = ::getpwnam(name.constData());
  return entry ? QFile::decodeName(entry->pw_dir) : QString();
}

bool statWithoutFollowing(const QString &path, struct stat *info) {
  return ::lstat(QFile::encodeName(path).constData(), info) == 0;
}

} // namespace

namespace BRVExtensions {
QString stringByIterativelyResolvingSymlinkOrAlias(const QString &path);
QString stringByStandardizingPath(const QString &path);
} // namespace BRVExtensions

namespace {

// Resolves the components one at a time. A link's target may itself run through linked folders, so a
// component that resolved to another path has that path resolved again (bounded, for cycles).
QString resolveEveryComponent(const QString &path, int depth) {
  if (depth > maximumLinkSteps) {
    return QString();
  }
  const QString standardized = BRVExtensions::stringByStandardizingPath(path);
  if (!standardized.startsWith(QLatin1Char('/'))) {
    return QString();
  }
  QString built = QStringLiteral("/");
  for (const QString &component : standardized.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    const QString candidate = QDir(built).filePath(component);
    QString resolved = BRVExtensions::stringByIterativelyResolvingSymlinkOrAlias(candidate);
    if (!resolved.isNull() && resolved != candidate) {
      resolved = resolveEveryComponent(resolved, depth + 1);
    }
    if (resolved.isNull()) {
      return QString();
    }
    built = resolved;
  }
  return built;
}

} // namespace

namespace BRVExtensions {

QString stringByStandardizingPath(const QString &path) {
  QString expanded = path;
  if (expanded.startsWith(QLatin1Char('~'))) {
    const qsizetype slash = expanded.indexOf(QLatin1Char('/'));
    const QString user = expanded.mid(1, slash < 0 ? -1 : slash - 1);
    const QString home = homeOf(user);
    if (!home.isEmpty()) {
      expanded = home + (slash < 0 ? QString() : expanded.mid(slash));
    }
  }
  if (expanded.isEmpty()) {
    return expanded;
  }
  return QDir::cleanPath(expanded);
}

QString stringByResolvingSymlinksAndAliases(const QString &path) {
  return resolveEveryComponent(path, 0);
}

QString stringByIterativelyResolvingSymlinkOrAlias(const QString &path) {
  struct stat info {};
  if (!statWithoutFollowing(path, &info)) {
    return QString();
  }
  QString current = path;
  for (int step = 0; step < maximumLinkSteps; ++step) {
    QString target;
    if (S_ISLNK(info.st_mode)) {
      target = stringByConditionallyResolvingSymlink(current);
      if (target.isNull()) {
        return QString();
      }
    } else if (S_ISDIR(info.st_mode)) {
      return current;
    } else {
      target = stringByConditionallyResolvingAlias(current);
      if (target.isNull()) {
        return current;
      }
    }
    if (!statWithoutFollowing(target, &info)) {
      return QString();
    }
    current = target;
  }
  return QString();
}

QString stringByConditionallyResolvingSymlink(const QString &path) {
  const QString target = FileSystem::symbolicLinkTarget(path);
  return target.isEmpty() ? QString() : target;
}

QString stringByConditionallyResolvingAlias(const QString &) {
  // Linux file systems have no alias files; symbolic links cover the same need.
  return QString();
}

QString stringByResolvingSymlink(const QString &path) {
  const QString target = stringByConditionallyResolvingSymlink(path);
  return target.isNull() ? path : target;
}

QString stringByResolvingAlias(const QString &path) {
  const QString target = stringByConditionallyResolvingAlias(path);
  return target.isNull() ? path : target;
}

QString stringByDeletingPathExtension(const QString &path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  return dot > slash + 1 ? path.left(dot) : path;
}

} // namespace BRVExtensions
