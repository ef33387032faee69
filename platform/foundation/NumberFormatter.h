#pragma once

#include <QString>

#include <optional>

// Turns numbers into text and back by a pattern of the form "positive;zero;negative" (the zero and
// negative parts optional), e.g. "0.0;0.0;+0.0": "0" stands for a digit always shown, "#" for one shown
// when needed, "." for the decimal point, anything before the first or after the last digit symbol is a
// literal prefix or suffix. The negative part shows the number without its sign (its prefix stands
// instead); without a negative part "-" is put before the positive one. Reading accepts either form,
// and a plain leading "-" as well.
class NumberFormatter {
public:
  NumberFormatter() = default;
  explicit NumberFormatter(const QString &format) { setFormat(format); }

  void setFormat(const QString &format);
  void setMinimum(std::optional<double> minimum) { _minimum = minimum; }
  void setMaximum(std::optional<double> maximum) { _maximum = maximum; }
  void setMaximumIntegerDigits(int digits) { _maximumIntegerDigits = digits; }
  void setMaximumFractionDigits(int digits) { _maximumFractionDigits = digits; }

  // The number as text (rounded to the fraction digits the pattern and the maximum allow).
  QString stringFromNumber(double number) const;
  // Reads `string`: true and the number (none for an empty text), or false and a description of why
  // the text is refused (not a number, too many integer digits, below the minimum, above the maximum).
  bool getObjectValue(std::optional<double> *number, const QString &string, QString *errorDescription) const;

private:
  struct Pattern {
    QString prefix;
    QString suffix;
    int minimumFractionDigits = 0;
    int fractionDigits = 0;
    int minimumIntegerDigits = 1;
    bool valid = false;
  };
  static Pattern parsePattern(const QString &pattern);
  QString formatWith(const Pattern &pattern, double magnitude) const;
  int fractionDigitsFor(const Pattern &pattern) const;

  Pattern _positive;
  Pattern _zero;
  Pattern _negative;
  bool _hasNegative = false;
  std::optional<double> _minimum;
  std::optional<double> _maximum;
  int _maximumIntegerDigits = 42;
  int _maximumFractionDigits = -1; // -1: as the pattern says
};
