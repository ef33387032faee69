// Revealing files in the file browser over a private D-Bus session with a stand-in file manager.
#include "platform/foundation/Dispatch.h"
#include "platform/ui/DesktopServices.h"
#include "tests/platform/ui/support/UiTestResponders.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// The FileManager1 interface as a file manager offers it.
class FakeFileManager : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
  QStringList shown;
public Q_SLOTS:
  // The second argument goes unused but has to stay, since it is part of the D-Bus signature
  // callers use. URIs are appended, so a repeated call would show up as extra entries.
  Q_SCRIPTABLE void ShowItems(const QStringList &uris, const QString &) { shown += uris; }
};

// Records folders opened instead of the file manager.
class RecordingServices : public DesktopServices {
public:
  QStringList opened;
  // Reports success without opening anything, so the paths can be compared afterwards.
  bool openFile(const QString &path) override {
    opened << path;
    return true;
  }
};

// One bus daemon serves the whole suite; a test that claims a name on it must release it, or the
// next test would still find a file manager there.
class RevealInFileBrowserTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // A private session bus, so that no real file manager is reached.
    bus = new QProcess;
    // `--nofork` keeps the daemon as this direct child, which the teardown can then kill;
    // descriptor 1 puts the address on the output read below.
    bus->start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    ASSERT_TRUE(bus->waitForStarted());
    ASSERT_TRUE(Dispatch::runEventLoopUntil([] { return bus->canReadLine(); }, 10000));
    address = QString::fromUtf8(bus->readLine()).trimmed();
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
  }
  static void TearDownTestSuite() {
    bus->kill();
    bus->waitForFinished();
    delete bus;
  }

  static inline QProcess *bus = nullptr;
  static inline QString address;
};

TEST_F(RevealInFileBrowserTest, FileManagerShowsTheFilesSelected) {
  QDBusConnection fileManagerBus = QDBusConnection::connectToBus(address, "file-manager");
  ASSERT_TRUE(fileManagerBus.isConnected());
  FakeFileManager fileManager;
  // The object is registered before the name is claimed, so whoever sees the name also finds the
  // object.
  ASSERT_TRUE(fileManagerBus.registerObject("/org/freedesktop/FileManager1", &fileManager,
                                            QDBusConnection::ExportScriptableSlots));
  ASSERT_TRUE(fileManagerBus.registerService("org.freedesktop.FileManager1"));

  RecordingServices services;
  // The spaces and the `#` test the encoding: the last part must arrive as `swing%20%231.mov`, as
  // a bare `#` would begin a URL fragment.
  const QString movie = "/data/Zembrix Data.zembrixdata/Doe John/swing #1.mov";
  ASSERT_TRUE(services.activateFileViewerSelecting({movie}));
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return !fileManager.shown.isEmpty(); }, 5000));
  EXPECT_EQ(fileManager.shown, QStringList{QUrl::fromLocalFile(movie).toString(QUrl::FullyEncoded)});
  EXPECT_TRUE(services.opened.isEmpty());

  fileManagerBus.unregisterService("org.freedesktop.FileManager1");
  fileManagerBus.unregisterObject("/org/freedesktop/FileManager1");
  QDBusConnection::disconnectFromBus("file-manager");
}

TEST_F(RevealInFileBrowserTest, WithoutAFileManagerTheFoldersAreOpened) {
  RecordingServices services;
  ASSERT_TRUE(
      services.activateFileViewerSelecting({"/data/a/one.mov", "/data/a/two.mov", "/data/b/three.mov"}));
  // Three files lie in two folders, so `/data/a` must be opened just once; a second entry for it
  // would fail the comparison below.
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return services.opened.size() == 2; }, 10000));
  EXPECT_EQ(services.opened, (QStringList{"/data/a", "/data/b"}));
}

} // namespace

#include "RevealInFileBrowserTest.moc"
