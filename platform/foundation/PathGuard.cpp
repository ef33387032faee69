#include "PathGuard.h"

#include "FileSystem.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <climits>

#include <unistd.h>

bool PathGuard::isSafeComponent(const QString &name) {
  return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
         !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

QString PathGuard::sanitizedComponent(const QString &name, const QString &fallback) {
  if (isSafeComponent(name)) {
    return name;
  }
  QString s = name;
  s.replace(QLatin1Char('/'), QLatin1Char('-'));
  s.replace(QChar(0), QLatin1Char('-'));
  if (isSafeComponent(s)) {
    return s;
  }
  return fallback == name || !isSafeComponent(sanitizedComponent(fallback, QStringLiteral("_")))
             ? QStringLiteral("_")
             : sanitizedComponent(fallback, QStringLiteral("_"));
}

namespace {

// Where the link `path` in the real folder `folder` points, its text not cleaned: a ".." in it is left for
// the caller to refuse, since folding it by text is wrong after a link ("a/../b" with "a" a link).
QString rawLinkTarget(const QString &folder, const QString &path) {
  QByteArray target(PATH_MAX, '\0');
  const ssize_t n = ::readlink(QFile::encodeName(path).constData(), target.data(), size_t(target.size()));
  if (n <= 0 || n >= ssize_t(target.size())) {
    return {};
  }
  target.truncate(n);
  const QString t = QFile::decodeName(target);
  return t.startsWith(QLatin1Char('/')) ? t : folder + QLatin1Char('/') + t;
}

// `path` with links resolved as far as it exists; the missing rest appended as written. Empty when the
// rest climbs with "..", or on a link cycle.
QString resolveExisting(const QString &path, bool resolveLast, int depth = 0) {
  const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  if (parts.contains(QLatin1String(".."))) {
    // ".." after a link means the link's parent, which only resolution can tell: refuse instead.
    return {};
  }
  QString resolved = QStringLiteral("/");
  for (qsizetype i = 0; i < parts.size(); ++i) {
    const QString &part = parts[i];
    if (part == QLatin1String(".")) {
      continue;
    }
    const QString next = (resolved == QLatin1String("/") ? resolved : resolved + QLatin1Char('/')) + part;
    const bool last = i == parts.size() - 1;
    if (last && !resolveLast) {
      return next;
    }
    if (!FileSystem::itemExists(next)) {
      // Not there yet: the rest is taken as written.
      QString rest = next;
      for (qsizetype j = i + 1; j < parts.size(); ++j) {
        if (parts[j] != QLatin1String(".")) {
          rest += QLatin1Char('/') + parts[j];
        }
      }
      return rest;
    }
    const QString real = FileSystem::resolveAllSymbolicLinks(next);
    if (real.isEmpty()) {
      // A dangling link: what matters is where it points. A cycle ends at the depth limit.
      const QString target = rawLinkTarget(resolved, next);
      if (target.isEmpty() || depth >= 40) {
        return {};
      }
      const QString rest = last ? QString() : QLatin1Char('/') + parts.mid(i + 1).join(QLatin1Char('/'));
      return resolveExisting(target + rest, resolveLast, depth + 1);
    }
    resolved = real;
  }
  return resolved;
}

} // namespace

bool PathGuard::isStrictlyInside(const QString &path, const QString &folder, bool resolveLastComponent) {
  if (!QDir::isAbsolutePath(path) || !QDir::isAbsolutePath(folder) || path.contains(QChar(0))) {
    return false;
  }
  const QString base = FileSystem::resolveAllSymbolicLinks(folder);
  if (base.isEmpty()) {
    return false;
  }
  const QString target = resolveExisting(path, resolveLastComponent);
  if (target.isEmpty()) {
    return false;
  }
  const QString prefix = base == QLatin1String("/") ? base : base + QLatin1Char('/');
  return target.startsWith(prefix) && target.size() > prefix.size();
}
