// The export sheets: sequence, screenshot, print and movie export, driven as a user would with scripted
// panels and alerts and a mail program that records what it is given.

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/DesktopServices.h"
#include "platform/ui/ScriptedPresenter.h"
#include "recording/ExportMovieWindowController.h"
#include "recording/ExportScreenshotWindowController.h"
#include "recording/ExportSupport.h"
#include "recording/JQSequenceExportWindowController.h"
#include "recording/ScreenshotAccessoryViewController.h"
#include "recording/ScreenshotPrintView.h"
#include "shell/model/BRVCDVideo.h"
#include "tests/shell/support/LibraryStoreFixture.h"

#include "tests/support/QuietApplication.h"
#include "ui_ExportMovieWindow.h"
#include "ui_ExportScreenshotWindow.h"
#include "ui_JQSequenceExportWindowController.h"
#include "ui_ScreenshotAccessoryView.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// Records e-mails instead of starting a mail program; answers as told.
class RecordingMail : public DesktopServices {
public:
  // Notes the message before deciding the outcome, so failed attempts are counted too. The
  // completion is queued on the main loop and never called from inside this method, so callers
  // have to run the loop to see the answer.
  void composeEmail(const EmailMessage &message, std::function<void(bool, const Error &)> completion,
                    int) override {
    messages.append(message);
    // Copied now, so that changing succeeds before the queued completion runs does not alter the
    // answer to this message.
    const bool ok = succeeds;
    Dispatch::mainAsync([completion, ok] {
      completion(ok, ok ? Error() : Error::withDescription(ErrorCocoaDomain, 4, "no mail program"));
    });
  }
  QList<EmailMessage> messages;
  bool succeeds = true;
};

// Sets up what an export test needs around its sheet: a parent window, scripted answers for panels
// and alerts, a recording mail service and the temporary folder of the base fixture. Members are
// destroyed in reverse order, so the Application, declared first, goes last. Sheets report their
// end either through begin, which fills endedWith, or through a delegate.
class ExportSheets : public store_test::LibraryStoreFixture {
protected:
  ExportSheets() : app(quietApplicationOptions()) {}
  void SetUp() override {
    // The base fixture comes first, as it provides the store and the folder that the helpers below
    // use.
    LibraryStoreFixture::SetUp();
    DesktopServices::setShared(&mail);
    parent.resize(800, 600);
    parent.makeKeyAndOrderFront();
  }
  void TearDown() override {
    // The shared pointer refers to the mail member, so it is cleared before the fixture and that
    // member are destroyed.
    DesktopServices::setShared(nullptr);
    LibraryStoreFixture::TearDown();
  }

  // Begins `sheet` on the parent window and records how it ends.
  void begin(AppWindow *sheet) {
    // Codes are appended, not overwritten, so a sheet that ends twice is noticed and an empty list
    // means it is still open.
    parent.beginSheet(sheet, [this](ModalResponse code) { endedWith << code; });
  }

  // Makes a one-second H.264 test clip of 160 by 96 pixels at 30 frames per second in the test
  // folder. A non-zero exit code from ffmpeg gives an empty string, which the tests assert against
  // before going on. The width matters: the sequence test computes its expected image size from
  // it.
  QString makeMovie(const QString &name) {
    const QString path = dir.path() + "/" + name;
    QProcess p;
    p.start(QStandardPaths::findExecutable("ffmpeg"),
            {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=160x96:rate=30", "-t", "1", "-c:v",
             "libx264", "-pix_fmt", "yuv420p", path});
    p.waitForFinished(60000);
    return p.exitCode() == 0 ? path : QString();
  }

  // Inserts a new record on each call, so two calls with the same path give two separate videos
  // that share one file.
  BRVCDVideo *video(const QString &path) {
    auto *v = insert<BRVCDVideo>("Video");
    v->setValueForKey(QString("swing"), "title");
    v->setExternalFilePath(path);
    return v;
  }

