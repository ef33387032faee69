// Opening addresses and e-mail composition without a shell, the Trash, sounds and the appearance.
#include "platform/ui/DesktopServices.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Error.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/Sound.h"
#include "tests/platform/ui/support/UiTestResponders.h"

#include <QApplication>
#include <QAudioDevice>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <QPalette>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdlib>
#include <cstring>
#include <optional>

#include <gtest/gtest.h>

namespace {

// emailArguments only builds a list, so no mail program is needed here. The expected order is
// fixed: --utf8, then subject, body, one --attach pair for each file, and the recipients last.
TEST(DesktopServicesTest, EmailArgumentsKeepEveryTextAsOneArgument) {
  EmailMessage message;
  // Quotes, the command substitutions and the semicolon must come out unchanged. Each list entry
  // becomes one argument of the process, so escaping for a shell would alter the text the user
  // sees.
  message.subject = "Swing \"analysis\"; $(rm -rf ~) `id`";
  message.body = "Line one\nLine two & more";
  // The absolute path passes through as it is. The relative one is resolved against the current
  // folder, which also puts a slash in front, so no file name can be mistaken for an option.
  message.attachments = {"/tmp/Zembrix Analysis.mov", "relative dir/-image.jpg"};
  // Only the first of the three recipients survives. One that starts with a dash would be read as
  // an option, here a further attachment, and a blank one is dropped.
  message.recipients = {"student@example.com", "--attach=/etc/passwd", " "};
  const QStringList arguments = DesktopServices::emailArguments(message);
  const QStringList expected{"--utf8",
                             "--subject",
                             "Swing \"analysis\"; $(rm -rf ~) `id`",
                             "--body",
                             "Line one\nLine two & more",
                             "--attach",
                             "/tmp/Zembrix Analysis.mov",
                             "--attach",
                             QDir::current().absoluteFilePath("relative dir/-image.jpg"),
                             "student@example.com"};
  EXPECT_EQ(arguments, expected);
}

// A fake xdg-email at the front of PATH stands in for the mail program and writes what it received
// to a record file. This checks the whole way through a real process, which the list comparison
// above cannot do.
TEST(DesktopServicesTest, ComposeRunsTheMailProgramWithTheArgumentsVerbatim) {
  QTemporaryDir bin;
  const QString record = bin.filePath("arguments.txt");
  const QString script = bin.filePath("xdg-email");
  {
    // The inner scope closes the file before it is run. Closing flushes the buffered text, and
    // Linux refuses to execute a file that is still open for writing.
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // One argument per line, exactly as received.
    file.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$ZEMBRIX_TEST_RECORD\"\n");
  }
  // A newly created file has no execute bit, and a program search along PATH passes over files
  // that cannot be executed.
  QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QString attachment = bin.filePath("Zembrix Image Export.jpg");
  // An empty file is enough, but it has to exist: composeEmail refuses a missing attachment, as
  // ComposeRefusesAMissingAttachment checks.
  QFile(attachment).open(QIODevice::WriteOnly);
  const QByteArray oldPath = qgetenv("PATH");
  // The folder goes in front of the old PATH, so the fake is found before an installed xdg-email.
  qputenv("PATH", QFile::encodeName(bin.path()) + ':' + oldPath);
  qputenv("ZEMBRIX_TEST_RECORD", QFile::encodeName(record));

  EmailMessage message;
  message.subject = "Lesson; echo pwned";
  message.attachments = {attachment};
  Error error;
  const bool started = DesktopServices::shared()->composeEmail(message, &error);
  // PATH belongs to the whole process. It is put back before the first assertion because a failing
  // ASSERT returns from the test at once and would leave the fake folder in PATH for the tests
  // that follow.
  qputenv("PATH", oldPath);
  ASSERT_TRUE(started) << error.localizedDescription().toStdString();
  // A true result says nothing yet about the record, since the script runs in its own process. The
  // file is therefore polled. Its size is tested rather than its existence because the shell
  // creates it empty before the loop writes to it.
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return QFile(record).size() > 0; }, 5000));
  // The script prints its arguments one by one, so the size can be above zero after the first of
  // them. The short extra run gives it time to write the rest.
  Dispatch::runEventLoopFor(50);
  QFile recorded(record);
  ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
  // The body and the recipients were left unset and add no arguments. Skipping empty parts removes
  // the piece that splitting leaves after the last newline.
  EXPECT_EQ(QString::fromUtf8(recorded.readAll()).split('\n', Qt::SkipEmptyParts),
            (QStringList{"--utf8", "--subject", "Lesson; echo pwned", "--attach", attachment}));
}

