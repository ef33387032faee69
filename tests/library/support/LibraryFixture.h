/*
 * Lets a test build a library tree and compare what the sidebar shows as plain text. SetUp opens
 * the stack; a test then calls makeController before it adds students or folders, because group()
 * finds their parents among the controller's items. context() and list() go through the current
 * stack and controller on each call, so nothing taken from them should be kept across makeStack.
 * After such a restart a new controller is needed too, and only what save() wrote can be expected
 * back.
 */
#pragma once

// A library in a temp folder for the sidebar's tests: the data bundle named by the user defaults (as
// the application finds it), a store stack registered as the application's, a library controller
// with its view, and helpers that add students, lessons, folders and videos.

#include "library/BRVSourceList.h"
#include "library/LibraryViewController.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/ui/SearchField.h"
#include "shell/model/BRVAppWorkspace.h"
#include "shell/model/BRVCDLesson.h"
#include "shell/model/BRVCDModel.h"
#include "shell/model/BRVCDOtherFolder.h"
#include "shell/model/BRVCDStudent.h"
#include "shell/model/BRVCDVideo.h"
#include "shell/model/BRVCDVideoGroup.h"
#include "shell/model/BRVCoreDataStack.h"
#include "shell/support/FileManagerNLTExtensions.h"
#include "tests/support/DiagnosticLogLines.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// Must stay in the global namespace: gtest finds PrintTo by the namespace of its argument, and
// QString lives there.
inline void PrintTo(const QString &text, std::ostream *out) {
  *out << '"' << text.toStdString() << '"';
}

