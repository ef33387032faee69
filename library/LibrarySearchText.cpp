/*
 * Splits the library's search text into words and sorts them against a view-code table that the
 * caller passes in; no state is kept between calls.
 */
#include "library/LibrarySearchText.h"

namespace LibrarySearchText {

namespace {

bool isBlank(QChar c) {
  return c == u' ' || c == u'\t';
}

} // namespace

// Only spaces and tabs go, unlike QString::trimmed(), which would take line breaks too.
QString trimmed(const QString &text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && isBlank(text.at(begin))) {
    ++begin;
  }
  while (end > begin && isBlank(text.at(end - 1))) {
    --end;
  }
  return text.mid(begin, end - begin);
}

QStringList words(const QString &text) {
  // Blank text gives one empty word, not an empty list; nameWords() drops such words.
  return trimmed(text).split(u' ', Qt::KeepEmptyParts);
}

QStringList nameWords(const QStringList &words, const QHash<QString, qint64> &viewCodes) {
  QStringList out;
  for (const QString &word : words) {
    if (!word.isEmpty() && !viewCodes.contains(word) && word != PictureKeyword && word != VideoKeyword) {
      out.append(word);
    }
  }
  return out;
}

qint64 viewFilterID(const QString &text, const QHash<QString, qint64> &viewCodes) {
  if (trimmed(text).isEmpty()) {
    return -1;
  }
  for (const QString &word : words(text)) {
    if (const auto it = viewCodes.constFind(word); it != viewCodes.constEnd()) {
      return *it;
    }
  }
  return -1;
}

bool containsMediaKeywords(const QString &text) {
  // Not trimmed and split at spaces only, so a tab touching "PIC" keeps it from matching.
  const QStringList parts = text.split(u' ', Qt::KeepEmptyParts);
  return parts.contains(PictureKeyword) || parts.contains(VideoKeyword);
}

} // namespace LibrarySearchText
