// Holding notification banners back while recording, through GNOME's setting (a stand-in gsettings
// program keeps the value in a file): the value found is put back, also after an interrupted run.

#include "platform/system/DoNotDisturb.h"
#include "platform/foundation/UserDefaults.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class DoNotDisturbTest : public ::testing::Test {
protected:
  void SetUp() override {
    program = dir.filePath("gsettings");
    store = dir.filePath("show-banners");
    QFile script(program);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // Called as "set schema key value", so the new value is the fourth argument. arg() replaces
    // every %1 with the path of the value file, which also gives the log its name.
    script.write(QString("#!/bin/sh\n"
                         "case \"$1\" in\n"
                         "  get) cat '%1' ;;\n"
                         "  set) printf '%s\\n' \"$4\" > '%1'; echo \"$4\" >> '%1.writes' ;;\n"
                         "  *) exit 1 ;;\n"
                         "esac\n")
                     .arg(store)
                     .toUtf8());
    // The script has to be closed before it is run: its text may still be buffered, and Linux
    // refuses to execute a file that is open for writing.
    script.close();
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The defaults outlive a single test, so a replaced value remembered by an earlier one must
    // not be taken for this one's.
    UserDefaults::standardUserDefaults()->removeObjectForKey(DoNotDisturb::ReplacedShowBannersDefault);
  }
  // Runs before dir is deleted, so a backend pointing at the program in it does not stay installed
  // for later tests.
  void TearDown() override { DoNotDisturb::setBackend(nullptr); }

  void setBanners(const char *value) {
    QFile f(store);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(value) + "\n");
  }
  QString banners() {
    QFile f(store);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
  }
  // Zero when the log does not exist, which is the case until the first set.
  int writes() {
    QFile f(store + ".writes");
    return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0;
  }

  QTemporaryDir dir;
  QString program;
  QString store;
};

TEST_F(DoNotDisturbTest, SwitchesBannersOffAndPutsBackWhatItFound) {
  setBanners("true");
  DoNotDisturb::setBackend(DoNotDisturb::makeGnomeBackend(program));
  EXPECT_FALSE(DoNotDisturb::isEnabled());
  DoNotDisturb::setIsEnabled(true);
  EXPECT_TRUE(DoNotDisturb::isEnabled());
  EXPECT_EQ(banners(), "false");
  DoNotDisturb::setIsEnabled(true); // already on: nothing written
  EXPECT_EQ(writes(), 1);
  DoNotDisturb::setIsEnabled(false);
  EXPECT_EQ(banners(), "true");
  // One write for switching off the banners and one for putting "true" back; the repeated request
  // in between added none.
  EXPECT_EQ(writes(), 2);
  EXPECT_TRUE(
      UserDefaults::standardUserDefaults()->stringForKey(DoNotDisturb::ReplacedShowBannersDefault).isEmpty());
}

TEST_F(DoNotDisturbTest, BannersTheUserTurnedOffStayOff) {
  setBanners("false");
  DoNotDisturb::setBackend(DoNotDisturb::makeGnomeBackend(program));
  EXPECT_TRUE(DoNotDisturb::isEnabled());
  const bool before = DoNotDisturb::isEnabled();
  DoNotDisturb::setIsEnabled(true);
  // before is true here, so this asks for the state that already holds. Neither call may write,
  // and the user's "false" stays.
  DoNotDisturb::setIsEnabled(before);
  EXPECT_EQ(banners(), "false");
  EXPECT_EQ(writes(), 0);
}

TEST_F(DoNotDisturbTest, AnInterruptedRecordingIsMendedAtTheNextStart) {
  setBanners("true");
  {
    auto backend = DoNotDisturb::makeGnomeBackend(program);
    // The backend goes out of scope without setEnabled(false), so the banners stay off and only
    // the remembered value can bring them back.
    backend->setEnabled(true); // then the program "crashes"
  }
  EXPECT_EQ(banners(), "false");
  const QByteArray oldPath = qgetenv("PATH");
  // The directory goes first so that the name gsettings finds the script; the old path stays
  // behind it because the script itself needs cat.
  qputenv("PATH", QFile::encodeName(dir.path()) + ':' + oldPath);
  DoNotDisturb::restoreAfterInterruptedRecording(); // the program is looked up now, run on the queue
  qputenv("PATH", oldPath);
  // The restoring command runs on a queue, so the file may be read only after that queue has
  // drained.
  DoNotDisturb::waitUntilIdle();
  EXPECT_EQ(banners(), "true");
}

} // namespace
