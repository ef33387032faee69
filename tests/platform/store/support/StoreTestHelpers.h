#pragma once

// Helpers shared by the store's test programs.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class ManagedObject;

// Writes `data` to a new file at `path` (a failed open fails the test).
void storeTestWriteFile(const QString &path, const QByteArray &data);
// The "title" values of `objects`, sorted.
QStringList storeTestTitles(const QList<ManagedObject *> &objects);