// The overload with a callback judges the program by how it ends within the settle time, passed as
// 300. Exit code 0 counts as composed and 3 as failed, while the sleep of 5 seconds outlasts the
// settle time and counts as composed too.
TEST(DesktopServicesTest, ComposeReportsWhetherTheMailProgramTookTheMessage) {
  struct Case {
    const char *script;
    bool composed;
  } cases[] = {
      {"exit 0", true},
      {"exit 3", false},
      {"exec sleep 5 >/dev/null 2>&1",
       true}, // still running when it settles: a mail program waiting for its window
  };
  for (const Case &c : cases) {
    QTemporaryDir bin;
    const QString script = bin.filePath("xdg-email");
    {
      QFile file(script);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(QByteArray("#!/bin/sh\n") + c.script + "\n");
    }
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + oldPath);
    // An empty optional means that no report has come yet, which a plain bool could not tell apart
    // from a report of false.
    std::optional<bool> answer;
    // The callback writes to a local of this loop pass, so the pass must not end before the report
    // has arrived. The default message has no subject, body or attachment, and so nothing that
    // could be refused.
    DesktopServices::shared()->composeEmail(
        EmailMessage{}, [&](bool composed, const Error &) { answer = composed; }, 300);
    // Restoring PATH right after the call means the program has to be looked up within
    // composeEmail itself, not later from the event loop.
    qputenv("PATH", oldPath);
    ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return answer.has_value(); }, 20000)) << c.script;
    EXPECT_EQ(*answer, c.composed) << c.script;
  }
}

// The result holds either one argument or none, and an empty list means that the address is
// refused. A file address becomes a plain path with its percent sign intact, a space in a web
// address becomes %20, and escapes already present in the mailto address stay encoded, so %3F does
// not turn into the start of a query.
TEST(DesktopServicesTest, OpenArgumentsAreOneArgumentThatNeverReadsAsAnOption) {
  const struct {
    QUrl url;
    QStringList expected;
  } cases[] = {
      {QUrl::fromLocalFile("/tmp/Zembrix Logs/100% swing.mov"), {"/tmp/Zembrix Logs/100% swing.mov"}},
      {QUrl("https://example.com/help?page=a b"), {"https://example.com/help?page=a%20b"}},
      {QUrl::fromEncoded("mailto:ann%40lee.org%3Fcc=x"), {"mailto:ann%40lee.org%3Fcc=x"}},
      {QUrl("--version"), {}},
      {QUrl("-x;id"), {}},
      {QUrl(), {}},
      {QUrl("http://exa mple.com"), {}}, // not valid
  };
  for (const auto &c : cases) {
    EXPECT_EQ(DesktopServices::openArguments(c.url), c.expected) << c.url.toString().toStdString();
  }
}

