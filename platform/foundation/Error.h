#pragma once

#include <QMetaType>
#include <QString>
#include <QVariantMap>

// userInfo keys understood by Error (values kept as the platform names them, so texts stay greppable).
inline const QString ErrorLocalizedDescriptionKey = QStringLiteral("NSLocalizedDescription");
inline const QString ErrorLocalizedFailureReasonKey = QStringLiteral("NSLocalizedFailureReason");
inline const QString ErrorLocalizedRecoverySuggestionKey = QStringLiteral("NSLocalizedRecoverySuggestion");
inline const QString ErrorUnderlyingErrorKey = QStringLiteral("NSUnderlyingError"); // value: QVariant(Error)
inline const QString ErrorFilePathKey = QStringLiteral("NSFilePath");
inline const QString ErrorDetailedErrorsKey =
    QStringLiteral("NSDetailedErrors"); // value: QVariantList of Error

// Domains of errors made by the platform layer itself.
inline const QString ErrorPOSIXDomain = QStringLiteral("NSPOSIXErrorDomain");
inline const QString ErrorCocoaDomain = QStringLiteral("NSCocoaErrorDomain");

// An error object: domain, integer code and a userInfo map holding the localized description.
// A default-constructed Error is the null error ("no error"); `if (error)` tests for a real one.
// Out-parameters follow the pattern `bool doIt(..., Error *error)`: the callee fills *error only on
// failure and accepts nullptr.
class Error {
public:
  Error() = default;
  Error(const QString &domain, qint64 code, const QVariantMap &userInfo = {});

  // An error whose userInfo holds only the localized description.
  static Error withDescription(const QString &domain, qint64 code, const QString &localizedDescription);
  // An error of the POSIX domain for errno value `errnum`, described by strerror (plus the path if given).
  static Error posix(int errnum, const QString &path = {});

  bool isNull() const { return _domain.isEmpty(); }
  explicit operator bool() const { return !isNull(); }

  QString domain() const { return _domain; }
  qint64 code() const { return _code; }
  QVariantMap userInfo() const { return _userInfo; }

  // The userInfo's ErrorLocalizedDescriptionKey; without one, a generic sentence naming domain and code
  // ("The operation couldn’t be completed. (<domain> error <code>.)"). Empty for the null error.
  QString localizedDescription() const;
  QString localizedFailureReason() const;
  QString localizedRecoverySuggestion() const;
  // The underlying error, or the null error.
  Error underlyingError() const;

  // The form used when an error is formatted with "%@":
  // `Error Domain=<domain> Code=<code> "<localized description>"`.
  QString description() const;

  // Stores the error into an out-parameter when the caller passed one.
  void assignTo(Error *out) const {
    if (out) {
      *out = *this;
    }
  }

  bool operator==(const Error &other) const;
  bool operator!=(const Error &other) const { return !(*this == other); }

private:
  QString _domain;
  qint64 _code = 0;
  QVariantMap _userInfo;
};

Q_DECLARE_METATYPE(Error)
