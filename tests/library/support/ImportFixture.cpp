/*
 * Puts media files on disk and fills a store with the rows an import works on. SetUp points the
 * user defaults at a temporary root, opens a store stack and registers it as the application's,
 * and only then makes the three top groups and the pipeline; TearDown undoes these steps in
 * reverse. The add helpers hang new rows under those groups and create a folder at the same
 * relative bundle path. A test stages files for a target, runs the pipeline, and reads the outcome
 * back from the store.
 */
#include "ImportFixture.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/store/EntityDescription.h"
#include "shell/model/BRVAppWorkspace.h"
#include "shell/model/BRVCDImportData.h"
#include "shell/model/BRVCDModel.h"
#include "shell/model/BRVCDOtherFolder.h"
#include "shell/model/BRVCDStudent.h"
#include "shell/model/BRVCDVideo.h"
#include "shell/model/BRVCDVideoGroup.h"
#include "shell/model/BRVCoreDataManager.h"
#include "shell/support/FileManagerNLTExtensions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>

namespace import_test {

QString makeMovie(const QString &path, double seconds, const QStringList &extraArguments) {
  QDir().mkpath(QFileInfo(path).path());
  QStringList arguments{"-nostdin", "-loglevel",
                        "error",    "-y",
                        "-f",       "lavfi",
                        "-i",       QStringLiteral("testsrc2=size=160x96:rate=30:duration=%1").arg(seconds)};
  // Extra arguments replace the default encoder set rather than add to it, so a caller that passes
  // any also chooses the codec and pixel format.
  arguments += extraArguments.isEmpty() ? QStringList{"-c:v", "libx264", "-bf", "2", "-pix_fmt", "yuv420p"}
                                        : extraArguments;
  arguments << path;
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg", arguments);
  // EXPECT is used because gtest's ASSERT macros return without a value and do not compile in a
  // function that returns one. The path therefore comes back even after a failure.
  EXPECT_TRUE(ffmpeg.waitForFinished(60000));
  EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
  return path;
}

QString makeImage(const QString &path, const QSize &size, const QColor &color) {
  QDir().mkpath(QFileInfo(path).path());
  QImage image(size, QImage::Format_RGB32);
  image.fill(color);
  EXPECT_TRUE(image.save(path)) << path.toStdString();
  return path;
}

void writeFile(const QString &path, const QByteArray &bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

QByteArray readFile(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A line counts once however often it holds the needle. Lines already in the files count too, so
// compare two calls to see what one step logged.
int countLogLines(const QString &needle) {
  const QDir logs(QDir(NLTExtensions::nlt_appSupportDirectory()).filePath("Logs"));
  int n = 0;
  for (const QString &name : logs.entryList({"Zembrix Log *.log"}, QDir::Files)) {
    for (const QString &line : QString::fromUtf8(readFile(logs.filePath(name))).split('\n')) {
      n += line.contains(needle) ? 1 : 0;
    }
  }
  return n;
}

void ImportFixture::SetUp() {
  ASSERT_TRUE(root.isValid());
  UserDefaults::standardUserDefaults()->setString(root.path(), BundlePathUserDefault);
  BRVCoreDataStack::Hooks hooks;
  // A store that does not open fails the test instead of ending the whole test process.
  hooks.exitProcess = [](int status) { FAIL() << "store could not be opened: " << status; };
  stack = std::make_unique<BRVCoreDataStack>(hooks);
  BRVCoreDataStack::setApplicationStack(stack.get());
  context = stack->managedObjectContext();
  ASSERT_NE(context, nullptr);
  bundle = BRVAppWorkspace::sharedInstance()->fullPathForDataBundle();
  ASSERT_FALSE(bundle.isEmpty());
  const char *titles[] = {"STUDENTS", "MODELS", "OTHER"};
  // Runs parallel to titles: entry i is the field that receives the group made from title i, with
  // i as its sort string.
  BRVCDVideoGroup **groups[] = {&students, &models, &other};
  for (int i = 0; i < 3; ++i) {
    auto *group = insert<BRVCDVideoGroup>("VideoGroup");
    group->setTitle(titles[i]);
    group->setSortString(QString::number(i));
    group->setBundlePath(titles[i]);
    QDir().mkpath(bundle + "/" + titles[i]);
    *groups[i] = group;
  }
  // Host and pipeline point at each other: the pipeline reports to the host, and the host passes
  // the end of a sheet back to the pipeline.
  pipeline = std::make_unique<LibraryImportPipeline>(&host);
  host.pipeline = pipeline.get();
}

void ImportFixture::TearDown() {
  // The pipeline goes while the store still exists, and the registration is cleared before the
  // stack it points to is destroyed.
  pipeline.reset();
  BRVCoreDataStack::setApplicationStack(nullptr);
  stack.reset();
  UserDefaults::standardUserDefaults()->removeObjectForKey(BundlePathUserDefault);
}

BRVCDStudent *ImportFixture::addStudent(const QString &name) {
  auto *student = insert<BRVCDStudent>("Student");
  // value() gives an empty string for a missing part, so "Ann" has no surname. Of "Ann Marie
  // Jones" the surname is "Marie", while the title keeps all three words.
  const QStringList parts = name.split(' ');
  student->setAbForename(parts.value(0));
  student->setAbSurname(parts.value(1));
  student->setTitle(name);
  student->setSortString(name);
  student->setBundlePath("STUDENTS/" + name);
  student->setGroup(students);
  QDir().mkpath(bundle + "/" + student->bundlePath());
  return student;
}

BRVCDModel *ImportFixture::addModel(const QString &name) {
  auto *model = insert<BRVCDModel>("Model");
  model->setTitle(name);
  model->setSortString(name);
  model->setBundlePath("MODELS/" + name);
  model->setGroup(models);
  QDir().mkpath(bundle + "/" + model->bundlePath());
  return model;
}

BRVCDOtherFolder *ImportFixture::addOtherFolder(const QString &name) {
  auto *folder = insert<BRVCDOtherFolder>("OtherFolder");
  folder->setTitle(name);
  folder->setSortString(name);
  folder->setBundlePath("OTHER/" + name);
  folder->setGroup(other);
  QDir().mkpath(bundle + "/" + folder->bundlePath());
  return folder;
}

BRVCDImportData *ImportFixture::stage(const QString &path, BRVCDSourceListItem *target,
                                      const QString &title) {
  auto *row = insert<BRVCDImportData>("ImportData");
  row->setFileName(path);
  // Only a null title falls back to the file name; an empty but non-null one is kept.
  // "clip.one.mov" gives "clip.one".
  row->setTitle(title.isNull() ? QFileInfo(path).completeBaseName() : title);
  row->setParentObject(target);
  return row;
}

QList<BRVCDVideo *> ImportFixture::videos() const {
  // A failed fetch looks the same as a store without videos.
  return BRVCoreDataManager::sharedInstance()
      ->retrieveManagedObjectsAs<BRVCDVideo>("Video", nullptr, nullptr)
      .value_or(QList<BRVCDVideo *>());
}

BRVCDVideo *ImportFixture::videoWithFileName(const QString &fileName) const {
  for (BRVCDVideo *video : videos()) {
    if (video->fileName() == fileName) {
      return video;
    }
  }
  return nullptr;
}

QList<BRVCDImportData *> ImportFixture::importRows() const {
  return BRVCoreDataManager::sharedInstance()
      ->retrieveManagedObjectsAs<BRVCDImportData>("ImportData", nullptr, nullptr)
      .value_or(QList<BRVCDImportData *>());
}

} // namespace import_test
