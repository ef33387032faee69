// Library store timings on a library of thousands of videos: opening and fetching with predicates,
// reading a folder's videos, and saving one change.
#include "platform/foundation/Bundle.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "shell/model/BRVCoreDataStack.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// One on-disk store that the benchmarks share, filled once by the constructor. dir owns the folder
// and deletes it, database included, when the Library goes; model stays owned here because the
// coordinators are given only a raw pointer.
struct Library {
  QTemporaryDir dir;
  std::unique_ptr<ManagedObjectModel> model;
  QString path;

  Library(int lessons, int videosPerLesson) {
    BRVCoreDataStack::registerEntityClasses();
    model = ManagedObjectModel::modelWithContentsOfURL(
        Bundle::mainBundle().pathForResource("DataModel", "momd"), nullptr);
    path = dir.path() + "/Zembrix Data.sql";
    // Coordinator and context last only while the store is being filled; each benchmark later
    // opens path through its own pair.
    PersistentStoreCoordinator coordinator(model.get());
    coordinator.addPersistentStore(SQLiteStoreType, {}, path, {}, nullptr);
    ManagedObjectContext context;
    context.setPersistentStoreCoordinator(&coordinator);
    for (int l = 0; l < lessons; ++l) {
      ManagedObject *lesson = EntityDescription::insertNewObjectForEntityForName("Lesson", &context);
      lesson->setValueForKey(QString("Lesson %1").arg(l), "title");
      for (int v = 0; v < videosPerLesson; ++v) {
        ManagedObject *video = EntityDescription::insertNewObjectForEntityForName("Video", &context);
        video->setValueForKey(QString("Swing %1 of lesson %2").arg(v).arg(l), "title");
        video->setValueForKey(QString("STUDENTS/x/%1/swing-%2.mov").arg(l).arg(v), "bundlePath");
        // Only the to-one ends are set, "lesson" here and "video" on the markers;
        // BM_StoreLessonVideosAndMarkers reads the opposite ends, "videos" and "markers".
        video->setObjectForKey(lesson, "lesson");
        for (int m = 1; m <= 3; ++m) {
          ManagedObject *marker = EntityDescription::insertNewObjectForEntityForName("VideoMarker", &context);
          marker->setValueForKey(m, "position");
          marker->setValueForKey(m * 400, "timeValueMilliseconds");
          marker->setObjectForKey(video, "video");
        }
      }
    }
    // A single save covers the whole graph: for 200 lessons of 25 videos that is 200 + 5000 +
    // 15000 = 20200 objects.
    context.save(nullptr);
  }
};

// Builds the library on the first call and returns the same one afterwards. Callers ask for it
// before their timing loop, so the filling is not measured.
Library &library() {
  // QCoreApplication keeps references to argc and argv, so these must live as long as the
  // application does.
  static int argc = 1;
  static char name[] = "zembrix_bench";
  static char *argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) {
    static QCoreApplication app(argc, argv);
  }
  static Library lib(200, 25); // 5000 videos, 15000 markers
  return lib;
}

// Times a fetch of videos. The store is opened and the request built before the loop, so an
// iteration covers making a context, fetching and dropping the context.
void fetch(benchmark::State &state, const QString &format, const QVariantList &args) {
  Library &lib = library();
  PersistentStoreCoordinator coordinator(lib.model.get());
  coordinator.addPersistentStore(SQLiteStoreType, {}, lib.path, {}, nullptr);
  FetchRequest request = FetchRequest::fetchRequestWithEntityName("Video");
  // An empty format means no predicate, which selects all 5000 videos.
  request.predicate = format.isEmpty() ? nullptr : Predicate::withFormat(format, args);
  for (auto _ : state) {
    ManagedObjectContext context; // cold: every object is read from the file
    context.setPersistentStoreCoordinator(&coordinator);
    benchmark::DoNotOptimize(context.executeFetchRequest(request, nullptr));
  }
}

void BM_StoreFetchAllVideos(benchmark::State &state) {
  fetch(state, {}, {});
}
void BM_StoreFetchVideoByPath(benchmark::State &state) {
  // Matches one video: number 7 of lesson 150.
  fetch(state, "bundlePath == %@", {"STUDENTS/x/150/swing-7.mov"});
}
void BM_StoreSearchVideoTitles(benchmark::State &state) {
  // [cd] ignores case and diacritics, so this finds lesson 12 and also 120 to 129: 11 lessons of
  // 25, or 275 videos.
  fetch(state, "title CONTAINS[cd] %@", {"OF LESSON 12"});
}

// Opening a lesson in the sidebar: its videos and their markers.
void BM_StoreLessonVideosAndMarkers(benchmark::State &state) {
  Library &lib = library();
  PersistentStoreCoordinator coordinator(lib.model.get());
  coordinator.addPersistentStore(SQLiteStoreType, {}, lib.path, {}, nullptr);
  // Unlike in fetch(), one context serves the whole run, so after 200 iterations the loop returns
  // to lessons already read through it.
  ManagedObjectContext context;
  context.setPersistentStoreCoordinator(&coordinator);
  FetchRequest request = FetchRequest::fetchRequestWithEntityName("Lesson");
  const QList<ManagedObject *> lessons = *context.executeFetchRequest(request, nullptr);
  int n = 0;
  for (auto _ : state) {
    // Takes the next lesson on each iteration, wrapping at the end of the list. setForKey is a
    // getter here: it returns the set held under the key.
    for (ManagedObject *video : lessons.at(n++ % lessons.size())->setForKey("videos")) {
      benchmark::DoNotOptimize(video->setForKey("markers"));
    }
  }
}

void BM_StoreSaveOneChange(benchmark::State &state) {
  Library &lib = library();
  PersistentStoreCoordinator coordinator(lib.model.get());
  coordinator.addPersistentStore(SQLiteStoreType, {}, lib.path, {}, nullptr);
  ManagedObjectContext context;
  context.setPersistentStoreCoordinator(&coordinator);
  FetchRequest request = FetchRequest::fetchRequestWithEntityName("Video");
  request.fetchLimit = 1;
  ManagedObject *video = context.executeFetchRequest(request, nullptr)->first();
  int n = 0;
  for (auto _ : state) {
    // The volume steps through 0.00, 0.01 and so on to 0.99, then wraps, so consecutive iterations
    // always assign different values before saving.
    video->setValueForKey(float(n++ % 100) / 100.0f, "playbackVolume");
    context.save(nullptr);
  }
}

BENCHMARK(BM_StoreFetchAllVideos)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreFetchVideoByPath)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreSearchVideoTitles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreLessonVideosAndMarkers)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StoreSaveOneChange)->Unit(benchmark::kMicrosecond);

} // namespace
