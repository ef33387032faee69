// Fetches whose constant has another type than the column: the rows found in the store must be the
// rows the same predicate matches in memory.
#include "support/StoreTestHelpers.h"

#include "platform/store/ManagedObjectContext.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/store/Predicate.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// One text, one whole-number and one single-precision attribute, so that a constant of a different
// type can be compared with each.
const char *kModel = R"({"identifier": "Coercion 1", "entities": [
 {"name": "Thing", "attributes": [{"name": "title", "type": "string"}, {"name": "rank", "type": "integer32"},
   {"name": "score", "type": "float"}], "relationships": []}
]})";

TEST(PredicateSqlCoercion, StoreFetchesFindWhatMemoryMatches) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString momd = dir.path() + "/Coercion.momd";
  ASSERT_TRUE(QDir().mkpath(momd));
  storeTestWriteFile(momd + "/v1.json", kModel);
  // The identifier here has to equal the one inside kModel, since it links the current version to
  // its file.
  storeTestWriteFile(momd + "/VersionInfo.json",
                     R"({"current": "Coercion 1", "versions": {"Coercion 1": "v1.json"}, "mappings": []})");
  Error error;
  std::unique_ptr<ManagedObjectModel> model = ManagedObjectModel::modelWithContentsOfURL(momd, &error);
  ASSERT_TRUE(model) << qPrintable(error.localizedDescription());
  const QString storePath = dir.path() + "/store.sql";
  {
    // The inner block destroys the writing context and coordinator before the file is opened
    // again, so the rows below are read from disk and not from objects still in memory.
    PersistentStoreCoordinator coordinator(model.get());
    ASSERT_TRUE(coordinator.addPersistentStore(SQLiteStoreType, {}, storePath, {}, &error));
    ManagedObjectContext context;
    context.setPersistentStoreCoordinator(&coordinator);
    struct Row {
      const char *title;
      int rank;
      float score;
    };
    for (Row r : {Row{"minus two", -2, 0.5f}, Row{"two", 2, 0.1f}, Row{"three", 3, 1.0f}}) {
      ManagedObject *o = EntityDescription::insertNewObjectForEntityForName("Thing", &context);
      o->setValueForKey(r.title, "title");
      o->setValueForKey(r.rank, "rank");
      o->setValueForKey(r.score, "score");
    }
    ASSERT_TRUE(context.save(&error)) << qPrintable(error.localizedDescription());
  }
  PersistentStoreCoordinator coordinator(model.get());
  ASSERT_TRUE(coordinator.addPersistentStore(SQLiteStoreType, {}, storePath, {}, &error));
  ManagedObjectContext context;
  context.setPersistentStoreCoordinator(&coordinator);
  const QList<ManagedObject *> all =
      context.executeFetchRequest(FetchRequest::fetchRequestWithEntityName("Thing"), &error).value();
  ASSERT_EQ(all.size(), 3);

  // Converting the constant to the column's type would change the answers. Cutting 2.5 to 2 would
  // lose "two" from rank < 2.5, and rounding -2.5 to -2 would lose "minus two" from rank > -2.5.
  // The float 0.1f is about 0.1000000015, not the double 0.1, so "two" does belong to score !=
  // 0.1. A number never equals a title, so the last case matches all three rows. Expected titles
  // are in alphabetical order, not insertion order.
  const struct {
    const char *format;
    QVariantList args;
    QStringList expected;
  } cases[] = {
      {"rank < %@", {2.5}, {"minus two", "two"}},
      {"rank != %@", {2.5}, {"minus two", "three", "two"}},
      {"rank > %@", {-2.5}, {"minus two", "three", "two"}},
      {"rank == %@", {2.0}, {"two"}},
      {"rank <= %@", {2}, {"minus two", "two"}},
      {"score != %@", {0.1}, {"minus two", "three", "two"}},
      {"title != %@", {2}, {"minus two", "three", "two"}},
  };
  for (const auto &c : cases) {
    PredicatePtr p = Predicate::withFormat(c.format, c.args, &error);
    ASSERT_TRUE(p) << c.format;
    // Both evaluations are held to the same literal list, not just to each other, so a mistake
    // shared by memory and SQL still shows.
    EXPECT_EQ(storeTestTitles(filteredUsingPredicate(all, *p)), c.expected) << c.format << " (in memory)";
    // A fresh context, so that every candidate comes from the store's own query.
    ManagedObjectContext fresh;
    fresh.setPersistentStoreCoordinator(&coordinator);
    FetchRequest request = FetchRequest::fetchRequestWithEntityName("Thing");
    request.predicate = p;
    const auto fetched = fresh.executeFetchRequest(request, &error);
    ASSERT_TRUE(fetched) << qPrintable(error.localizedDescription());
    EXPECT_EQ(storeTestTitles(*fetched), c.expected) << c.format;
  }
}

} // namespace