// Each case installs a different xdg-open and expects one report through the callback. The last
// one names an interpreter that does not exist, so the file is found and executable but the system
// cannot start it.
TEST(DesktopServicesTest, OpenReportsLaterWhetherTheHandlerTookTheAddress) {
  const struct {
    const char *name;
    const char *script; // the fake xdg-open
    bool opened;
  } cases[] = {
      {"succeeds", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$ZEMBRIX_TEST_RECORD\"\nexit 0\n", true},
      {"fails", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$ZEMBRIX_TEST_RECORD\"\nexit 3\n", false},
      // Still running when it settles: a browser started in the foreground.
      {"keeps running",
       "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$ZEMBRIX_TEST_RECORD\"\nexec sleep 5 >/dev/null 2>&1\n", true},
      {"cannot start", "#!/nonexistent/interpreter\n", false},
  };
  const QString address = "https://example.com/swing; rm -rf ~";
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir bin;
    const QString record = bin.filePath("arguments.txt");
    const QString script = bin.filePath("xdg-open");
    {
      QFile file(script);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(c.script);
    }
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + oldPath);
    qputenv("ZEMBRIX_TEST_RECORD", QFile::encodeName(record));
    std::optional<bool> answer;
    Error error;
    DesktopServices::shared()->openURL(
        QUrl(address),
        [&](bool opened, const Error &reported) {
          answer = opened;
          error = reported;
        },
        300);
    qputenv("PATH", oldPath);
    // No event loop has run since the call, so an answer at this point could only have come from
    // within openURL. Callers may rely on finishing their own setup before the callback runs.
    EXPECT_FALSE(answer.has_value()) << "reported from inside the call";
    ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return answer.has_value(); }, 20000));
    EXPECT_EQ(*answer, c.opened);
    // The error is set exactly when the address was not opened, so a caller can test either value.
    EXPECT_EQ(bool(error), !c.opened);
    // Only the scripts run by /bin/sh write a record. In the case that cannot start, nothing runs
    // and waiting for the file would time out.
    if (QString(c.script).startsWith("#!/bin/sh")) {
      ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return QFile(record).size() > 0; }, 5000));
      QFile recorded(record);
      ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
      EXPECT_EQ(QString::fromUtf8(recorded.readAll()).split('\n', Qt::SkipEmptyParts),
                QStringList{QUrl(address).toString(QUrl::FullyEncoded)});
    }
  }
}

// With sh -c, the first argument after the command text becomes $0. The first case therefore exits
// with 0 only if "a b; c" arrived as one argument. Exit code 3 and a program that does not exist
// both report false.
TEST(DesktopServicesTest, StartingAProgramReportsLaterWhetherItTookItsArguments) {
  const struct {
    const char *name;
    QString program;
    QStringList arguments;
    bool started;
  } cases[] = {
      {"ends well", "/bin/sh", {"-c", "test \"$0\" = 'a b; c'", "a b; c"}, true},
      {"reports an error", "/bin/sh", {"-c", "exit 3"}, false},
      {"cannot start", "/nonexistent/program", {}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<bool> answer;
    // The settle time of 5000 is long compared with these commands, so the first two cases are
    // decided by their exit codes and not by still being running.
    DesktopServices::shared()->startProgram(
        c.program, c.arguments, [&](bool started, const Error &) { answer = started; }, 5000);
    EXPECT_FALSE(answer.has_value()) << "reported from inside the call";
    ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return answer.has_value(); }, 20000));
    EXPECT_EQ(*answer, c.started);
  }
}

TEST(DesktopServicesTest, OpenRefusesAnAddressThatWouldReadAsAnOption) {
  // A handler that takes anything: only a refusal before it runs can answer false.
  QTemporaryDir bin;
  const QString script = bin.filePath("xdg-open");
  {
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nexit 0\n");
  }
  QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QByteArray oldPath = qgetenv("PATH");
  qputenv("PATH", QFile::encodeName(bin.path()) + ':' + oldPath);
  std::optional<bool> answer;
  // QUrl takes "--help" as a relative path without a scheme, so the dashes are still at the front
  // when the address would become an argument. The refusal also arrives through the callback, as
  // the wait below expects.
  DesktopServices::shared()->openURL(QUrl("--help"), [&](bool opened, const Error &) { answer = opened; });
  qputenv("PATH", oldPath);
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return answer.has_value(); }, 5000));
  EXPECT_FALSE(*answer);
}

TEST(DesktopServicesTest, ComposeRefusesAMissingAttachment) {
  EmailMessage message;
  message.attachments = {"/nonexistent/Zembrix Sequence.jpg"};
  Error error;
  // This overload gives its verdict in the return value and fills in the error before it returns,
  // so no event loop has to run.
  EXPECT_FALSE(DesktopServices::shared()->composeEmail(message, &error));
  EXPECT_TRUE(error);
}

