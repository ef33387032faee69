/*
 * Converts between numbers and text using one to three patterns. setFormat() splits the format,
 * and parsePattern() reduces a part to its literals and digit counts. stringFromNumber() rounds
 * the magnitude, chooses the pattern from the rounded result and lets formatWith() lay out the
 * digits. getObjectValue() goes the other way: it strips sign and literals, checks the remaining
 * characters, parses them and applies the limits, stopping at the first failure.
 */
#include "platform/foundation/NumberFormatter.h"

#include <QStringList>

#include <cmath>

// "+0.0# m" gives prefix "+", suffix " m", one required integer digit, one required fraction digit
// and two fraction digits at most. Other characters between the digit symbols are not counted.
NumberFormatter::Pattern NumberFormatter::parsePattern(const QString &pattern) {
  Pattern out;
  const auto isDigitSymbol = [](QChar c) { return c == u'0' || c == u'#'; };
  qsizetype first = -1;
  qsizetype last = -1;
  for (qsizetype i = 0; i < pattern.size(); ++i) {
    if (isDigitSymbol(pattern.at(i))) {
      first = first < 0 ? i : first;
      last = i;
    }
  }
  if (first < 0) {
    return out;
  }
  out.prefix = pattern.left(first);
  out.suffix = pattern.mid(last + 1);
  const QString body = pattern.mid(first, last - first + 1);
  const qsizetype point = body.indexOf(u'.');
  const QString integerPart = point < 0 ? body : body.left(point);
  const QString fractionPart = point < 0 ? QString() : body.mid(point + 1);
  out.minimumIntegerDigits = int(integerPart.count(u'0'));
  out.minimumFractionDigits = int(fractionPart.count(u'0'));
  out.fractionDigits = int(fractionPart.count(u'0') + fractionPart.count(u'#'));
  out.valid = true;
  return out;
}

void NumberFormatter::setFormat(const QString &format) {
  const QStringList parts = format.split(u';');
  _positive = parsePattern(parts.value(0));
  _zero = parts.size() > 1 ? parsePattern(parts.at(1)) : _positive;
  _hasNegative = parts.size() > 2;
  _negative = _hasNegative ? parsePattern(parts.at(2)) : _positive;
  // A part without any digit symbol counts as missing. For the negative part _hasNegative must be
  // cleared too, or negative numbers would be shown by the positive pattern with no "-".
  if (!_zero.valid) {
    _zero = _positive;
  }
  if (!_negative.valid) {
    _negative = _positive;
    _hasNegative = false;
  }
}

int NumberFormatter::fractionDigitsFor(const Pattern &pattern) const {
  if (_maximumFractionDigits < 0) {
    return pattern.fractionDigits;
  }
  // The required digits win over the maximum: "0.0##" with a maximum of 2 gives 2 digits, with a
  // maximum of 0 still 1.
  return std::max(pattern.minimumFractionDigits, std::min(pattern.fractionDigits, _maximumFractionDigits));
}

QString NumberFormatter::formatWith(const Pattern &pattern, double magnitude) const {
  const int fraction = fractionDigitsFor(pattern);
  QString digits = QString::number(magnitude, 'f', fraction);
  // Optional fraction digits ("#") are dropped when they are zeros.
  if (digits.contains(u'.')) {
    // With "0.0##", 1.5 is first "1.500" and loses two zeros. With "0.##", 2 becomes "2." and then
    // loses the point as well.
    int optional = fraction - pattern.minimumFractionDigits;
    while (optional-- > 0 && digits.endsWith(u'0')) {
      digits.chop(1);
    }
    if (digits.endsWith(u'.')) {
      digits.chop(1);
    }
  }
  const qsizetype point = digits.indexOf(u'.');
  const qsizetype integerDigits = point < 0 ? digits.size() : point;
  // "000" turns 7 into "007", while "#.0" turns 0.5 into ".5".
  if (integerDigits < pattern.minimumIntegerDigits) {
    digits.prepend(QString(pattern.minimumIntegerDigits - integerDigits, u'0'));
  } else if (pattern.minimumIntegerDigits == 0 && digits.startsWith(QLatin1String("0."))) {
    digits.remove(0, 1);
  }
  return pattern.prefix + digits + pattern.suffix;
}

