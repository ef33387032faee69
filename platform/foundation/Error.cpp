/*
 * Builds errors as plain values and turns them into text. The factories fill the userInfo map
 * under fixed keys, and the text getters read it back, so a missing key shows up as an empty
 * string or a fallback sentence, not as a failure.
 */
#include "Error.h"

#include <cstring>

Error::Error(const QString &domain, qint64 code, const QVariantMap &userInfo)
    : _domain(domain), _code(code), _userInfo(userInfo) {}

Error Error::withDescription(const QString &domain, qint64 code, const QString &localizedDescription) {
  return Error(domain, code, {{ErrorLocalizedDescriptionKey, localizedDescription}});
}

Error Error::posix(int errnum, const QString &path) {
  QString text = QString::fromLocal8Bit(std::strerror(errnum));
  // For errnum 2 and path "/x" the text is strerror's message followed by ": /x"; the path is also
  // stored alone below.
  QVariantMap info{
      {ErrorLocalizedDescriptionKey, path.isEmpty() ? text : QStringLiteral("%1: %2").arg(text, path)}};
  if (!path.isEmpty()) {
    info.insert(ErrorFilePathKey, path);
  }
  return Error(ErrorPOSIXDomain, errnum, info);
}

QString Error::localizedDescription() const {
  if (isNull()) {
    return {};
  }
  const QString text = _userInfo.value(ErrorLocalizedDescriptionKey).toString();
  if (!text.isEmpty()) {
    return text;
  }
  return QStringLiteral("The operation couldn’t be completed. (%1 error %2.)").arg(_domain).arg(_code);
}

QString Error::localizedFailureReason() const {
  return _userInfo.value(ErrorLocalizedFailureReasonKey).toString();
}

QString Error::localizedRecoverySuggestion() const {
  return _userInfo.value(ErrorLocalizedRecoverySuggestionKey).toString();
}

Error Error::underlyingError() const {
  // With the key absent or holding another type, value<Error>() yields a default-constructed
  // Error, which is the null error.
  return _userInfo.value(ErrorUnderlyingErrorKey).value<Error>();
}

QString Error::description() const {
  if (isNull()) {
    return QStringLiteral("(null)");
  }
  return QStringLiteral("Error Domain=%1 Code=%2 \"%3\"").arg(_domain).arg(_code).arg(localizedDescription());
}

bool Error::operator==(const Error &other) const {
  return _domain == other._domain && _code == other._code && _userInfo == other._userInfo;
}