namespace library_test {

using test_log::countLogLines;
using test_log::logLines;

class LibraryFixture : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    UserDefaults::standardUserDefaults()->setString(root.path(), BundlePathUserDefault);
    // Set before makeStack, whose hook hands this path to the stack.
    bundlePath = root.filePath("Zembrix Data.zembrixdata");
    makeStack();
  }

  void TearDown() override {
    controller.reset();
    BRVCoreDataStack::setApplicationStack(nullptr);
    stack.reset();
  }

  // A new stack on the same store, as after a restart (the controller goes first).
  void makeStack() {
    // The same order as in TearDown, with nothing to do on the first call. The old stack is closed
    // before a new one opens the same store.
    controller.reset();
    BRVCoreDataStack::setApplicationStack(nullptr);
    stack.reset();
    BRVCoreDataStack::Hooks hooks;
    hooks.dataBundlePath = [this] { return bundlePath; };
    // With an empty alert and an empty exit, a store error neither waits for an answer nor ends
    // the test process.
    hooks.presentCriticalAlert = [](const QString &, const QString &, const QStringList &) {};
    hooks.exitProcess = [](int) {};
    stack = std::make_unique<BRVCoreDataStack>(hooks);
    BRVCoreDataStack::setApplicationStack(stack.get());
  }

  ManagedObjectContext *context() { return stack->managedObjectContext(); }

  LibraryViewController *makeController() {
    controller = std::make_unique<LibraryViewController>();
    controller->view()->resize(300, 800);
    return controller.get();
  }
  BRVSourceList *list() { return controller->libraryList(); }

  // An unknown entity, or one of another class than T, records a failure and gives null.
  template <class T> T *insert(const QString &entity) {
    auto *o = dynamic_cast<T *>(EntityDescription::insertNewObjectForEntityForName(entity, context()));
    EXPECT_TRUE(o) << qPrintable(entity);
    return o;
  }

  // Needs a controller. A missing title is reported here by name and gives null.
  BRVCDVideoGroup *group(const QString &title) {
    for (BRVCDVideoGroup *g : controller->libraryItems()) {
      if (g->title() == title) {
        return g;
      }
    }
    ADD_FAILURE() << "no group " << title.toStdString();
    return nullptr;
  }

  BRVCDStudent *addStudent(const QString &forename, const QString &surname) {
    auto *s = insert<BRVCDStudent>("Student");
    s->setAbForename(forename);
    s->setAbSurname(surname);
    // The forename leads in the sort string too, so students sort by forename.
    s->setTitle(forename + " " + surname);
    s->setSortString(forename + " " + surname);
    s->setGroup(group("STUDENTS"));
    return s;
  }

  BRVCDLesson *addLesson(BRVCDStudent *student, const QString &day) {
    auto *l = insert<BRVCDLesson>("Lesson");
    l->setTitle(day);
    l->setSortString(day);
    // `day` is an ISO date such as 2024-03-05, whose text sorts in date order. Noon keeps the
    // lesson on that day even if a time zone shifts it by a few hours.
    l->setLessonDate(QDateTime(QDate::fromString(day, Qt::ISODate), QTime(12, 0)));
    l->setStudent(student);
    return l;
  }

  // The entity name must belong to Folder, as in addFolder<BRVCDModel>("Model", "MODELS",
  // "Swings").
  template <class Folder>
  Folder *addFolder(const QString &entity, const QString &groupTitle, const QString &title) {
    auto *f = insert<Folder>(entity);
    f->setTitle(title);
    f->setSortString(title);
    f->setGroup(group(groupTitle));
    return f;
  }

  // A movie (no file: it counts as a movie) or, with `picture`, a real PNG in the data bundle.
  BRVCDVideo *addVideo(BRVCDSourceListItem *container, const QString &title, qint64 viewID = 0,
                       bool picture = false) {
    auto *v = insert<BRVCDVideo>("Video");
    v->setTitle(title);
    v->setSortString(title);
    v->setMetadataViewID(viewID);
    // The path is relative to the bundle and built from the title: "A" gives media/A.png or
    // media/A.mov. Two pictures with one title would share a file.
    const QString file = QStringLiteral("media/%1.%2").arg(title, picture ? "png" : "mov");
    v->setBundlePath(file);
    if (picture) {
      QDir().mkpath(QDir(bundlePath).filePath("media"));
      QImage image(4, 4, QImage::Format_RGB32);
      image.fill(Qt::red);
      EXPECT_TRUE(image.save(QDir(bundlePath).filePath(file)));
    }
    // Sets exactly one relation, by the container's class. A null container or one of another
    // class, such as a student, leaves the video without a parent.
    if (auto *lesson = qobject_cast<BRVCDLesson *>(container)) {
      v->setLesson(lesson);
    } else if (auto *model = qobject_cast<BRVCDModel *>(container)) {
      v->setModel(model);
    } else if (auto *other = qobject_cast<BRVCDOtherFolder *>(container)) {
      v->setOtherFolder(other);
    } else if (auto *g = qobject_cast<BRVCDVideoGroup *>(container)) {
      v->setVideoGroup(g);
    }
    return v;
  }

  void save() {
    Error error;
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(context()->save(&error)) << qPrintable(error.localizedDescription());
  }

  // The titles the list shows, one per visible row, indented by level (lessons by their stored day,
  // whatever the locale's date style).
  QStringList shownRows() {
    QStringList rows;
    for (int row = 0; row < list()->numberOfRows(); ++row) {
      auto *item = qobject_cast<BRVCDSourceListItem *>(list()->itemAtRow(row));
      const QString title = !item                               ? QStringLiteral("?")
                            : qobject_cast<BRVCDLesson *>(item) ? item->sortString()
                                                                : item->title();
      // Two spaces per level: a row at level 2 starts with four.
      rows << QString(list()->levelForRow(row) * 2, u' ') + title;
    }
    return rows;
  }

  QTemporaryDir root;
  QString bundlePath;
  // Declared before the controller, so that the controller is destroyed first even without
  // TearDown.
  std::unique_ptr<BRVCoreDataStack> stack;
  std::unique_ptr<LibraryViewController> controller;
};

} // namespace library_test
