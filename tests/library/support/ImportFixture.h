#pragma once

// A real data bundle with a store for the import tests, small movies and images written by FFmpeg's
// own encoders, and a library host that records what the pipeline asks of the list.

#include "library/LibraryImportPipeline.h"
#include "platform/store/ManagedObjectContext.h"
#include "shell/model/BRVCoreDataStack.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

inline void PrintTo(const QString &text, std::ostream *out) {
  *out << '"' << text.toStdString() << '"';
}

class BRVCDImportData;
class BRVCDModel;
class BRVCDOtherFolder;
class BRVCDStudent;
class BRVCDVideo;
class BRVCDVideoGroup;

namespace import_test {

// Writes a movie with ffmpeg's test pattern (H.264 with B-frames unless `extraArguments` say
// otherwise); returns its path.
QString makeMovie(const QString &path, double seconds = 1.0, const QStringList &extraArguments = {});
// Writes an image of `size` in the format the extension names (png, jpg, ...), filled with `color`.
QString makeImage(const QString &path, const QSize &size = QSize(64, 48),
                  const QColor &color = Qt::darkGreen);
void writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);

// Lines of the diagnostic log that contain `needle`.
int countLogLines(const QString &needle);

struct RecordingHost : LibraryImportHost {
  BRVCDSourceListItem *selected = nullptr;
  int refreshes = 0;
  QList<BRVCDSourceListItem *> expanded;
  QList<QList<BRVCDSourceListItem *>> selections;
  QList<std::pair<ModalResponse, QString>> sheetEnds;
  LibraryImportPipeline *pipeline = nullptr;

  BRVCDSourceListItem *firstSelectedLibraryItem() const override { return selected; }
  void refreshLibrary() override { ++refreshes; }
  void expandLibraryForAndAboveItem(BRVCDSourceListItem *item) override { expanded.append(item); }
  void selectLibraryItems(const QList<BRVCDSourceListItem *> &items) override { selections.append(items); }
  AppWindow *libraryWindow() const override { return nullptr; }
  void sheetDidEnd(AppWindow *, ModalResponse code, const QString &context) override {
    sheetEnds.append({code, context});
    if (pipeline) {
      pipeline->importSheetDidEnd(code);
      pipeline->dropImportWindowController();
    }
  }
};

class ImportFixture : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  template <class T> T *insert(const char *entity) {
    auto *object = dynamic_cast<T *>(
        context->insertNewObjectForEntity(stack->managedObjectModel()->entityNamed(entity)));
    EXPECT_NE(object, nullptr) << entity;
    return object;
  }
  BRVCDStudent *addStudent(const QString &name);
  BRVCDModel *addModel(const QString &name);
  BRVCDOtherFolder *addOtherFolder(const QString &name);
  // A staging row for `path` (title: the file's base name unless given) aimed at `target`.
  BRVCDImportData *stage(const QString &path, BRVCDSourceListItem *target, const QString &title = {});
  QList<BRVCDVideo *> videos() const;
  BRVCDVideo *videoWithFileName(const QString &fileName) const;
  QList<BRVCDImportData *> importRows() const;
  QString sourceFolder() const { return root.filePath("sources"); }

  QTemporaryDir root;
  std::unique_ptr<BRVCoreDataStack> stack;
  ManagedObjectContext *context = nullptr;
  QString bundle;
  BRVCDVideoGroup *students = nullptr;
  BRVCDVideoGroup *models = nullptr;
  BRVCDVideoGroup *other = nullptr;
  RecordingHost host;
  std::unique_ptr<LibraryImportPipeline> pipeline;
};

} // namespace import_test
