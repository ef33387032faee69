// Test main shared by every test program: headless Qt, and a private HOME with its own XDG
// folders so that no test touches the user's real files.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <sys/stat.h>

extern "C" const char *__asan_default_options() {
  // Qt, fontconfig and the GL loaders keep process-lifetime allocations that LeakSanitizer reports.
  return "detect_leaks=0:abort_on_error=0";
}

namespace {

void setIfUnset(const char *name, const QByteArray &value) {
  if (qEnvironmentVariableIsEmpty(name)) {
    qputenv(name, value);
  }
}

} // namespace

int main(int argc, char **argv) {
  setIfUnset("QT_QPA_PLATFORM", "offscreen");

  // A program run in a session of its own (tests/support/private-session.sh) keeps that session's
  // home, where the session's services live too. Any other program reaches no session bus: a bus
  // inherited from the desktop would lead it to the user's own services (their address book).
  const QString session = qEnvironmentVariable("ZEMBRIX_TEST_PRIVATE_SESSION");
  if (session.isEmpty()) {
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  QTemporaryDir home(QDir::tempPath() + "/zembrix-test-home-XXXXXX");
  // Removed at exit after everything else: the user defaults save themselves at exit (registered later,
  // so run earlier), which would otherwise make the home anew once it was gone.
  home.setAutoRemove(false);
  static QString homeToRemove;
  if (qEnvironmentVariableIsEmpty("ZEMBRIX_TEST_KEEP_HOME")) {
    homeToRemove = home.path();
    // By bytes: some tests make names that are not valid text, which QDir cannot remove.
    std::atexit([] {
      ::nftw(
          QFile::encodeName(homeToRemove).constData(),
          [](const char *path, const struct stat *, int, struct FTW *) { return ::remove(path); }, 16,
          FTW_DEPTH | FTW_PHYS);
    });
  }
  const QString root = session.isEmpty() ? home.path() : session;
  for (const char *sub : {".local/share", ".cache", ".config", "runtime", "tmp"}) {
    QDir().mkpath(root + "/" + sub);
  }
  ::chmod(QFile::encodeName(root + "/runtime").constData(), 0700);
  qputenv("HOME", QFile::encodeName(root));
  qputenv("XDG_DATA_HOME", QFile::encodeName(root + "/.local/share"));
  qputenv("XDG_CACHE_HOME", QFile::encodeName(root + "/.cache"));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + "/.config"));
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root + "/runtime"));
  qputenv("TMPDIR", QFile::encodeName(root + "/tmp"));

  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  QApplication::setApplicationName("Zembrix");
  return RUN_ALL_TESTS();
}
