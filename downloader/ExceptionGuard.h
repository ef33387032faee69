#pragma once

#include "platform/foundation/Error.h"

#include <QVariantMap>

#include <exception>
#include <functional>

// An exception that carries a userInfo table, for platform calls of the service that raise instead of
// returning an error (a child process that cannot be started, a write that fails).
class GuardedException : public std::exception {
public:
  explicit GuardedException(QVariantMap userInfo = {}) : _userInfo(std::move(userInfo)) {}
  const char *what() const noexcept override { return "guarded exception"; }
  QVariantMap userInfo() const { return _userInfo; }

private:
  QVariantMap _userInfo;
};

// Runs a block and turns an exception that escapes it into an error object that stays in the service.
class ExceptionGuard {
public:
  static inline const QString errorDomain =
      QStringLiteral("com.tavoquelsin.ZembrixVideoDownloader.ExceptionGuard");

  // Runs `block` once, on the calling thread. True when it returned normally (the error is untouched);
  // false when it raised, with an error of code 1 whose userInfo is the exception's.
  static bool guardForExceptions(const std::function<void()> &block, Error *error = nullptr);
};