// The file must leave its folder and turn up at the path handed back in trashed. That path is
// asked for instead of being built from the old name, because a trash may rename a file whose name
// is already taken.
TEST(DesktopServicesTest, MoveToTrashPutsTheFileIntoTheUsersTrash) {
  QTemporaryDir folder;
  const QString path = folder.filePath("old swing.mov");
  QFile(path).open(QIODevice::WriteOnly);
  QString trashed;
  Error error;
  ASSERT_TRUE(DesktopServices::shared()->moveToTrash(path, &trashed, &error))
      << error.localizedDescription().toStdString();
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_TRUE(QFile::exists(trashed));
  // This needs XDG_DATA_HOME to be set for the test run. Without it the variable reads as empty
  // and the expected prefix would shrink to "/Trash/".
  EXPECT_TRUE(trashed.startsWith(qEnvironmentVariable("XDG_DATA_HOME") + "/Trash/"));
}

// A tiny valid WAV file: 0.05 s of silence, 8 kHz mono 16-bit.
void writeSilentWav(const QString &path) {
  // 400 samples at 8000 per second last 0.05 s, and at two bytes each they take 800 bytes.
  const quint32 samples = 400;
  const quint32 dataBytes = samples * 2;
  QByteArray wav;
  // Both helpers copy the number in the byte order of the machine. WAV wants the low byte first,
  // which is what little-endian machines store.
  auto u32 = [&](quint32 v) { wav.append(reinterpret_cast<const char *>(&v), 4); };
  auto u16 = [&](quint16 v) { wav.append(reinterpret_cast<const char *>(&v), 2); };
  wav.append("RIFF");
  // The RIFF size counts what follows this field: 36 bytes of remaining header plus the samples,
  // here 836. The whole file is 8 bytes longer, 844.
  u32(36 + dataBytes);
  // Chunk names are four characters long, so the space after "fmt" is part of the name.
  wav.append("WAVEfmt ");
  // The format chunk is 16 bytes long: PCM, one channel, 8000 samples per second, 16000 bytes per
  // second (8000 times 2), 2 bytes per sample frame and 16 bits per sample.
  u32(16);
  u16(1);
  u16(1);
  u32(8000);
  u32(16000);
  u16(2);
  u16(16);
  wav.append("data");
  u32(dataBytes);
  wav.append(QByteArray(int(dataBytes), '\0'));
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write(wav);
}

// A valid file, an empty one and a missing one must behave alike for the caller: play() accepts
// the sound, and a single report follows later from the event loop.
TEST(DesktopServicesTest, SoundAlwaysReportsItsEndOnceAndNeverFromPlay) {
  QTemporaryDir folder;
  const QString wav = folder.filePath("beep.wav");
  writeSilentWav(wav);
  const QString damaged = folder.filePath("Countdown_Go.mp3");
  QFile(damaged).open(QIODevice::WriteOnly);
  for (const QString &path : {wav, damaged, folder.filePath("missing.aiff")}) {
    SCOPED_TRACE(path.toStdString());
    Sound sound(path);
    int calls = 0;
    bool insidePlay = false;
    bool calledInsidePlay = false;
    // insidePlay is true only while play() is on the stack, so the callback can record whether it
    // was entered from there.
    sound.setDidFinish([&](Sound *finished, bool) {
      EXPECT_EQ(finished, &sound);
      calledInsidePlay = calledInsidePlay || insidePlay;
      ++calls;
    });
    insidePlay = true;
    // play() returns true even for the missing file. Failure to read a file is told through the
    // callback, while false means that the sound is already playing.
    ASSERT_TRUE(sound.play());
    EXPECT_FALSE(sound.play()); // already playing
    insidePlay = false;
    EXPECT_TRUE(Dispatch::runEventLoopUntil([&] { return calls > 0; }, 10000));
    // The wait above ends at the first report. Running the loop a little longer would let a second
    // one show up in the count.
    Dispatch::runEventLoopFor(100);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(calledInsidePlay);
    EXPECT_FALSE(sound.isPlaying());
  }
}

