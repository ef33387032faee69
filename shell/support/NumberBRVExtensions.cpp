/*
 * Formats byte counts and durations as short texts; both byte functions share one scaling loop and
 * pass it their step and unit names.
 */
#include "shell/support/NumberBRVExtensions.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Format.h"

#include <QLocale>

#include <cmath>

namespace {

QString humanReadable(quint64 bytes, double step, const char *const units[4]) {
  double value = double(bytes);
  int unit = 0;
  // Capped at the fourth unit: with a step of 1000, 1500 becomes 1.5 KB, while 5000000000000 stays
  // at 5000 GB.
  while (unit < 3 && value >= step) {
    value /= step;
    ++unit;
  }
  // Narrowed to single precision, then at most one fraction digit and no trailing zero.
  const float narrowed = float(value);
  const QLocale locale;
  QString number = locale.toString(double(narrowed), 'f', 1);
  // Taken from the locale, since the text may end in ",0" instead of ".0".
  const QString zero = locale.decimalPoint() + locale.zeroDigit();
  if (number.endsWith(zero)) {
    number.chop(zero.size());
  }
  return formatString("%@ %@", {number, localizedString(QString::fromLatin1(units[unit]))});
}

} // namespace

QString NumberBRVExtensions::humanReadableBase10(quint64 bytes) {
  static const char *const units[4] = {"bytes", "KB", "MB", "GB"};
  return humanReadable(bytes, 1000.0, units);
}

QString NumberBRVExtensions::humanReadableBase2(quint64 bytes) {
  static const char *const units[4] = {"bytes", "KiB", "MiB", "GiB"};
  return humanReadable(bytes, 1024.0, units);
}

QString NumberBRVExtensions::timecodeFromSeconds(double seconds) {
  const qint64 whole = qint64(std::floor(seconds));
  // For 75.5 the whole part is 75 and this is 50, giving 1:15.50.
  const qint64 hundredths = qint64((seconds - double(whole)) * 100.0);
  return formatString("%ld:%02ld.%ld", {whole / 60, whole % 60, hundredths});
}
