#pragma once

#include <QString>

// The checks that stand between outside names and the file system.
class PathGuard {
public:
  // Whether `name` can be used as one path component as it is: not empty, not "." or "..", no "/" and
  // no NUL.
  static bool isSafeComponent(const QString &name);
  // `name` made safe as one path component: "/" and NUL become "-", and a result of "", "." or ".."
  // becomes `fallback` (itself sanitised; "_" when that is unsafe too). Safe names are returned unchanged.
  static QString sanitizedComponent(const QString &name, const QString &fallback = QStringLiteral("_"));

  // Whether `path` lies strictly inside `folder` (never the folder itself) once symbolic links are
  // resolved in both. Components of `path` that do not exist yet are taken as written, and any ".."
  // among them refuses. With resolveLastComponent false the last component itself is not followed
  // (removing a link removes the link, not its target), its folder still is. Both paths must be
  // absolute; the folder must exist.
  static bool isStrictlyInside(const QString &path, const QString &folder, bool resolveLastComponent = true);
};
