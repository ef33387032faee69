// Drag and drop in the library on a real data bundle: what a drag carries (a pane loads the single
// video it names), which drops are offered, and what moves, copies and file drops do to the records
// and the files.
#include "support/LibraryFixture.h"

#include "library/ImportWindowController.h"
#include "library/LibraryNotifications.h"
#include "library/QVSourceListModel.h"
#include "platform/foundation/FileSystem.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/ScriptedPresenter.h"
#include "shell/model/BRVCDImportData.h"
#include "shell/model/BRVCDVideoMarker.h"
#include "shell/model/BRVCoreDataManager.h"

#include <QApplication>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>

namespace {

using library_test::LibraryFixture;

// The fixture holds a student, a lesson, a model folder and an other folder, with the video swing
// in the lesson. A test packs rows with drag(), wraps them with fromList() and hands them to
// validate() or accept(), which call the data source directly; moveOnto() and copyOnto() join
// these steps.
class LibraryDragDrop : public LibraryFixture {
protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    makeController();
    ann = addStudent("Ann", "Lee");
    ann->setBundlePath("STUDENTS/Ann Lee");
    lesson = addLesson(ann, "2026-03-01");
    lesson->setBundlePath("STUDENTS/Ann Lee/2026-03-01");
    pro = addFolder<BRVCDModel>("Model", "MODELS", "Pro");
    pro->setBundlePath("MODELS/Pro");
    misc = addFolder<BRVCDOtherFolder>("OtherFolder", "OTHER", "Misc");
    misc->setBundlePath("OTHER/Misc");
    for (auto *item : QList<BRVCDSourceListItem *>{ann, lesson, pro, misc}) {
      QDir().mkpath(full(item->bundlePath()));
    }
    swing = videoWithFiles(lesson, "Swing");
    save();
    showAll();
  }

  void TearDown() override {
    // SetUp may have failed before there was a controller. Tests that drop files leave an import
    // window open, and it is dropped here while the controller and the base fixture are still in
    // place.
    if (controller) {
      controller->importPipeline()->dropImportWindowController();
    }
    LibraryFixture::TearDown();
  }

  QString full(const QString &relative) const { return QDir(bundlePath).filePath(relative); }

