// The library sidebar on a library of 10,000 videos under 500 students (4 dated lessons of 4 videos
// each), 20 model folders and 20 other folders of 50 videos: rebuilding the shown tree, expanding a
// student, and a search for a name word and for a camera-view code (each a full rebuild, as typing
// does).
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

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Fills a temporary store with a large sample library and times a real sidebar on it, from the
// controller to the painted rows. The constructor sets up the store, the controller and a shown
// view, then inserts folders and videos under three groups, saves once and refreshes the list. The
// benchmarks share one instance through library(), so state left in the list or search field
// carries over from one to the next. Building it and resetting between rounds stay outside the
// timed sections.
struct SidebarLibrary {
  QTemporaryDir dir;
  std::unique_ptr<BRVCoreDataStack> stack;
  std::unique_ptr<LibraryViewController> controller;
  QList<BRVCDStudent *> students;

  // The cast gives null when the entity's class is not T, and callers use the result unchecked, so
  // name and type must match.
  template <class T> T *insert(const QString &entity) {
    return dynamic_cast<T *>(
        EntityDescription::insertNewObjectForEntityForName(entity, stack->managedObjectContext()));
  }

  BRVCDVideo *video(const QString &title, int n) {
    auto *v = insert<BRVCDVideo>("Video");
    v->setTitle(title);
    v->setSortString(title);
    v->setBundlePath(QStringLiteral("media/%1.mov").arg(title));
    v->setMetadataViewID(n % 7);     // 0 (none) and the six views of Lookups
    v->setMetadataLabelColor(n % 8); // every label
    return v;
  }

  SidebarLibrary() {
    UserDefaults::standardUserDefaults()->setString(dir.path(), BundlePathUserDefault);
    BRVCoreDataStack::Hooks hooks;
    const QString bundle = dir.path() + "/Zembrix Data.zembrixdata";
    hooks.dataBundlePath = [bundle] { return bundle; };
    stack = std::make_unique<BRVCoreDataStack>(hooks);
    // Registered before the controller is made, because its constructor is handed no stack.
    BRVCoreDataStack::setApplicationStack(stack.get());
    controller = std::make_unique<LibraryViewController>();
    QWidget *view = controller->view();
    view->resize(300, 900);
    view->show();
    BRVCDVideoGroup *groups[3] = {};
    // A group's sort string is its index here: 0 takes the students, 1 the models, 2 the other
    // folders.
    for (BRVCDVideoGroup *g : controller->libraryItems()) {
      groups[g->sortString().toInt()] = g;
    }
    int n = 0;
    for (int s = 0; s < 500; ++s) {
      auto *student = insert<BRVCDStudent>("Student");
      const QString name = QStringLiteral("Student %1 Golfer").arg(s, 3, 10, QLatin1Char('0'));
      student->setTitle(name);
      student->setSortString(name);
      student->setGroup(groups[0]);
      students << student;
      for (int l = 0; l < 4; ++l) {
        auto *lesson = insert<BRVCDLesson>("Lesson");
        // Lessons fall in months 1, 4, 7 and 10, on days 1 to 28, which exist in any month: s =
        // 250, l = 2 gives 2026-07-27. ISO dates also sort by time when compared as text.
        const QString day = QDate(2026, 1 + l * 3, 1 + s % 28).toString(Qt::ISODate);
        lesson->setTitle(day);
        lesson->setSortString(day);
        lesson->setLessonDate(QDateTime(QDate::fromString(day, Qt::ISODate), QTime(12, 0)));
        lesson->setStudent(student);
        for (int v = 0; v < 4; ++v, ++n) {
          video(QStringLiteral("Swing %1").arg(n), n)->setLesson(lesson);
        }
      }
    }
    for (int f = 0; f < 20; ++f) {
      auto *model = insert<BRVCDModel>("Model");
      model->setTitle(QStringLiteral("Model %1").arg(f));
      model->setSortString(model->title());
      model->setGroup(groups[1]);
      auto *other = insert<BRVCDOtherFolder>("OtherFolder");
      other->setTitle(QStringLiteral("Folder %1").arg(f));
      other->setSortString(other->title());
      other->setGroup(groups[2]);
      // The students used up 0 to 7999, so models get the even numbers from 8000 and other folders
      // the odd ones, ending at 9999.
      for (int v = 0; v < 50; ++v, n += 2) {
        video(QStringLiteral("Model swing %1").arg(n), n)->setModel(model);
        video(QStringLiteral("Drill %1").arg(n + 1), n + 1)->setOtherFolder(other);
      }
    }
    stack->managedObjectContext()->save(nullptr);
    controller->refreshLibrary();
  }

  BRVSourceList *list() const { return controller->libraryList(); }

  // A rebuild as the user sees it: the tree reloaded and the visible rows laid out and painted.
  void refreshShown() {
    controller->refreshLibrary();
    // repaint() paints before it returns; update() would leave the painting to the event loop,
    // outside the measured time.
    list()->viewport()->repaint();
  }
};

// Built on the first call, by when the application object that widgets require must exist.
SidebarLibrary &library() {
  // Left to the end of the process: its widgets must not outlive the application object.
  static SidebarLibrary *lib = new SidebarLibrary;
  return *lib;
}

void RefreshLibrary(benchmark::State &state) {
  SidebarLibrary &lib = library();
  for (auto _ : state) {
    lib.refreshShown();
  }
  state.counters["rows"] = lib.list()->numberOfRows();
}

void ExpandStudent(benchmark::State &state) {
  SidebarLibrary &lib = library();
  BRVCDStudent *student = lib.students.at(250);
  for (auto _ : state) {
    state.PauseTiming();
    lib.list()->collapseItem(student);
    // Painted while the clock is stopped, so that no work left over from collapsing is counted as
    // expanding.
    lib.list()->viewport()->repaint();
    state.ResumeTiming();
    lib.list()->expandItem(student);
    lib.list()->viewport()->repaint();
  }
}

void search(benchmark::State &state, const QString &text) {
  SidebarLibrary &lib = library();
  SearchField *field = lib.controller->searchField();
  for (auto _ : state) {
    state.PauseTiming();
    // Emptied untimed, so that each timed setText goes from no search to the whole text.
    field->setText(QString());
    state.ResumeTiming();
    field->setText(text); // one keystroke's rebuild
    lib.list()->viewport()->repaint();
  }
  state.counters["rows"] = lib.list()->numberOfRows();
  // Cleared only after the rows are counted, so the counter shows the matches and the next
  // benchmark starts unfiltered.
  field->setText(QString());
}

void SearchWord(benchmark::State &state) {
  search(state, QStringLiteral("Golfer 2"));
}

void SearchViewCode(benchmark::State &state) {
  search(state, QStringLiteral("FO"));
}

} // namespace

BENCHMARK(RefreshLibrary)->Unit(benchmark::kMillisecond)->MinTime(1.0);
// Paused time does not count towards the minimum, so this runs longer than half a second.
BENCHMARK(ExpandStudent)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(SearchWord)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(SearchViewCode)->Unit(benchmark::kMillisecond)->MinTime(1.0);
