#pragma once

// Root ignores file permissions, so a test that needs a read-only file or folder to refuse writing
// runs its step as the unprivileged user "nobody" when the tests run as root (and as itself
// otherwise). The files keep their owners; only the permission bits decide.

#include <QFile>
#include <QString>

#include <sys/stat.h>
#include <unistd.h>

namespace store_test {

class AsUnprivilegedUser {
public:
  AsUnprivilegedUser() {
    if (::geteuid() == 0) {
      _dropped = ::setegid(kNobody) == 0 && ::seteuid(kNobody) == 0;
    }
  }
  ~AsUnprivilegedUser() {
    if (_dropped) {
      [[maybe_unused]] const int restoredUser = ::seteuid(0);
      [[maybe_unused]] const int restoredGroup = ::setegid(0);
    }
  }
  AsUnprivilegedUser(const AsUnprivilegedUser &) = delete;
  AsUnprivilegedUser &operator=(const AsUnprivilegedUser &) = delete;

private:
  static constexpr uid_t kNobody = 65534;
  bool _dropped = false;
};

inline void setMode(const QString &path, mode_t mode) {
  ::chmod(QFile::encodeName(path).constData(), mode);
}

} // namespace store_test