QString NumberFormatter::stringFromNumber(double number) const {
  if (std::isnan(number)) {
    return QStringLiteral("NaN");
  }
  const int fraction = fractionDigitsFor(number < 0 ? _negative : _positive);
  const double scale = std::pow(10.0, fraction);
  // Rounding comes before the choice of pattern, so -0.04 under "0.0" takes the zero pattern and
  // shows no minus sign. In the default rounding mode ties go to the even digit: 0.25 becomes 0.2.
  const double rounded = std::nearbyint(std::fabs(number) * scale) / scale;
  if (rounded == 0.0) {
    return formatWith(_zero, 0.0);
  }
  if (number < 0) {
    const QString text = formatWith(_negative, rounded);
    return _hasNegative ? text : QStringLiteral("-") + text;
  }
  return formatWith(_positive, rounded);
}

// Both output pointers may be null. A refusal leaves *number as it was, and success leaves
// *errorDescription as it was.
bool NumberFormatter::getObjectValue(std::optional<double> *number, const QString &string,
                                     QString *errorDescription) const {
  const auto refuse = [errorDescription](const QString &why) {
    if (errorDescription) {
      *errorDescription = why;
    }
    return false;
  };
  QString text = string.trimmed();
  if (text.isEmpty()) {
    if (number) {
      number->reset();
    }
    return true;
  }
  bool negative = false;
  const auto strip = [&text](const Pattern &p) {
    // Reports false when there are no literals, so a bare negative pattern cannot claim an
    // unsigned number. The size check stops prefix and suffix from sharing characters, as "|"
    // would under "|0|".
    if ((p.prefix.isEmpty() && p.suffix.isEmpty()) || !text.startsWith(p.prefix) ||
        !text.endsWith(p.suffix) || text.size() < p.prefix.size() + p.suffix.size()) {
      return false;
    }
    text = text.mid(p.prefix.size(), text.size() - p.prefix.size() - p.suffix.size()).trimmed();
    return true;
  };
  // Tried before the plain sign: under "0;0;(0)" both "(5)" and "-5" read as -5.
  if (_hasNegative && strip(_negative)) {
    negative = true;
  } else if (text.startsWith(u'-') || text.startsWith(QChar(0x2212))) {
    negative = true;
    text = text.mid(1).trimmed();
    strip(_positive);
  } else {
    strip(_positive);
  }
  // Plain digits with at most one decimal point; no exponent, no grouping, no second sign.
  bool seenPoint = false;
  bool seenDigit = false;
  for (const QChar c : text) {
    // isDigit() also accepts digits of other scripts, so the range check keeps to ASCII.
    if (c.isDigit() && c.unicode() < 128) {
      seenDigit = true;
    } else if (c == u'.' && !seenPoint) {
      seenPoint = true;
    } else {
      return refuse(QStringLiteral("Invalid number"));
    }
  }
  if (!seenDigit) {
    return refuse(QStringLiteral("Invalid number"));
  }
  // Leading zeros do not count as integer digits.
  QString integerText = text.left(text.indexOf(u'.') < 0 ? text.size() : text.indexOf(u'.'));
  // One digit stays: "007" counts as "7" and "000" as "0".
  while (integerText.size() > 1 && integerText.startsWith(u'0')) {
    integerText.remove(0, 1);
  }
  if (integerText.size() > _maximumIntegerDigits) {
    return refuse(QStringLiteral("Too many digits"));
  }
  bool ok = false;
  double value = (text.startsWith(u'.') ? QStringLiteral("0") + text : text).toDouble(&ok);
  if (!ok) {
    return refuse(QStringLiteral("Invalid number"));
  }
  value = negative ? -value : value;
  // Both limits are inclusive, and the message shows the limit in this formatter's own pattern.
  if (_minimum && value < *_minimum) {
    return refuse(QStringLiteral("Minimum value is %1").arg(stringFromNumber(*_minimum)));
  }
  if (_maximum && value > *_maximum) {
    return refuse(QStringLiteral("Maximum value is %1").arg(stringFromNumber(*_maximum)));
  }
  if (number) {
    *number = value;
  }
  return true;
}