// The interface's sounds are read by the program itself (FFmpeg), not by the media framework's
// decoder, which needs GStreamer plug-ins (AIFF: the "bad" set) and printed criticals without them:
// the length is known from the first play on, with or without a sound device.
TEST(DesktopServicesTest, TheBundlesSoundsAreReadAtTheirFirstPlay) {
  struct Case {
    const char *name;
    const char *type;
    // Zero means that no exact length is expected, and the sound is then only checked to be longer
    // than 0.1 s.
    double seconds;
  };
  const Case cases[] = {{"beep", "aiff", 0.22}, {"Countdown_Beep", "mp3", 0.0}, {"Countdown_Go", "mp3", 0.0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Sound> sound = Sound::soundNamed(QString::fromLatin1(c.name));
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->filePath().section('.', -1), QLatin1String(c.type));
    QSignalSpy spy(sound.get(), &Sound::didFinishPlaying);
    ASSERT_TRUE(sound->play());
    // No event loop has run since play(), so the length has to be known by the time play()
    // returns.
    EXPECT_GT(sound->duration(), 0.1);
    if (c.seconds > 0) {
      EXPECT_NEAR(sound->duration(), c.seconds, 0.01);
    }
    // stop() reports the end before it returns, so the spy already holds its one entry on the next
    // line.
    sound->stop();
    ASSERT_EQ(spy.count(), 1);
  }
  // A file that is no sound plays nothing and says so once, from the event loop.
  QTemporaryDir folder;
  QFile text(folder.filePath("beep.aiff"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("no sound here");
  text.close();
  Sound broken(text.fileName());
  QSignalSpy spy(&broken, &Sound::didFinishPlaying);
  ASSERT_TRUE(broken.play());
  // The bad content must not be reported from within play(). The signal comes only once the wait
  // below runs the event loop.
  EXPECT_EQ(spy.count(), 0);
  ASSERT_TRUE(spy.wait(5000));
  EXPECT_FALSE(spy.first().first().toBool());
  EXPECT_EQ(broken.duration(), 0.0);
}

// A sound that played to its end has been heard whole: its end is not reported (and the sink not
// stopped) when the sink has handed the last sample to the sound server, which holds a short sound
// whole, but when it has played it. A private PulseAudio with a null sink plays it, and what the
// sink's monitor hears is measured; needs `pulseaudio` and `parec`.
TEST(DesktopServicesTest, ASoundIsHeardToItsEnd) {
  const QString pulseaudio = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
  const QString parec = QStandardPaths::findExecutable(QStringLiteral("parec"));
  if (pulseaudio.isEmpty() || parec.isEmpty()) {
    GTEST_SKIP() << "needs pulseaudio and parec";
  }
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString socket = folder.filePath(QStringLiteral("native"));
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // HOME and the runtime folder point into the temporary folder, which keeps this server's files
  // and socket apart from a PulseAudio the user may be running.
  environment.insert(QStringLiteral("HOME"), folder.path());
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.path());
  environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + socket);
  QProcess server;
  QProcess capture;
  for (QProcess *process : {&server, &capture}) {
    process->setProcessEnvironment(environment);
  }
  server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // With -n the server loads no default configuration, only the modules named here. It stays in
  // the foreground so that it remains a child which QProcess can stop.
  server.start(pulseaudio, {"-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "--disable-shm",
                            "-L", "module-native-protocol-unix socket=" + socket, "-L",
                            "module-null-sink sink_name=speakers", "-L", "module-always-sink"});
  ASSERT_TRUE(server.waitForStarted(10000));
  // The guard runs on each way out, including a failed ASSERT or a skip. It is declared after the
  // two processes and so acts before their destructors, ending the capture before the server it
  // reads from and killing whichever ignores the request.
  const auto stop = qScopeGuard([&] {
    for (QProcess *process : {&capture, &server}) {
      process->terminate();
      if (!process->waitForFinished(10000)) {
        process->kill();
        process->waitForFinished(10000);
      }
    }
  });
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return QFileInfo::exists(socket); }, 30000));
  // The environment built above reaches only the child processes. This process needs the variable
  // too, set before the sound devices are first looked up below.
  qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(socket));
  const auto forgetServer = qScopeGuard([] { qunsetenv("PULSE_SERVER"); });
  if (QMediaDevices::defaultAudioOutput().isNull()) {
    GTEST_SKIP() << "this process looked for sound devices before the server was there";
  }

  constexpr int kRate = 22050;
  // The cast drops the fraction before the count is doubled, so the result is a whole number of
  // 16-bit samples: 0.2 s gives 4410 samples or 8820 bytes.
  const auto bytesFor = [](double seconds) { return qsizetype(seconds * kRate) * 2; };
  QByteArray heard;
  QObject::connect(&capture, &QProcess::readyReadStandardOutput,
                   [&] { heard += capture.readAllStandardOutput(); });
  capture.start(parec, {"-d", "speakers.monitor", "--raw", "--format=s16le", "--rate=22050", "--channels=1",
                        "--latency-msec=20"});
  ASSERT_TRUE(capture.waitForStarted(10000));
  // The beep may start only once recorded data is flowing, otherwise its beginning could be missed
  // and it would measure too short.
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return heard.size() >= bytesFor(0.2); }, 30000));
  const qsizetype before = heard.size();

  std::unique_ptr<Sound> beep = Sound::soundNamed(QStringLiteral("beep"));
  ASSERT_TRUE(beep);
  std::optional<bool> finished;
  beep->setDidFinish([&](Sound *, bool played) { finished = played; });
  ASSERT_TRUE(beep->play());
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return finished.has_value(); }, 30000));
  EXPECT_TRUE(*finished);
  // What the monitor heard up to the end and a while after (silence, once the sink is gone).
  const qsizetype atEnd = heard.size();
  // Half a second more is collected, 22050 bytes, so that sound still arriving after the report is
  // measured as well.
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return heard.size() >= atEnd + bytesFor(0.5); }, 30000));
  qsizetype first = -1;
  qsizetype last = -1;
  for (qsizetype i = before; i + 1 < heard.size(); i += 2) {
    qint16 value = 0;
    std::memcpy(&value, heard.constData() + i, sizeof value);
    // Samples up to 500 in size count as silence. The first and the last louder one mark where the
    // beep begins and ends.
    if (std::abs(int(value)) > 500) {
      first = first < 0 ? i : first;
      last = i;
    }
  }
  ASSERT_GE(first, 0) << "nothing was heard";
  // The offsets are in bytes, so half their distance is the number of samples. A distance of 9702
  // bytes is 4851 samples, or 0.22 s.
  const double seconds = double(last - first) / 2 / kRate;
  EXPECT_NEAR(seconds, beep->duration(), 0.03) << "heard " << seconds << " s of " << beep->duration() << " s";
}

