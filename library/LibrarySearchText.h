#pragma once

// How the library's search text is read: words split at single spaces, view codes, and the media
// keywords "PIC" and "VID". Everything is exact and case-sensitive; name words are matched elsewhere.

#include <QHash>
#include <QString>
#include <QStringList>

namespace LibrarySearchText {

inline const QString PictureKeyword = QStringLiteral("PIC");
inline const QString VideoKeyword = QStringLiteral("VID");

// Without spaces and tabs at either end.
QString trimmed(const QString &text);
// The trimmed text split at every single space (two spaces give an empty word between them).
QStringList words(const QString &text);
// The words without empty ones, view codes and the two keywords.
QStringList nameWords(const QStringList &words, const QHash<QString, qint64> &viewCodes);
// The Index of the first word that is a view code; -1 when none is (or the text is blank).
qint64 viewFilterID(const QString &text, const QHash<QString, qint64> &viewCodes);
// "PIC" or "VID" as a whole word of the untrimmed text.
bool containsMediaKeywords(const QString &text);

} // namespace LibrarySearchText