  Application app;
  AppWindow parent;
  RecordingMail mail;
  ScriptedPresenter presenter;
  // Declared after the presenter it points to, so it is destroyed first and never refers to a dead
  // presenter.
  PresenterScope scope{&presenter};
  QList<ModalResponse> endedWith;
};

// Collects the result numbers as the tests see them: 0 after a save, even one whose panel was
// cancelled, 1 after an e-mail and 2 after a cancel.
class SequenceDelegate : public JQSequenceExportWindowControllerDelegate {
public:
  void sequenceExportWindowController(JQSequenceExportWindowController *, qint64 result) override {
    results << result;
  }
  QList<qint64> results;
};

TEST_F(ExportSheets, SequenceSheetChecksBoxesAndRowStyles) {
  const QString movie = makeMovie("swing.mp4");
  ASSERT_FALSE(movie.isEmpty());
  // Stored before the sheet is built, so that the sheet has to pick up the two-row style by
  // itself.
  UserDefaults::standardUserDefaults()->setInteger(2, SequenceExportRowStyle);
  {
    // Only the left pane: Video A's box is off and disabled, its preview hidden; the stored style shows.
    JQSequenceExportWindowController sheet(nullptr, video(movie));
    auto *f = sheet.form();
    EXPECT_FALSE(f->videoACheckbox->isEnabled());
    EXPECT_FALSE(f->videoACheckbox->isChecked());
    EXPECT_TRUE(f->videoAPreviewBox->isHidden());
    EXPECT_TRUE(f->videoBCheckbox->isChecked());
    EXPECT_TRUE(f->rowSelectionMatrix->isEnabled());
    EXPECT_TRUE(f->twoRowsCell->isChecked());
    EXPECT_EQ(sheet.selectedRowStyle(), 2);
    // None checked: nothing to save or e-mail.
    f->videoBCheckbox->click();
    EXPECT_FALSE(f->saveButton->isEnabled());
    EXPECT_FALSE(f->emailButton->isEnabled());
  }
  {
    // Both: two rows are shown but disabled, and the export uses one row per video.
    JQSequenceExportWindowController sheet(video(movie), video(movie));
    auto *f = sheet.form();
    EXPECT_TRUE(f->twoRowsCell->isChecked());
    EXPECT_FALSE(f->rowSelectionMatrix->isEnabled());
    // The stored style is still 2 and its cell stays checked, yet two videos force one row each;
    // the effective style must therefore be read from selectedRowStyle and not from the cell.
    EXPECT_EQ(sheet.selectedRowStyle(), 1);
    // The two panes get different times, and both previews must end up with a picture.
    sheet.prepareThumbnailsWithVideoATime(MediaTime::zero(), MediaTime::make(1, 2));
    EXPECT_FALSE(f->videoAImageView->pixmap().isNull());
    EXPECT_FALSE(f->videoBImageView->pixmap().isNull());
  }
  UserDefaults::standardUserDefaults()->setInteger(0, SequenceExportRowStyle);
  {
    // An unset style: no cell chosen, one row.
    JQSequenceExportWindowController sheet(nullptr, video(movie));
    EXPECT_EQ(sheet.selectedRowStyle(), 1);
  }
}