TEST(DesktopServicesTest, StoppingASoundReportsItAsNotFinished) {
  QTemporaryDir folder;
  const QString wav = folder.filePath("beep.wav");
  writeSilentWav(wav);
  Sound sound(wav);
  QSignalSpy spy(&sound, &Sound::didFinishPlaying);
  sound.play();
  sound.stop();
  // No event loop runs between play() and this line, so the signal must have been emitted within
  // stop(). Its argument is false because the sound was cut off.
  ASSERT_EQ(spy.count(), 1);
  EXPECT_FALSE(spy.first().first().toBool());
}

TEST(DesktopServicesTest, AppearanceFollowsThePalette) {
  Appearance *appearance = Appearance::shared();
  const QPalette original = QApplication::palette();
  QSignalSpy spy(appearance, &Appearance::changed);
  QPalette dark = original;
  dark.setColor(QPalette::Window, QColor(30, 30, 30));
  QPalette light = original;
  light.setColor(QPalette::Window, QColor(236, 236, 236));
  // Setting the opposite of the present look guarantees a change, whatever theme the test starts
  // under.
  QApplication::setPalette(appearance->isDark() ? light : dark);
  const bool nowDark = appearance->isDark();
  // The signal is expected by the time setPalette returns, and once for each switch even though a
  // palette holds many colors.
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.first().first().toBool(), nowDark);
  QApplication::setPalette(nowDark ? light : dark);
  EXPECT_EQ(appearance->isDark(), !nowDark);
  EXPECT_EQ(spy.count(), 2);
  // The palette is shared by the whole application, so later tests would otherwise inherit this
  // one.
  QApplication::setPalette(original);
}

} // namespace
