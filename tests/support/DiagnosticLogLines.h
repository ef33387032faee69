#pragma once

// The diagnostic log as tests read it: every line of all days' files in this test's home.

#include "shell/support/FileManagerNLTExtensions.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

namespace test_log {

inline QStringList logLines() {
  QStringList lines;
  const QDir logs(NLTExtensions::nlt_appSupportDirectory() + "/Logs");
  for (const QString &name : logs.entryList({"*.log"}, QDir::Files, QDir::Name)) {
    QFile f(logs.filePath(name));
    if (f.open(QIODevice::ReadOnly)) {
      lines += QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
  }
  return lines;
}

// How many lines hold `text`.
inline int countLogLines(const QString &text) {
  int n = 0;
  for (const QString &line : logLines()) {
    n += line.contains(text) ? 1 : 0;
  }
  return n;
}

} // namespace test_log