TEST_F(ExportSheets, SequenceSheetSavesOrKeepsTheSheetOnAFailedWrite) {
  const QString movie = makeMovie("swing.mp4");
  ASSERT_FALSE(movie.isEmpty());
  UserDefaults::standardUserDefaults()->setInteger(1, SequenceExportRowStyle);
  SequenceDelegate delegate;
  JQSequenceExportWindowController sheet(nullptr, video(movie));
  sheet.setDelegate(&delegate);
  sheet.prepareThumbnailsWithVideoATime(MediaTime::zero(), MediaTime::zero());
  begin(sheet.window());

  // A folder that does not exist: the write fails, an alert says so, the sheet stays usable.
  presenter.answerPanel(ModalResponseOK, {QUrl::fromLocalFile(dir.path() + "/missing/out.jpg")});
  sheet.saveVideo();
  // Waits for the alert because the export and its write finish through the event loop; the 60000
  // only bounds a run that hangs.
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return presenter.shownAlerts().size() == 1; }, 60000));
  // A failed write must not be reported as a result, since the delegate takes a result as the end
  // of the sheet.
  EXPECT_TRUE(delegate.results.isEmpty());
  EXPECT_TRUE(sheet.form()->saveButton->isEnabled());

  const QString target = dir.path() + "/out.jpg";
  // The first answer was for the failed attempt; the retry opens another panel and needs its own.
  presenter.answerPanel(ModalResponseOK, {QUrl::fromLocalFile(target)});
  sheet.saveVideo();
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return !delegate.results.isEmpty(); }, 60000));
  EXPECT_EQ(delegate.results, QList<qint64>{0});
  QImageReader reader(target);
  EXPECT_EQ(reader.format(), "jpeg");
  // With the 160-pixel clip this is 170 * 10 + 50 = 1750.
  EXPECT_EQ(reader.size().width(), (160 + 10) * 10 + 50); // one row of ten frames at the movie's width
}

TEST_F(ExportSheets, SequenceSheetCancelledPanelStillEndsAsSaved) {
  const QString movie = makeMovie("swing.mp4");
  ASSERT_FALSE(movie.isEmpty());
  SequenceDelegate delegate;
  JQSequenceExportWindowController sheet(video(movie), nullptr);
  sheet.setDelegate(&delegate);
  presenter.answerPanel(ModalResponseCancel);
  sheet.saveVideo();
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return !delegate.results.isEmpty(); }, 60000));
  // The result is the same 0 as for a real save, so only the search for a jpg below tells that
  // nothing was written.
  EXPECT_EQ(delegate.results, QList<qint64>{0});
  EXPECT_TRUE(QDir(dir.path()).entryList({"*.jpg"}).isEmpty());
}

TEST_F(ExportSheets, SequenceSheetEmailsFromAPrivateFolderAndStaysWhenMailFails) {
  const QString movie = makeMovie("swing.mp4");
  ASSERT_FALSE(movie.isEmpty());
  SequenceDelegate delegate;
  JQSequenceExportWindowController sheet(video(movie), nullptr);
  sheet.setDelegate(&delegate);
  mail.succeeds = false;
  sheet.emailVideo();
  // The image has to be exported before the mail is composed, and the refusal then comes back
  // through the queue, so both need the loop to run.
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return presenter.shownAlerts().size() == 1; }, 60000));
  EXPECT_TRUE(delegate.results.isEmpty());
  mail.succeeds = true;
  sheet.emailVideo();
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return !delegate.results.isEmpty(); }, 60000));
  EXPECT_EQ(delegate.results, QList<qint64>{1});
  // Both attempts are here, the refused one included, so the last message is the one that was
  // accepted.
  ASSERT_EQ(mail.messages.size(), 2);
  // value(0) gives an empty string when there is no attachment, so the check below fails cleanly
  // where an index would go out of range.
  const QString attachment = mail.messages.last().attachments.value(0);
  EXPECT_TRUE(attachment.endsWith("/Zembrix Sequence.jpg"));
  // Looks at the folder around the attachment, not at the file. A folder with mode 0700 leaves no
  // bits after the mask, while 0755 would leave the two read bits and fail.
  EXPECT_EQ(QFileInfo(QFileInfo(attachment).path()).permissions() &
                (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
            QFile::Permissions());
}

