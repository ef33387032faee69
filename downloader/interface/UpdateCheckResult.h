#pragma once

#include <QtGlobal>

#include <optional>

// The one integer an update check replies with.
enum class UpdateCheckResult : qint64 {
  failed = 0,
  alreadyUpToDate = 1,
  updated = 2,
};

// No value for integers outside 0...2.
inline std::optional<UpdateCheckResult> updateCheckResultFromValue(qint64 value) {
  if (value < 0 || value > 2) {
    return std::nullopt;
  }
  return static_cast<UpdateCheckResult>(value);
}
inline qint64 valueOfUpdateCheckResult(UpdateCheckResult result) {
  return static_cast<qint64>(result);
}
