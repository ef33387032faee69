#pragma once

// The library in a window of its own, so that its editors open as sheets on it, with helpers that put
// movies, posters and folders into the data bundle and read them back.

#include "LibraryFixture.h"

#include "platform/ui/AppWindow.h"
#include "platform/ui/ScriptedPresenter.h"
#include "shell/model/BRVCoreDataManager.h"

#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>
#include <memory>

namespace library_test {

class EditorSheetFixture : public LibraryFixture {
protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    makeController();
    window = std::make_unique<AppWindow>();
    window->setContentView(controller->view());
    window->resize(400, 800);
    window->show();
    logLinesBefore = int(logLines().size());
  }

  // How many lines written to the log since the test began hold `text`.
  int newLogLines(const QString &text) const {
    const QStringList lines = logLines().mid(logLinesBefore);
    return int(std::count_if(lines.begin(), lines.end(), [&](const QString &l) { return l.contains(text); }));
  }

  void TearDown() override {
    LibraryFixture::TearDown();
    window.reset();
  }

  QString full(const QString &relative) const { return QDir(bundlePath).filePath(relative); }

  // A file holding its own name.
  void write(const QString &relative, const QByteArray &contents = {}) {
    QDir().mkpath(QFileInfo(full(relative)).path());
    QFile f(full(relative));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(contents.isEmpty() ? relative.toUtf8() : contents);
  }
  QByteArray read(const QString &relative) const {
    QFile f(full(relative));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  bool isFile(const QString &relative) const { return QFileInfo(full(relative)).isFile(); }
  bool isFolder(const QString &relative) const { return QFileInfo(full(relative)).isDir(); }

  // Every file and folder below `relative`, relative to it, sorted.
  QStringList tree(const QString &relative) const {
    QStringList entries;
    const QDir base(full(relative));
    for (QDirIterator it(base.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
      entries << base.relativeFilePath(it.next());
    }
    entries.sort();
    return entries;
  }

  BRVCDSourceListItem *withFolder(BRVCDSourceListItem *item, const QString &path) {
    item->setBundlePath(path);
    QDir().mkpath(full(path));
    return item;
  }

  // A video with its movie and PNG poster in `folder`; a still (`.png`) is its own poster.
  BRVCDVideo *videoWithFiles(BRVCDSourceListItem *container, const QString &folder, const QString &file) {
    BRVCDVideo *v = addVideo(container, QFileInfo(file).completeBaseName());
    v->setBundlePath(folder + "/" + file);
    write(v->bundlePath());
    if (file.endsWith(".png")) {
      v->setPosterImageFileName(v->bundlePath());
    } else {
      v->setPosterImageFileName(folder + "/" + QFileInfo(file).completeBaseName() + ".png");
      write(v->posterImageFileName());
    }
    return v;
  }

  template <class T> QList<T *> all(const QString &entity) {
    Error error;
    return BRVCoreDataManager::sharedInstance()->retrieveManagedObjectsAs<T>(entity, nullptr, &error).value();
  }

  void selectItems(const QList<BRVCDSourceListItem *> &items) {
    QList<int> rows;
    for (auto *item : items) {
      rows << list()->rowForItem(item);
    }
    list()->selectRowIndexes(rows, false);
  }
  QObject *selectedItem() { return list()->itemAtRow(list()->selectedRow()); }

  ScriptedPresenter presenter;
  PresenterScope scope{&presenter};
  std::unique_ptr<AppWindow> window;
  int logLinesBefore = 0;
};

} // namespace library_test
