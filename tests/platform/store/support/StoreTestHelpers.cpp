/*
 * Gives the store's tests a way to put known bytes on disk and to compare fetched objects by their
 * titles alone.
 */
#include "StoreTestHelpers.h"

#include "platform/store/ManagedObject.h"

#include <QFile>

#include <gtest/gtest.h>

void storeTestWriteFile(const QString &path, const QByteArray &data) {
  QFile f(path);
  // A failed ASSERT returns from this helper only; the calling test runs on unless it checks for
  // the failure itself.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << qPrintable(path);
  f.write(data);
}

QStringList storeTestTitles(const QList<ManagedObject *> &objects) {
  QStringList out;
  for (ManagedObject *o : objects) {
    out << o->valueForKey("title").toString();
  }
  // Sorting lets a test compare with a fixed list whatever order the objects came in.
  out.sort();
  return out;
}