  void write(const QString &relative, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(full(relative)).path());
    QFile f(full(relative));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  QByteArray read(const QString &relative) const {
    QFile f(full(relative));
    // A missing file reads as empty, so comparing with a non-empty text checks existence and
    // content at once.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  // A video with its movie and PNG poster next to it in its container's folder.
  BRVCDVideo *videoWithFiles(BRVCDSourceListItem *container, const QString &title) {
    BRVCDVideo *v = addVideo(container, title);
    v->setBundlePath(container->bundlePath() + "/" + title + ".mov");
    v->setFileName(title + ".mov");
    v->setPosterImageFileName(container->bundlePath() + "/" + title + ".png");
    v->setCreationDateString("2025-06-01 10:00:00");
    // The content names role and title, such as "movie Swing" and "poster Swing", so a test can
    // tell whose file ended up at a path.
    write(v->bundlePath(), "movie " + title.toUtf8());
    write(v->posterImageFileName(), "poster " + title.toUtf8());
    return v;
  }

  void showAll() {
    // A video has a row only while the folders above it are expanded, and selections are read by
    // row. Tests that add videos therefore save and call this again before dragging.
    controller->refreshLibrary();
    for (auto *item : QList<BRVCDSourceListItem *>{ann, lesson, pro, misc}) {
      controller->expandLibraryForAndAboveItem(item);
    }
  }

  int row(BRVCDSourceListItem *item) { return list()->rowForItem(item); }

  ScriptedPresenter presenter;
  // Declared after presenter because it takes its address. Members are destroyed in reverse order,
  // so the scope ends while the presenter still exists.
  PresenterScope scope{&presenter};

  // What the list writes for a drag of `items`; null when no drag starts.
  std::unique_ptr<QMimeData> drag(const QList<BRVCDSourceListItem *> &items) {
    auto data = std::make_unique<QMimeData>();
    QList<QObject *> objects(items.begin(), items.end());
    // The caller owns the returned data and must keep it alive while a dragging info made from it
    // is in use, since the info is built from a plain pointer.
    if (!controller->sourceListWriteItemsToPasteboard(list(), objects, data.get())) {
      return nullptr;
    }
    return data;
  }

  QVSourceListDraggingInfo fromList(const QMimeData *data, Qt::DropActions mask) {
    // Naming the list as the source marks the rows as this library's own. The mask holds what the
    // source allows: copy and move together lead to a move, copy alone to a copy.
    return {data, list(), mask};
  }

  Qt::DropAction validate(const QVSourceListDraggingInfo &info, BRVCDSourceListItem *target) {
    return controller->sourceListValidateDrop(list(), info, target, -1);
  }
  bool accept(const QVSourceListDraggingInfo &info, BRVCDSourceListItem *target) {
    return controller->sourceListAcceptDrop(list(), info, target, -1);
  }
  bool moveOnto(const QList<BRVCDSourceListItem *> &items, BRVCDSourceListItem *target) {
    auto data = drag(items);
    return data && accept(fromList(data.get(), Qt::CopyAction | Qt::MoveAction), target);
  }
  // Starts the copies and waits until their records are made.
  bool copyOnto(const QList<BRVCDSourceListItem *> &items, BRVCDSourceListItem *target) {
    auto data = drag(items);
    const bool started = data && accept(fromList(data.get(), Qt::CopyAction), target);
    // accept() returns while the copies are still running. qWaitFor keeps the event loop going
    // until they end, for at most 60 seconds. The returned value says whether the drop was
    // accepted, so it is true even when a copy fails later.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !controller->isCopyingVideos(); }, 60000));
    return started;
  }

  QList<BRVCDSourceListItem *> selectedItems() {
    QList<BRVCDSourceListItem *> items;
    for (int r : list()->selectedRowIndexes()) {
      items << qobject_cast<BRVCDSourceListItem *>(list()->itemAtRow(r));
    }
    return items;
  }

  QList<BRVCDVideo *> videosTitled(const QString &title) {
    Error error;
    QList<BRVCDVideo *> found;
    const auto videos =
        BRVCoreDataManager::sharedInstance()->retrieveManagedObjectsAs<BRVCDVideo>("Video", nullptr, &error);
    for (BRVCDVideo *v : videos.value_or(QList<BRVCDVideo *>())) {
      if (v->title() == title) {
        found << v;
      }
    }
    return found;
  }
  BRVCDVideo *copyOf(BRVCDVideo *source) {
    // A copy keeps its source's title, so it is found as another video with the same title. With
    // two copies the first one found is returned, so this suits tests that have made one so far.
    for (BRVCDVideo *v : videosTitled(source->title())) {
      if (v != source) {
        return v;
      }
    }
    return nullptr;
  }

  BRVCDStudent *ann = nullptr;
  BRVCDLesson *lesson = nullptr;
  BRVCDModel *pro = nullptr;
  BRVCDOtherFolder *misc = nullptr;
  BRVCDVideo *swing = nullptr;
};

TEST_F(LibraryDragDrop, OnlyVideosStartADragAndASingleOneCarriesItsURIPathAndRow) {
  for (BRVCDSourceListItem *item :
       QList<BRVCDSourceListItem *>{group("STUDENTS"), group("OTHER"), ann, lesson, pro, misc}) {
    EXPECT_EQ(drag({item}), nullptr) << qPrintable(item->title());
  }
  EXPECT_EQ(drag({lesson, pro}), nullptr);

  auto one = drag({swing});
  ASSERT_NE(one, nullptr);
  const Pasteboard pasteboard(one.get());
  // One video offers three types: its URI, its absolute file path as plain text, and the library's
  // own row type. The drag with two videos below offers the row type alone, so it names no single
  // video for a pane.
  EXPECT_EQ(pasteboard.types(), QStringList({LibraryVideoManagedObjectDragType, PasteboardTypeString,
                                             LibraryItemPasteboardType}));
  EXPECT_EQ(pasteboard.stringForType(PasteboardTypeString), full("STUDENTS/Ann Lee/2026-03-01/Swing.mov"));
  // The URI names the video for whoever resolves it (a pane of the workspace).
  const QUrl uri(pasteboard.stringForType(LibraryVideoManagedObjectDragType));
  EXPECT_EQ(context()->objectForURIRepresentation(uri), swing);

  BRVCDVideo *putt = videoWithFiles(pro, "Putt");
  save();
  showAll();
  // The lesson lies among the dragged rows but is left out of the move: it stays with its student,
  // and swing moves because it was dragged itself.
  auto several = drag({swing, lesson, putt});
  ASSERT_NE(several, nullptr);
  EXPECT_EQ(Pasteboard(several.get()).types(), QStringList{LibraryItemPasteboardType});
  // Only the library takes it; it moves just the two videos.
  ASSERT_TRUE(accept(fromList(several.get(), Qt::CopyAction | Qt::MoveAction), misc));
  EXPECT_EQ(swing->otherFolder(), misc);
  EXPECT_EQ(putt->otherFolder(), misc);
  EXPECT_EQ(lesson->student(), ann);
  const QList<BRVCDSourceListItem *> selected = selectedItems();
  EXPECT_EQ(QSet<BRVCDSourceListItem *>(selected.begin(), selected.end()),
            (QSet<BRVCDSourceListItem *>{swing, putt}));
}

TEST_F(LibraryDragDrop, DropsAreOfferedOnContainersOnlyAsCopyMoveOrImport) {
  auto rows = drag({swing});
  const QString png = root.filePath("outside/Grip.png");
  QDir().mkpath(root.filePath("outside"));
  ASSERT_TRUE(QImage(8, 8, QImage::Format_RGB32).save(png));
  const QString text = root.filePath("outside/notes.txt");
  QFile(text).open(QIODevice::WriteOnly);
  QMimeData media, notes;
  media.setUrls({QUrl::fromLocalFile(png)});
  notes.setUrls({QUrl::fromLocalFile(text)});
  const QVSourceListDraggingInfo move = fromList(rows.get(), Qt::CopyAction | Qt::MoveAction);
  const QVSourceListDraggingInfo copy = fromList(rows.get(), Qt::CopyAction);
  // A null source means that the drag comes from outside the list. The same media file is offered
  // with and without copy allowed, because files from outside can be taken in as a copy and not as
  // a move.
  const QVSourceListDraggingInfo files{&media, nullptr, Qt::CopyAction | Qt::MoveAction};
  const QVSourceListDraggingInfo moveOnlyFiles{&media, nullptr, Qt::MoveAction};
  const QVSourceListDraggingInfo otherFiles{&notes, nullptr, Qt::CopyAction};
  // Rows that come from somewhere else (another window's list) mean nothing here.
  const QVSourceListDraggingInfo foreignRows{rows.get(), nullptr, Qt::CopyAction | Qt::MoveAction};

  struct Case {
    const char *name;
    BRVCDSourceListItem *target;
    const QVSourceListDraggingInfo *info;
    Qt::DropAction expected;
  };
  // With copy and move both allowed, rows on a lesson give a move, while files on a model folder
  // give a copy. The same rows on STUDENTS, a student, a video or the empty root give
  // IgnoreAction, so the target can rule out a drop that the mask permits.
  const Case cases[] = {
      {"STUDENTS", group("STUDENTS"), &move, Qt::IgnoreAction},
      {"student", ann, &move, Qt::IgnoreAction},
      {"video", swing, &move, Qt::IgnoreAction},
      {"root", nullptr, &move, Qt::IgnoreAction},
      {"STUDENTS files", group("STUDENTS"), &files, Qt::IgnoreAction},
      {"lesson move", lesson, &move, Qt::MoveAction},
      {"MODELS move", group("MODELS"), &move, Qt::MoveAction},
      {"OTHER copy", group("OTHER"), &copy, Qt::CopyAction},
      {"model copy", pro, &copy, Qt::CopyAction},
      {"other folder move", misc, &move, Qt::MoveAction},
      {"files", pro, &files, Qt::CopyAction},
      {"move-only files", pro, &moveOnlyFiles, Qt::IgnoreAction},
      {"non-media files", pro, &otherFiles, Qt::IgnoreAction},
      {"foreign rows", pro, &foreignRows, Qt::IgnoreAction},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(validate(*c.info, c.target), c.expected) << c.name;
  }
  // accept() turns these down on its own, without validate() having been asked for the same drop
  // just before, and the refused move leaves swing in its lesson.
  EXPECT_FALSE(accept(moveOnlyFiles, pro));
  EXPECT_FALSE(accept(otherFiles, pro));
  EXPECT_FALSE(accept(move, ann));
  EXPECT_EQ(swing->lesson(), lesson);
}

TEST_F(LibraryDragDrop, AMoveOntoItsOwnContainerMovesNothingAndSelectsTheVideo) {
  // Swing.mov already exists in the target folder, but it is the video's own file. It must count
  // neither as a name clash nor as a change to save; the drop succeeds and just selects the video.
  ASSERT_TRUE(moveOnto({swing}, lesson));
  EXPECT_EQ(swing->bundlePath(), "STUDENTS/Ann Lee/2026-03-01/Swing.mov");
  EXPECT_EQ(read(swing->bundlePath()), "movie Swing");
  EXPECT_EQ(swing->lesson(), lesson);
  EXPECT_FALSE(context()->hasChanges());
  EXPECT_EQ(selectedItems(), QList<BRVCDSourceListItem *>{swing});
}

TEST_F(LibraryDragDrop, AMoveFromALessonToOtherTakesTheFilesAndKeepsTheEmptyLesson) {
  // A group is a target too: the files go straight into OTHER and not into a subfolder, and the
  // video then hangs on the group through videoGroup() with no lesson.
  ASSERT_TRUE(moveOnto({swing}, group("OTHER")));
  EXPECT_EQ(swing->bundlePath(), "OTHER/Swing.mov");
  EXPECT_EQ(swing->posterImageFileName(), "OTHER/Swing.png");
  EXPECT_EQ(read("OTHER/Swing.mov"), "movie Swing");
  EXPECT_EQ(read("OTHER/Swing.png"), "poster Swing");
  EXPECT_FALSE(QFile::exists(full("STUDENTS/Ann Lee/2026-03-01/Swing.mov")));
  EXPECT_FALSE(QFile::exists(full("STUDENTS/Ann Lee/2026-03-01/Swing.png")));
  EXPECT_EQ(swing->lesson(), nullptr);
  EXPECT_EQ(swing->videoGroup(), group("OTHER"));
  EXPECT_FALSE(lesson->isDeleted());
  EXPECT_TRUE(QFileInfo(full(lesson->bundlePath())).isDir());
  EXPECT_FALSE(context()->hasChanges()); // saved
  EXPECT_EQ(selectedItems(), QList<BRVCDSourceListItem *>{swing});
  EXPECT_GE(row(swing), 0);
}

TEST_F(LibraryDragDrop, AMoveNeverReplacesAFileOfTheSameName) {
  // A file the library lost track of, and another video's poster, in the target folder.
  write("MODELS/Pro/Swing.mov", "somebody else's movie");
  BRVCDVideo *other = videoWithFiles(lesson, "Drive");
  write("MODELS/Pro/Drive.png", "somebody else's poster");
  save();
  showAll();
  // Both videos are dragged at once and end differently. A clash on the movie stops that video
  // completely; a clash on the poster stops the poster alone. The drop still counts as accepted.
  ASSERT_TRUE(moveOnto({swing, other}, pro));
  // The blocked video stays where it was, with its paths and both files whole.
  EXPECT_EQ(swing->bundlePath(), "STUDENTS/Ann Lee/2026-03-01/Swing.mov");
  EXPECT_EQ(swing->posterImageFileName(), "STUDENTS/Ann Lee/2026-03-01/Swing.png");
  EXPECT_EQ(swing->lesson(), lesson);
  EXPECT_EQ(read("MODELS/Pro/Swing.mov"), "somebody else's movie");
  EXPECT_EQ(read(swing->bundlePath()), "movie Swing");
  // The movie moved; its blocked poster stays in the old folder, still named by the record.
  EXPECT_EQ(other->bundlePath(), "MODELS/Pro/Drive.mov");
  EXPECT_EQ(other->model(), pro);
  EXPECT_EQ(other->posterImageFileName(), "STUDENTS/Ann Lee/2026-03-01/Drive.png");
  EXPECT_EQ(read(other->posterImageFileName()), "poster Drive");
  EXPECT_EQ(read("MODELS/Pro/Drive.png"), "somebody else's poster");
  EXPECT_GE(library_test::countLogLines("Unable to move"), 2);
}

TEST_F(LibraryDragDrop, AStillImageMovesAsItsOwnPoster) {
  BRVCDVideo *still = addVideo(lesson, "Grip");
  still->setBundlePath(lesson->bundlePath() + "/Grip.png");
  // One file under two fields. If the poster were moved as a second file, nothing would be left at
  // its old path; both fields have to follow the single move.
  still->setPosterImageFileName(still->bundlePath());
  write(still->bundlePath(), "the picture");
  save();
  showAll();
  ASSERT_TRUE(moveOnto({still}, misc));
  EXPECT_EQ(still->bundlePath(), "OTHER/Misc/Grip.png");
  EXPECT_EQ(still->posterImageFileName(), "OTHER/Misc/Grip.png");
  EXPECT_EQ(read("OTHER/Misc/Grip.png"), "the picture");
}

TEST_F(LibraryDragDrop, ACopyGetsAUniqueNameTheCreationDateAndIsSavedAtOnce) {
  BRVCDVideoMarker *marker = insert<BRVCDVideoMarker>("VideoMarker");
  marker->setPosition(1);
  marker->setVideo(swing);
  swing->setMetadataLabelColor(3);
  save();
  const QDateTime created = QDateTime::fromString("2024-02-03T04:05:06Z", Qt::ISODate);
  {
    // The modification time is set in the past, so a copy that simply got the current time would
    // not carry it. The enclosing block closes the file before it is copied.
    QFile movie(full(swing->bundlePath()));
    ASSERT_TRUE(movie.open(QIODevice::ReadWrite));
    ASSERT_TRUE(movie.setFileTime(created, QFileDevice::FileModificationTime));
  }
  // Where the file system reports a birth time, that is the date the copy must carry; otherwise it
  // is the modification time set above.
  const auto birth = FileSystem::birthTime(full(swing->bundlePath()));
  const QDateTime expectedDate = birth ? *birth : created;
  showAll();
  list()->selectRowIndexes({row(swing)}, false);

  // The files are copied off the main thread; the record comes once they are in place.
  auto data = drag({swing});
  ASSERT_TRUE(accept(fromList(data.get(), Qt::CopyAction), lesson));
  // Nothing has run the event loop since the drop, so the copying state and the missing record can
  // be checked right here.
  EXPECT_TRUE(controller->isCopyingVideos());
  EXPECT_EQ(copyOf(swing), nullptr);
  ASSERT_TRUE(QTest::qWaitFor([this] { return !controller->isCopyingVideos(); }, 60000));
  BRVCDVideo *copy = copyOf(swing);
  ASSERT_NE(copy, nullptr);
  // Swing.mov is taken in this folder, so the copy becomes Swing-1, with movie, poster and
  // fileName sharing the number. The title stays Swing: the number is part of the file names only.
  EXPECT_EQ(copy->bundlePath(), "STUDENTS/Ann Lee/2026-03-01/Swing-1.mov");
  EXPECT_EQ(copy->posterImageFileName(), "STUDENTS/Ann Lee/2026-03-01/Swing-1.png");
  EXPECT_EQ(copy->fileName(), "Swing-1.mov");
  EXPECT_EQ(copy->title(), "Swing");
  EXPECT_EQ(copy->creationDateString(), "2025-06-01 10:00:00");
  EXPECT_EQ(copy->metadataLabelColor(), 3);
  // The label colour goes along with the copy; the marker does not and stays with the source.
  EXPECT_TRUE(copy->markers().isEmpty());
  EXPECT_EQ(swing->markers().size(), 1);
  EXPECT_EQ(copy->lesson(), lesson);
  EXPECT_EQ(read(copy->bundlePath()), "movie Swing");
  EXPECT_EQ(read(copy->posterImageFileName()), "poster Swing");
  EXPECT_EQ(FileSystem::modificationTime(full(copy->bundlePath()))->toSecsSinceEpoch(),
            expectedDate.toSecsSinceEpoch());
  EXPECT_EQ(read(swing->bundlePath()), "movie Swing");
  EXPECT_EQ(selectedItems(), QList<BRVCDSourceListItem *>{swing});
  // Saved: a pane resolves the copy's URI like any other video's.
  EXPECT_FALSE(context()->hasChanges());
  EXPECT_EQ(context()->objectForURIRepresentation(copy->objectID().URIRepresentation()), copy);

  // A second copy into another folder takes the next free name there too.
  ASSERT_TRUE(copyOnto({swing}, pro));
  // The source and two copies. MODELS/Pro held no Swing file, yet the name is Swing-2, so the
  // number goes on from the copy made in the lesson.
  EXPECT_EQ(videosTitled("Swing").size(), 3);
  EXPECT_TRUE(QFile::exists(full("MODELS/Pro/Swing-2.mov")));
}

TEST_F(LibraryDragDrop, ACopysNameStaysOneComponentInsideItsFolder) {
  // The title goes into the copy's file name. Taken as it stands, OTHER/Misc/../../../Escape would
  // climb from Misc to OTHER, to the bundle and to the bundle's parent, which is why the files
  // directly under root are listed below.
  swing->setTitle("../../../Escape: a/b");
  save();
  showAll();
  ASSERT_TRUE(copyOnto({swing}, misc));
  BRVCDVideo *copy = copyOf(swing);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(QFileInfo(copy->bundlePath()).path(), "OTHER/Misc");
  EXPECT_TRUE(QFile::exists(full(copy->bundlePath())));
  EXPECT_EQ(QDir(root.path()).entryList(QDir::Files), QStringList());
  EXPECT_EQ(copy->title(), swing->title());
}

TEST_F(LibraryDragDrop, APosterIsOptionalAndAFailedMovieCopyLeavesNothing) {
  BRVCDVideo *posterGone = videoWithFiles(lesson, "Chip");
  // Two ways to have no poster: here the record names a file that is gone, and Drive below has no
  // name at all. Both copies succeed and end with an empty poster name, so they do not point at a
  // file that was not copied.
  QFile::remove(full(posterGone->posterImageFileName()));
  // No poster name at all: the data bundle itself must never be copied as the poster.
  BRVCDVideo *noPoster = videoWithFiles(lesson, "Drive");
  noPoster->setPosterImageFileName(QString());
  BRVCDVideo *still = addVideo(lesson, "Grip");
  still->setBundlePath(lesson->bundlePath() + "/Grip.png");
  still->setPosterImageFileName(still->bundlePath());
  write(still->bundlePath(), "the picture");
  BRVCDVideo *missing = videoWithFiles(lesson, "Lost");
  // The record stays while its movie is gone, so copying Lost must fail. Swing comes after it in
  // the list and shows that the drop ends there.
  QFile::remove(full(missing->bundlePath()));
  save();
  showAll();

  // Rows in list order: Chip, Drive, Grip, Lost, Swing; the drop stops at Lost.
  ASSERT_TRUE(copyOnto({swing, still, noPoster, posterGone, missing}, misc));
  BRVCDVideo *chipCopy = copyOf(posterGone);
  ASSERT_NE(chipCopy, nullptr);
  EXPECT_EQ(chipCopy->bundlePath(), "OTHER/Misc/Chip-1.mov");
  EXPECT_EQ(chipCopy->posterImageFileName(), "");
  BRVCDVideo *driveCopy = copyOf(noPoster);
  ASSERT_NE(driveCopy, nullptr);
  EXPECT_EQ(driveCopy->posterImageFileName(), "");
  BRVCDVideo *stillCopy = copyOf(still);
  ASSERT_NE(stillCopy, nullptr);
  EXPECT_EQ(stillCopy->bundlePath(), "OTHER/Misc/Grip-1.png");
  EXPECT_EQ(stillCopy->posterImageFileName(), "OTHER/Misc/Grip-1.png");
  EXPECT_EQ(read(stillCopy->bundlePath()), "the picture");
  EXPECT_EQ(copyOf(missing), nullptr);
  EXPECT_EQ(copyOf(swing), nullptr); // after the failure nothing more is copied
  // Three files for five dragged videos: Chip, Drive and Grip without any poster beside them, and
  // nothing for Lost or Swing.
  EXPECT_EQ(QDir(full("OTHER/Misc")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList({"Chip-1.mov", "Drive-1.mov", "Grip-1.png"}));
  // What was copied before the failure is saved and shown.
  EXPECT_FALSE(context()->hasChanges());
  EXPECT_GE(row(chipCopy), 0);
  // The drop was accepted before the copies ran: the failure is said once they end.
  ASSERT_TRUE(QTest::qWaitFor([this] { return !presenter.shownAlerts().isEmpty(); }, 10000));
  const QList<AlertRequest> alerts = presenter.shownAlerts();
  ASSERT_EQ(alerts.size(), 1);
  EXPECT_EQ(alerts.first().messageText, "Unable to copy \"Lost\"");
  EXPECT_FALSE(alerts.first().informativeText.isEmpty());
}

TEST_F(LibraryDragDrop, FilesDroppedOnAFolderOpenItAndStageTheImport) {
  const QString png = root.filePath("outside/Grip.png");
  QDir().mkpath(root.filePath("outside"));
  ASSERT_TRUE(QImage(8, 8, QImage::Format_RGB32).save(png));
  // Closed first, so that finding it open afterwards is the work of the drop.
  list()->collapseItem(group("MODELS"));
  QMimeData media;
  media.setUrls({QUrl::fromLocalFile(png)});
  ASSERT_TRUE(accept({&media, nullptr, Qt::CopyAction}, pro));
  EXPECT_TRUE(list()->isItemExpanded(group("MODELS")));
  Error error;
  const auto rows = BRVCoreDataManager::sharedInstance()->retrieveManagedObjectsAs<BRVCDImportData>(
      "ImportData", nullptr, &error);
  ASSERT_EQ(rows->size(), 1);
  // Staging records the file where it lies, by its full outside path, and the folder it was
  // dropped on as the parent.
  EXPECT_EQ(rows->first()->fileName(), png);
  EXPECT_EQ(rows->first()->parentObject(), pro);
  ASSERT_NE(controller->importPipeline()->importWindowController(), nullptr);
}

// The view itself asks the data source while a drag from another program passes over its rows.
TEST_F(LibraryDragDrop, TheListOffersAFileDropOnTheRowUnderThePointer) {
  const QString png = root.filePath("outside/Grip.png");
  QDir().mkpath(root.filePath("outside"));
  ASSERT_TRUE(QImage(8, 8, QImage::Format_RGB32).save(png));
  controller->view()->show();
  QMimeData media;
  media.setUrls({QUrl::fromLocalFile(png)});
  struct Case {
    BRVCDSourceListItem *over;
    Qt::DropActions possible;
    bool accepted;
  };
  const Case cases[] = {{pro, Qt::CopyAction | Qt::MoveAction, true},
                        {ann, Qt::CopyAction | Qt::MoveAction, false},
                        {pro, Qt::MoveAction, false}};
  for (const Case &c : cases) {
    const QPointF point = list()->rectOfRow(row(c.over)).center();
    QDragEnterEvent enter(point.toPoint(), c.possible, &media, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list()->viewport(), &enter);
    QDragMoveEvent move(point.toPoint(), c.possible, &media, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list()->viewport(), &move);
    EXPECT_EQ(move.isAccepted(), c.accepted) << qPrintable(c.over->title());
    if (c.accepted) {
      // Move was possible too, but files from outside are taken as a copy, so the program they
      // came from is not told that they were moved.
      EXPECT_EQ(move.dropAction(), Qt::CopyAction);
    }
  }
  const QPointF point = list()->rectOfRow(row(pro)).center();
  QDropEvent drop(point, Qt::CopyAction | Qt::MoveAction, &media, Qt::LeftButton, Qt::NoModifier);
  // Sent as an event, so the list has to work out the target row from the point. The import window
  // then opens with MODELS/Pro chosen as the destination.
  QApplication::sendEvent(list()->viewport(), &drop);
  EXPECT_TRUE(drop.isAccepted());
  EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
  ASSERT_NE(controller->importPipeline()->importWindowController(), nullptr);
  EXPECT_EQ(controller->importPipeline()->importWindowController()->selectedLibraryItem(), "MODELS/Pro");
}

} // namespace