TEST_F(ExportSheets, SequenceSheetCancelDuringAnExportDropsItsResult) {
  const QString movie = makeMovie("swing.mp4");
  ASSERT_FALSE(movie.isEmpty());
  SequenceDelegate delegate;
  // Held by pointer so that the sheet can be destroyed in the middle of the test with its export
  // still under way.
  auto sheet = std::make_unique<JQSequenceExportWindowController>(video(movie), nullptr);
  sheet->setDelegate(&delegate);
  sheet->saveVideo();
  EXPECT_TRUE(sheet->isExporting());
  sheet->cancel();
  // The cancel is reported before cancel returns, without waiting for the export to stop.
  EXPECT_EQ(delegate.results, QList<qint64>{2});
  sheet.reset();
  // An export started after the abandoned one has finished: the abandoned one never opened its panel.
  JQSequenceExporter later;
  later.addVideo(video(movie), "VideoB");
  bool done = false;
  later.exportWithCompletionHandler([&](const QImage &, const Error &) { done = true; });
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return done; }, 60000));
  // No panel answer was scripted: a panel opened by the cancelled export would be counted here,
  // after the loop has run long enough for another whole export.
  EXPECT_EQ(presenter.shownPanels().size(), 0);
}

// ---- Screenshot ----

TEST_F(ExportSheets, ScreenshotLayoutWithAndWithoutCaption) {
  const auto plain = ExportScreenshotWindowController::layoutForSourceSize({2000, 1000}, {0, 0}, 1, 2000);
  // A margin of 25 on each side: 2000 + 50 by 1000 + 50.
  EXPECT_EQ(plain.canvasSize, QSizeF(2050, 1050));
  EXPECT_EQ(plain.imageRect, QRectF(25, 25, 2000, 1000));
  EXPECT_TRUE(plain.captionRect.isEmpty());
  const auto captioned =
      ExportScreenshotWindowController::layoutForSourceSize({2000, 1000}, {300, 40}, 1, 2000);
  // The caption adds its height and one more margin: 25 + 1000 + 25 + 40 + 25 = 1115.
  EXPECT_EQ(captioned.canvasSize, QSizeF(2050, 1115));
  EXPECT_EQ(captioned.imageRect, QRectF(25, 25, 2000, 1000));
  // Centred under the image: (2000 - 300) / 2 = 850 from the image's left edge, and one margin
  // below its bottom at 1025.
  EXPECT_EQ(captioned.captionRect, QRectF(25 + 850, 1050, 300, 40));
  // A preview half as wide: margins and height scale, the height is floored.
  const auto preview =
      ExportScreenshotWindowController::layoutForSourceSize({2001, 1000}, {0, 0}, 0.5, 1000.5);
  // The width 1000.5 is half of 2001, so the height of 1000 becomes 500.
  EXPECT_EQ(preview.imageRect.height(), 500);
}

TEST_F(ExportSheets, ScreenshotSavesAFramedJpegAndBlankCaptionsCountAsNone) {
  QImage source(400, 200, QImage::Format_ARGB32_Premultiplied);
  source.fill(Qt::green);
  ExportScreenshotWindowController sheet;
  sheet.setSourceImage(source);
  begin(sheet.window());
  // Only blanks and line breaks. Counted as a caption they would add a band below the image and
  // make the output higher than 250.
  sheet.form()->overlayTextField->setPlainText("  \n \n");
  EXPECT_EQ(sheet.generateOutputImageAsThumbnail(false).size(), QSize(450, 250));
  EXPECT_FALSE(sheet.form()->previewView->pixmap().isNull());

  // Cancelling the panel leaves the sheet open; a failed write too, with an alert.
  presenter.answerPanel(ModalResponseCancel);
  sheet.imageSaveToFile();
  presenter.answerPanel(ModalResponseOK, {QUrl::fromLocalFile(dir.path() + "/no/such/folder.jpg")});
  sheet.imageSaveToFile();
  // Just one alert is expected from the two attempts: the cancelled panel raises none, the failed
  // write raises one.
  Dispatch::runEventLoopUntil([&] { return presenter.shownAlerts().size() == 1; }, 60000);
  EXPECT_EQ(presenter.shownAlerts().size(), 1);
  EXPECT_TRUE(endedWith.isEmpty());

  const QString target = dir.path() + "/shot.jpg";
  presenter.answerPanel(ModalResponseOK, {QUrl::fromLocalFile(target)});
  sheet.imageSaveToFile();
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return !endedWith.isEmpty(); }, 60000));
  EXPECT_EQ(endedWith, QList<ModalResponse>{1});
  QImage saved(target);
  ASSERT_EQ(saved.size(), QSize(450, 250));
  // The image starts at x = 25, so this pixel lies on its left edge, where the frame is drawn. The
  // colour checks use wide limits because JPEG does not keep exact values.
  EXPECT_LT(QColor(saved.pixel(25, 100)).green(), 80);   // the black frame
  EXPECT_GT(QColor(saved.pixel(100, 100)).green(), 200); // the picture
  // White and the green fill both have a high green value; red tells them apart.
  EXPECT_GT(QColor(saved.pixel(5, 5)).red(), 200);       // white margin
}

