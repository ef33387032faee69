/*
 * Runs a block and reports a throw as an Error; only a GuardedException passes its userInfo on.
 */
#include "downloader/ExceptionGuard.h"

bool ExceptionGuard::guardForExceptions(const std::function<void()> &block, Error *error) {
  try {
    block();
    return true;
  } catch (const GuardedException &exception) {
    Error(errorDomain, 1, exception.userInfo()).assignTo(error);
  } catch (...) {
    Error(errorDomain, 1).assignTo(error);
  }
  return false;
}