TEST_F(ExportSheets, ScreenshotCaptionAddsItsBandUnderTheImage) {
  QImage source(400, 200, QImage::Format_ARGB32_Premultiplied);
  source.fill(Qt::green);
  ExportScreenshotWindowController sheet;
  sheet.setSourceImage(source);
  // Loads the window, and with it the form, before the caption field is used; the tests that call
  // begin get this from their own call to window().
  sheet.window();
  sheet.form()->overlayTextField->setPlainText("Top of the backswing\nweight on the right");
  const QImage out = sheet.generateOutputImageAsThumbnail(false);
  EXPECT_EQ(out.width(), 450);
  // The text height depends on the font, so only a lower limit of 305 is checked: more than the
  // plain 250 plus a margin of 25 and 30 for the text.
  EXPECT_GT(out.height(), 250 + 25 + 30); // two lines of 16-point text and a third margin
}

TEST_F(ExportSheets, ScreenshotEmailFailureKeepsTheSheet) {
  QImage source(40, 20, QImage::Format_ARGB32_Premultiplied);
  source.fill(Qt::green);
  ExportScreenshotWindowController sheet;
  sheet.setSourceImage(source);
  begin(sheet.window());
  mail.succeeds = false;
  sheet.imageEmail();
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return presenter.shownAlerts().size() == 1; }, 60000));
  // A refused mail leaves the sheet open with its image, so the second imageEmail works on the
  // same sheet without any new setup.
  EXPECT_TRUE(endedWith.isEmpty());
  mail.succeeds = true;
  sheet.imageEmail();
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return !endedWith.isEmpty(); }, 60000));
  EXPECT_EQ(mail.messages.last().subject, "Zembrix Image Export");
  EXPECT_TRUE(mail.messages.last().attachments.value(0).endsWith("/Zembrix Image Export.jpg"));
}

// ---- Printing ----

TEST_F(ExportSheets, PrintPageRectAndLayout) {
  // 18 and 30 point side margins: 12 points narrower than the imageable width.
  const QRectF page = ScreenshotPrintView::rectForPage(QRectF(0, 0, 842, 595), QRectF(18, 20, 842 - 48, 555));
  // That is 782, the same as 842 - 2 * 30: the width left when the wider margin applies to both
  // sides.
  EXPECT_EQ(page.width(), 842 - 48 - 12);
  EXPECT_EQ(page.height(), 555);
  QRectF image;
  QRectF notes;
  ScreenshotPrintView::layoutPage(QRectF(0, 0, 800, 516), QSizeF(2000, 1000), 0, &image, &notes);
  // The picture is twice as wide as high, so the full width of 800 gives a height of 400, which
  // fits into 516.
  EXPECT_EQ(image, QRectF(0, 0, 800, 400));
  EXPECT_TRUE(notes.isEmpty());
  ScreenshotPrintView::layoutPage(QRectF(0, 0, 800, 500), QSizeF(1000, 1000), 84, &image, &notes);
  // The notes take 84 and a gap of 16, leaving 500 - 84 - 16 = 400 for the picture. A square of
  // 400 is then centred in the width at (800 - 400) / 2 = 200.
  EXPECT_EQ(image, QRectF(200, 0, 400, 400));
  EXPECT_EQ(notes, QRectF(0, 416, 800, 84));
  // Notes taller than the page leave no room for the picture instead of a negative one.
  ScreenshotPrintView::layoutPage(QRectF(0, 0, 800, 500), QSizeF(1000, 1000), 900, &image, &notes);
  // Here 500 - 900 - 16 would be -416, so the height has to be held at 0.
  EXPECT_EQ(image.height(), 0);
}

TEST_F(ExportSheets, PrintsOneLandscapePageToAPdf) {
  QImage shot(1200, 400, QImage::Format_ARGB32_Premultiplied);
  shot.fill(Qt::darkGreen);
  auto *view = new ScreenshotPrintView(QRectF(0, 0, 1200, 400), shot);
  // The view is made with new and never deleted here, because it deletes itself once the dialog
  // ends; the guard turns null at that moment. After the reject below, view must not be used.
  QPointer<ScreenshotPrintView> guard(view);
  // Returns with the dialog still open, which lets the test fill in the notes and print before it
  // closes the dialog.
  view->print();
  ASSERT_TRUE(view->printDialog());
  ASSERT_TRUE(view->accessoryViewController());
  EXPECT_EQ(view->accessoryViewController()->title(), "Zembrix Notes");
  view->accessoryViewController()->form()->notesTextField->setPlainText("Keep the left arm straight");
  EXPECT_EQ(view->notesText(), "Keep the left arm straight");

  QPrinter printer(QPrinter::HighResolution);
  const QString pdf = dir.path() + "/print.pdf";
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(pdf);
  printer.setPageOrientation(QPageLayout::Landscape);
  Error error;
  ASSERT_TRUE(view->printOnPrinter(&printer, &error)) << qPrintable(error.localizedDescription());
  QFile file(pdf);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  EXPECT_TRUE(bytes.contains("/Count 1"));
  // The picture is on the page beside a one-line note (a note drawn too large squeezes it out).
  EXPECT_TRUE(bytes.contains("/Subtype /Image"));
  const int box = bytes.indexOf("/MediaBox");
  // indexOf gives -1 when the entry is absent, so this stops the test before a meaningless slice
  // is parsed.
  ASSERT_GT(box, 0);
  // Takes the text up to the closing bracket and splits it at the blanks. A box lists left,
  // bottom, right and top, so items 2 and 3 serve as width and height, as in "0 0 842 595". The
  // first item may still carry the opening bracket, which does no harm because it is not read.
  const QList<QByteArray> numbers = bytes.mid(box + 10, 40).split(']').first().trimmed().split(' ');
  ASSERT_GE(numbers.size(), 4);
  EXPECT_GT(numbers.at(2).toDouble(), numbers.at(3).toDouble()); // wider than high

  // A file that cannot be written fails and says so.
  QPrinter broken(QPrinter::HighResolution);
  broken.setOutputFormat(QPrinter::PdfFormat);
  broken.setOutputFileName(dir.path() + "/no/such/folder/print.pdf");
  EXPECT_FALSE(view->printOnPrinter(&broken, &error));
  EXPECT_FALSE(error.isNull());

  // Cancel ends the operation and the view goes.
  view->printDialog()->reject();
  // The view goes some time after the reject, so the loop runs until the guard is null.
  Dispatch::runEventLoopUntil([&] { return guard.isNull(); }, 60000);
  EXPECT_TRUE(guard.isNull());
}

// ---- Movie export ----

TEST_F(ExportSheets, MovieExportSubjects) {
  const QString bundle = "/home/pro/Videos/Zembrix Data.zembrixdata";
  struct Case {
    QString path;
    QString subject;
  } cases[] = {
      {bundle + "/STUDENTS/john smith/2021-05-04/swing.mov",
       "Zembrix Export - Students | John Smith | 2021-05-04 | Swing.mov"},
      {"/tmp/outside/clip.MOV", "Zembrix Export - Tmp | Outside | Clip.mov"},
      {bundle, "Zembrix Export - "},
  };
  for (const Case &c : cases) {
    // A path inside the bundle loses the bundle's own part, and one outside keeps all its folders.
    // Each part is put in title case and joined with " | ", so "john smith" becomes "John Smith"
    // and "clip.MOV" becomes "Clip.mov". The bundle itself leaves no parts, only the fixed
    // beginning.
    EXPECT_EQ(ExportMovieWindowController::emailSubjectForPath(c.path, bundle), c.subject)
        << qPrintable(c.path);
  }
}

TEST_F(ExportSheets, MovieExportPanesAndCopy) {
  const QString movie = makeMovie("swing.mp4");
  ASSERT_FALSE(movie.isEmpty());
  {
    ExportMovieWindowController sheet;
    sheet.setVideoIsLoadedInB(true);
    sheet.setLocationForMovieInB(QUrl::fromLocalFile(movie));
    // Loads the form after the panes have been described, so the buttons must reflect values set
    // before they existed.
    sheet.window();
    EXPECT_FALSE(sheet.form()->paneAButton->isEnabled());
    EXPECT_TRUE(sheet.form()->paneBButton->isChecked());
    EXPECT_EQ(sheet.selectedMovieLocation(), QUrl::fromLocalFile(movie));
  }
  ExportMovieWindowController sheet;
  sheet.setVideoIsLoadedInA(true);
  sheet.setVideoIsLoadedInB(true);
  sheet.setLocationForMovieInA(QUrl::fromLocalFile(movie));
  sheet.setLocationForMovieInB(QUrl::fromLocalFile(movie));
  begin(sheet.window());
  // Picks pane B first, so that finding A checked afterwards is the work of selectMovieAtURL and
  // not just the starting state. The button is passed as a QObject pointer in a QVariant, the way
  // an action's sender would be.
  sheet.selectMoviePane(QVariant::fromValue<QObject *>(sheet.form()->paneBButton));
  sheet.selectMovieAtURL(QUrl::fromLocalFile(movie));
  EXPECT_TRUE(sheet.form()->paneAButton->isChecked()); // the same file in both panes: A

  // The user agreed to replace an existing file: it is replaced whole.
  const QString target = dir.path() + "/copy.mp4";
  QFile existing(target);
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.write("old");
  existing.close();
  presenter.answerPanel(ModalResponseOK, {QUrl::fromLocalFile(target)});
  sheet.videoSaveToFile();
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return !endedWith.isEmpty(); }, 60000));
  QFile a(movie), b(target);
  ASSERT_TRUE(a.open(QIODevice::ReadOnly));
  ASSERT_TRUE(b.open(QIODevice::ReadOnly));
  // A full comparison: neither the old three bytes nor a partly written copy would match.
  EXPECT_EQ(a.readAll(), b.readAll());
  // The panel proposes the source's file name and allows only its extension.
  EXPECT_EQ(presenter.shownPanels().last().nameFieldStringValue, "swing.mp4");
  EXPECT_EQ(presenter.shownPanels().last().allowedFileTypes, QStringList{"mp4"});
  // Names starting with a dot are listed only with the Hidden filter; without it a leftover part
  // file would go unnoticed.
  EXPECT_EQ(QDir(dir.path()).entryList({".*.part"}, QDir::Hidden | QDir::Files).size(), 0);
}

TEST_F(ExportSheets, MovieExportFailedCopyAlertsAndStays) {
  ExportMovieWindowController sheet;
  sheet.setVideoIsLoadedInA(true);
  // No such file was made, so the panel is accepted and the copy itself is what fails.
  sheet.setLocationForMovieInA(QUrl::fromLocalFile(dir.path() + "/gone.mp4"));
  begin(sheet.window());
  presenter.answerPanel(ModalResponseOK, {QUrl::fromLocalFile(dir.path() + "/copy.mp4")});
  sheet.videoSaveToFile();
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return presenter.shownAlerts().size() == 1; }, 60000));
  EXPECT_TRUE(endedWith.isEmpty());
  // The failure must reach the log as well as the alert.
  EXPECT_TRUE(store_test::logContains("Error: "));
}

} // namespace
