// The object store on real SQLite files in a temp folder, with a small model of its own.
#include "support/StoreTestHelpers.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/store/EntityMigrationPolicy.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/store/Predicate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Folder -> items (cascade), item -> tags (cascade), shelf -> books (deny), note -> any item (no inverse).
const char *kModelV2 = R"({"identifier": "Test 2", "entities": [
 {"name": "Base", "abstract": true, "attributes": [{"name": "title", "type": "string"},
   {"name": "rank", "type": "integer32", "default": -1}], "relationships": []},
 {"name": "Folder", "parent": "Base", "attributes": [],
   "relationships": [{"name": "items", "destination": "Item", "inverse": "folder", "toMany": true, "deleteRule": "cascade"}]},
 {"name": "Item", "parent": "Base", "attributes": [{"name": "size", "type": "double"}, {"name": "flag", "type": "boolean"},
   {"name": "when", "type": "date"}, {"name": "blob", "type": "binary"}],
   "relationships": [{"name": "folder", "destination": "Folder", "inverse": "items"},
     {"name": "tags", "destination": "Tag", "inverse": "item", "toMany": true, "deleteRule": "cascade"}]},
 {"name": "Tag", "attributes": [{"name": "ms", "type": "integer64"}, {"name": "position", "type": "integer64"}],
   "relationships": [{"name": "item", "destination": "Item", "inverse": "tags"}]},
 {"name": "Shelf", "attributes": [{"name": "title", "type": "string"}],
   "relationships": [{"name": "books", "destination": "Book", "inverse": "shelf", "toMany": true, "deleteRule": "deny"}]},
 {"name": "Book", "attributes": [], "relationships": [{"name": "shelf", "destination": "Shelf", "inverse": "books"}]},
 {"name": "Note", "attributes": [{"name": "text", "type": "string"}],
   "relationships": [{"name": "about", "destination": "Base"}]}
]})";

// Version 1: items without "flag"/"when"/"blob", tags counting "ticks" instead of "ms", no notes.
const char *kModelV1 = R"({"identifier": "Test 1", "entities": [
 {"name": "Base", "abstract": true, "attributes": [{"name": "title", "type": "string"},
   {"name": "rank", "type": "integer32", "default": -1}], "relationships": []},
 {"name": "Folder", "parent": "Base", "attributes": [{"name": "legacy", "type": "string"}],
   "relationships": [{"name": "items", "destination": "Item", "inverse": "folder", "toMany": true, "deleteRule": "cascade"}]},
 {"name": "Item", "parent": "Base", "attributes": [{"name": "size", "type": "double"}],
   "relationships": [{"name": "folder", "destination": "Folder", "inverse": "items"},
     {"name": "tags", "destination": "Tag", "inverse": "item", "toMany": true, "deleteRule": "cascade"}]},
 {"name": "Tag", "attributes": [{"name": "ticks", "type": "integer64"}, {"name": "position", "type": "integer64"}],
   "relationships": [{"name": "item", "destination": "Item", "inverse": "tags"}]},
 {"name": "Shelf", "attributes": [{"name": "title", "type": "string"}],
   "relationships": [{"name": "books", "destination": "Book", "inverse": "shelf", "toMany": true, "deleteRule": "deny"}]},
 {"name": "Book", "attributes": [], "relationships": [{"name": "shelf", "destination": "Shelf", "inverse": "books"}]}
]})";

// Ticks are tenths of a millisecond in version 1.
class TicksToMilliseconds : public EntityMigrationPolicy {
public:
  // Builds one new tag by hand for a version 1 tag and records the pair with the manager. The link
  // to the item is not copied here, yet the migration test finds both tags in their item, so
  // relationships are restored outside this method.
  bool createDestinationInstancesForSourceInstance(ManagedObject *source, const EntityMapping &mapping,
                                                   MigrationManager *manager, Error *) override {
    ManagedObject *tag = manager->destinationContext()->insertNewObjectForEntity(mapping.destinationEntity);
    tag->setValueForKey(source->valueForKey("position"), "position");
    // Integer division drops the remainder: 12345 ticks become 1234 ms and 7 ticks become 0. The
    // migration test expects exactly these values.
    tag->setValueForKey(source->valueForKey("ticks").toLongLong() / 10, "ms");
    manager->associateSourceInstance(source, tag, mapping);
    return true;
  }
};

// A file that cannot be opened gives the same empty array as an empty file, so a comparison of two
// reads means something only if the file exists.
QByteArray readFile(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A resource folder holding both versions; `withMapping` supplies the Tag policy.
QString writeModelFolder(const QString &root, bool withMapping, bool currentIsV2 = true) {
  const QString momd = root + "/Test.momd";
  QDir().mkpath(momd);
  storeTestWriteFile(momd + "/v1.json", kModelV1);
  storeTestWriteFile(momd + "/v2.json", kModelV2);
  // Both versions are listed whichever is current. The current identifier decides which model the
  // folder loads as, so the same files can produce a version 1 store or a version 2 program.
  QByteArray info = R"({"current": ")" + QByteArray(currentIsV2 ? "Test 2" : "Test 1") +
                    R"(", "versions": {"Test 1": "v1.json", "Test 2": "v2.json"}, "mappings": [)";
  // The policy is found by its text name, which must match the name passed to registerPolicyClass
  // in SetUp.
  if (withMapping) {
    info +=
        R"({"source": "Test 1", "destination": "Test 2", "entityPolicies": {"Tag": "TicksToMilliseconds"}})";
  }
  info += "]}";
  storeTestWriteFile(momd + "/VersionInfo.json", info);
  return momd;
}

// A format that does not parse is recorded as a test failure and a null pointer is returned,
// without stopping the test. Use it for formats that are meant to be valid; tests of bad formats
// call withFormat directly.
PredicatePtr P(const QString &format, const QVariantList &args = {}) {
  Error error;
  PredicatePtr p = Predicate::withFormat(format, args, &error);
  EXPECT_TRUE(p) << qPrintable(format) << ": " << qPrintable(error.localizedDescription());
  return p;
}

// Gives a test its own temp folder with both model versions and an open, empty version 2 store.
// Tests write through the context, call save(), and call open() to start again from what reached
// the file.
class StoreTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // Registered before a store is opened, because a migration looks the policy up by name while
    // the store is being added.
    EntityMigrationPolicy::registerPolicyClass<TicksToMilliseconds>("TicksToMilliseconds");
    momd = writeModelFolder(dir.path(), true);
    storePath = dir.path() + "/store.sql";
    open();
  }

  // Acts like a restart of the program: unsaved changes are dropped and the store is read from its
  // file again. Objects obtained earlier belong to the old context, so the tests fetch them anew
  // afterwards. An empty argument means the fixture's own model folder.
  void open(const QString &modelFolder = {}) {
    // Teardown runs from user to used: the context works on the coordinator, and the coordinator
    // was given a raw pointer to the model. Replacing the model first would leave that pointer
    // dangling.
    context.reset();
    coordinator.reset();
    Error error;
    model = ManagedObjectModel::modelWithContentsOfURL(modelFolder.isEmpty() ? momd : modelFolder, &error);
    ASSERT_TRUE(model) << qPrintable(error.localizedDescription());
    coordinator = std::make_unique<PersistentStoreCoordinator>(model.get());
    // With these options an older store is migrated while it is added. StoresThatCannotBeOpened
    // passes {} instead and expects the same kind of store to be refused.
    ASSERT_TRUE(coordinator->addPersistentStore(SQLiteStoreType, {}, storePath, {true, true, true}, &error))
        << qPrintable(error.localizedDescription());
    context = std::make_unique<ManagedObjectContext>();
    context->setPersistentStoreCoordinator(coordinator.get());
  }

  ManagedObject *insert(const QString &entity, const QString &title = {}) {
    ManagedObject *o = EntityDescription::insertNewObjectForEntityForName(entity, context.get());
    EXPECT_TRUE(o);
    // The test is for null, not empty: an omitted title leaves the attribute alone, while an
    // explicit "" would be stored. Tag, Book and Note have no title attribute and are inserted
    // without one.
    if (!title.isNull()) {
      o->setValueForKey(title, "title");
    }
    return o;
  }

  // A failed fetch records a test failure and returns an empty list, so callers can use the result
  // directly. An expectation that the list is empty may then still pass, but the test as a whole
  // has failed.
  QList<ManagedObject *> fetch(const QString &entity, PredicatePtr predicate = {},
                               QList<SortDescriptor> sort = {}) {
    FetchRequest r = FetchRequest::fetchRequestWithEntityName(entity);
    r.predicate = predicate;
    r.sortDescriptors = sort;
    Error error;
    auto result = context->executeFetchRequest(r, &error);
    EXPECT_TRUE(result) << qPrintable(error.localizedDescription());
    return result.value_or(QList<ManagedObject *>());
  }

  void save() {
    Error error;
    // A fatal assertion inside a helper leaves only the helper. The calling test runs on after a
    // failed save, though it is already marked as failed.
    ASSERT_TRUE(context->save(&error)) << qPrintable(error.localizedDescription());
  }

  // Members are destroyed in reverse order: context, coordinator, model, and the folder last. The
  // store is thus closed before its file is removed, and the model outlives the coordinator that
  // points to it.
  QTemporaryDir dir;
  QString momd, storePath;
  std::unique_ptr<ManagedObjectModel> model;
  std::unique_ptr<PersistentStoreCoordinator> coordinator;
  std::unique_ptr<ManagedObjectContext> context;
};

TEST_F(StoreTest, ValuesSurviveReopenWithTheirTypes) {
  ManagedObject *item = insert("Item", "Swing");
  const QDateTime when = QDateTime::fromString("2019-03-07T10:11:12.345Z", Qt::ISODateWithMs);
  item->setValueForKey(2.5, "size");
  item->setValueForKey(true, "flag");
  item->setValueForKey(when, "when");
  // The length is given because the data starts with a zero byte, which would end a C string at
  // once. Two bytes plus "tiff" make 6.
  item->setValueForKey(QByteArray("\x00\x01tiff", 6), "blob");
  item->setValueForKey("42", "rank"); // converted to the attribute's type
  EXPECT_EQ(insert("Item", "Plain")->valueForKey("rank").toLongLong(), -1); // the default
  save();
  EXPECT_FALSE(context->hasChanges());

  open();
  QList<ManagedObject *> items = fetch("Item", P("title == %@", {"Swing"}));
  ASSERT_EQ(items.size(), 1);
  ManagedObject *back = items.first();
  EXPECT_EQ(back->valueForKey("size").toDouble(), 2.5);
  // The type is checked as well as the value, because SQLite has no boolean type: a plain integer
  // 1 would pass toBool() just the same.
  EXPECT_EQ(back->valueForKey("flag").typeId(), QMetaType::Bool);
  EXPECT_TRUE(back->valueForKey("flag").toBool());
  EXPECT_EQ(back->valueForKey("when").toDateTime(), when);
  EXPECT_EQ(back->valueForKey("blob").toByteArray(), QByteArray("\x00\x01tiff", 6));
  EXPECT_EQ(back->valueForKey("rank").toLongLong(), 42);
  EXPECT_FALSE(back->valueForKey("title").isNull());
  EXPECT_FALSE(back->valueForKey("folder").isValid()); // nil to-one
}

// Three kinds of pending change are laid over saved rows: an insert, an edit and a deletion. The
// fetch has to combine the file's rows with the context's state, as neither alone gives the right
// answer.
TEST_F(StoreTest, FetchSeesUnsavedInsertsAndChangesButNotDeletions) {
  ManagedObject *a = insert("Item", "alpha");
  ManagedObject *b = insert("Item", "beta");
  insert("Folder", "alpha folder");
  save();
  insert("Item", "gamma");                // unsaved insert
  b->setValueForKey("alphabet", "title"); // unsaved change that now matches
  context->deleteObject(a);               // pending deletion
  // In the file this row still says "beta", so a query on the stored titles would miss it and
  // would find the deleted "alpha" instead.
  EXPECT_EQ(storeTestTitles(fetch("Item", P("title BEGINSWITH %@", {"alpha"}))), QStringList{"alphabet"});
  EXPECT_EQ(storeTestTitles(fetch("Item")), (QStringList{"alphabet", "gamma"}));
  // The abstract parent fetches every sub-entity.
  EXPECT_EQ(storeTestTitles(fetch("Base", P("title CONTAINS %@", {"alph"}))),
            (QStringList{"alpha folder", "alphabet"}));
  EXPECT_EQ(storeTestTitles(fetch("Item", {}, {SortDescriptor::withKey("title", false)})),
            (QStringList{"alphabet", "gamma"}));
}

TEST_F(StoreTest, PredicatesMatchInTheStoreAsInMemory) {
  ManagedObject *folder = insert("Folder", "Lessons");
  struct Row {
    const char *title;
    double size;
  };
  // The titles differ by accent, by case, by length and by quote characters, and one is itself a
  // piece of SQL. The sizes 1 to 5 are distinct, so a size range picks out known rows.
  for (Row r : {Row{"Café", 1.0}, Row{"cafe", 2.0}, Row{"Cafeteria", 3.0}, Row{"it's \"quoted\"", 4.0},
                Row{"x' OR 1=1 --", 5.0}}) {
    ManagedObject *item = insert("Item", r.title);
    item->setValueForKey(r.size, "size");
    item->setObjectForKey(folder, "folder");
  }
  // This item has neither size nor folder, which makes it the probe for nil: it must fail size <=
  // 4, pass its negation, and count as different from any folder title.
  insert("Item", "elsewhere");
  save();
  open(); // fetch from the file, then the same from memory
  struct Case {
    QString format;
    QVariantList args;
    QStringList expected;
  };
  // Titles are listed in character-code order, capitals first and "e" before "é". Some cases turn
  // on one character: LIKE "caf?" takes exactly one more, so "Cafeteria" is out, and "afe" reaches
  // "Café" only because [d] ignores the accent. The range from 2.0 up to 4.0 includes its lower
  // end and not its upper. The title that looks like SQL must match itself alone; read as SQL it
  // would match every row.
  const QList<Case> cases = {
      {"title == %@", {"cafe"}, {"cafe"}},
      {"title ==[cd] %@", {"CAFE"}, {"Café", "cafe"}},
      {"title BEGINSWITH[c] %@", {"caf"}, {"Cafeteria", "Café", "cafe"}},
      {"title CONTAINS[d] %@", {"afe"}, {"Cafeteria", "Café", "cafe"}},
      {"title ENDSWITH %@", {"ria"}, {"Cafeteria"}},
      {"title LIKE[c] %@", {"caf?"}, {"Café", "cafe"}},
      {"title == %@", {"x' OR 1=1 --"}, {"x' OR 1=1 --"}},
      {"title == %@", {"it's \"quoted\""}, {"it's \"quoted\""}},
      {"size >= %f AND size < %f", {2.0, 4.0}, {"Cafeteria", "cafe"}},
      {"size > 4 OR title == 'cafe'", {}, {"cafe", "x' OR 1=1 --"}},
      {"NOT (size <= 4)", {}, {"elsewhere", "x' OR 1=1 --"}}, // nil is not <= 4
      {"folder.title == %@", {"Lessons"}, {"Cafeteria", "Café", "cafe", "it's \"quoted\"", "x' OR 1=1 --"}},
      {"folder == nil", {}, {"elsewhere"}},
      // Through a to-one that is empty for "elsewhere": the key path is nil there.
      {"folder.title != %@", {"Lessons"}, {"elsewhere"}},
      {"folder.title == nil", {}, {"elsewhere"}},
      {"folder.title != nil", {}, {"Cafeteria", "Café", "cafe", "it's \"quoted\"", "x' OR 1=1 --"}},
      {"folder.title BEGINSWITH %@",
       {"Less"},
       {"Cafeteria", "Café", "cafe", "it's \"quoted\"", "x' OR 1=1 --"}},
      {"size IN %@", {QVariantList{1.0, 5.0}}, {"Café", "x' OR 1=1 --"}},
      {"%K == %@", {"title", "cafe"}, {"cafe"}},
  };
  // These objects serve as the candidates for the in-memory evaluation, so both ways of matching
  // look at the same saved items.
  const QList<ManagedObject *> all = fetch("Item");
  // Once from a clean context (the rows come from SQL alone), once with an unrelated unsaved change.
  for (const bool unsavedChanges : {false, true}) {
    // The pending folder has no items and is of another entity, so the expected lists stay as they
    // are. What changes is that the context now has unsaved work to take into account during a
    // fetch. The insert is not undone, so the clean pass has to come first.
    if (unsavedChanges) {
      insert("Folder", "Spare");
      ASSERT_TRUE(context->hasChanges());
    }
    for (const Case &c : cases) {
      PredicatePtr p = P(c.format, c.args);
      ASSERT_TRUE(p);
      EXPECT_EQ(storeTestTitles(fetch("Item", p)), c.expected)
          << qPrintable(c.format) << (unsavedChanges ? " (unsaved changes)" : "");
      EXPECT_EQ(storeTestTitles(filteredUsingPredicate(all, *p)), c.expected)
          << qPrintable(c.format) << " (in memory)";
    }
  }
  // The unsaved "Spare" folder is still in the context here. The count of 5 below holds only if
  // the saved folder comes first in this unsorted fetch.
  ManagedObject *folderBack = fetch("Folder").first();
  EXPECT_EQ(fetch("Item", P("folder == %@", {QVariant::fromValue(folderBack)})).size(), 5);
  // ANY needs just one matching item. With [c] alone "CAFE" equals "cafe" but not "Café", and that
  // single match is enough to return the folder; "Spare" has no items and stays out.
  EXPECT_EQ(storeTestTitles(fetch("Folder", P("ANY items.title ==[c] %@", {"CAFE"}))),
            QStringList{"Lessons"});
}

TEST_F(StoreTest, BadFormatsAndUnknownKeysAreErrors) {
  // In turn: no right-hand side, a placeholder without an argument, an unclosed parenthesis, an
  // unknown operator and an unclosed quote. Both the null result and a filled-in error are
  // required.
  for (const char *format : {"title ==", "title == %@", "(title == 'a'", "title ~ 'a'", "title == 'open"}) {
    Error error;
    EXPECT_FALSE(Predicate::withFormat(format, {}, &error)) << format;
    EXPECT_TRUE(error) << format;
  }
  Error error;
  FetchRequest r = FetchRequest::fetchRequestWithEntityName("Item");
  // The format itself is valid and P() would fail the test if it were not. Whether a key exists
  // depends on the entity, so this error can appear only when the fetch runs.
  r.predicate = P("nosuchkey == 1");
  EXPECT_FALSE(context->executeFetchRequest(r, &error));
  EXPECT_TRUE(error);
  EXPECT_FALSE(context->executeFetchRequest(FetchRequest::fetchRequestWithEntityName("Nope"), &error));
}

TEST_F(StoreTest, InversesStayInStepAndMovesAreSaved) {
  ManagedObject *first = insert("Folder", "first");
  ManagedObject *second = insert("Folder", "second");
  ManagedObject *item = insert("Item", "swing");
  // Adding from the to-many side must set the item's to-one side without a second call.
  first->addObjectToSet(item, "items");
  EXPECT_EQ(item->objectForKey("folder"), first);
  save();
  open();
  ManagedObject *firstBack = fetch("Folder", P("title == 'first'")).first();
  ManagedObject *secondBack = fetch("Folder", P("title == 'second'")).first();
  // Reading the set here loads it before the move, so the checks below cover sets already in
  // memory. The part after the next open() covers sets that have not been read yet.
  ASSERT_EQ(firstBack->setForKey("items").size(), 1);
  ManagedObject *itemBack = firstBack->setForKey("items").first();
  int changes = 0;
  // Counts the signals for this one key. The move must announce the new folder's set exactly once,
  // even though the change was made on the item's side.
  QObject::connect(secondBack, &ManagedObject::valueChanged,
                   [&](const QString &key) { changes += key == "items"; });
  itemBack->setObjectForKey(secondBack, "folder"); // moving between sets
  EXPECT_TRUE(firstBack->setForKey("items").isEmpty());
  EXPECT_EQ(secondBack->setForKey("items"), QList<ManagedObject *>{itemBack});
  EXPECT_EQ(changes, 1);
  // A set read for the first time after a move in memory reflects the move.
  open();
  // In the file the item still belongs to "first". If the set were filled from the stored rows
  // alone, it would wrongly contain the item that has just been moved.
  fetch("Item").first()->setObjectForKey(fetch("Folder", P("title == 'second'")).first(), "folder");
  EXPECT_TRUE(fetch("Folder", P("title == 'first'")).first()->setForKey("items").isEmpty());
  save();
  open();
  EXPECT_EQ(fetch("Folder", P("title == 'second'")).first()->setForKey("items").size(), 1);
  Q_UNUSED(first);
  Q_UNUSED(second);
}

// Goes through cascade, deny and nullify on one store. Cascade shows its effect at once in memory,
// before the save, while deny is checked at the save and not when the object is deleted.
TEST_F(StoreTest, DeleteRules) {
  ManagedObject *folder = insert("Folder", "folder");
  ManagedObject *item = insert("Item", "item");
  item->setObjectForKey(folder, "folder");
  for (int i = 1; i <= 3; ++i) {
    ManagedObject *tag = insert("Tag");
    tag->setValueForKey(i, "position");
    tag->setObjectForKey(item, "item");
  }
  ManagedObject *note = insert("Note");
  note->setObjectForKey(item, "about");
  ManagedObject *shelf = insert("Shelf", "shelf");
  insert("Book")->setObjectForKey(shelf, "shelf");
  save();

  // Cascade: the folder takes its item and the item its tags; the note (no inverse) forgets it.
  context->deleteObject(folder);
  EXPECT_TRUE(item->isDeleted());
  EXPECT_TRUE(fetch("Tag").isEmpty());
  // The note's relationship has no inverse in the model, so no set on the item leads back to the
  // note. The reference must be cleared all the same, or it would point to a deleted object.
  EXPECT_EQ(note->objectForKey("about"), nullptr);
  save();
  open();
  EXPECT_TRUE(fetch("Item").isEmpty());
  EXPECT_TRUE(fetch("Tag").isEmpty());
  EXPECT_EQ(fetch("Note").size(), 1);
  EXPECT_EQ(fetch("Note").first()->objectForKey("about"), nullptr);

  // Deny: the save fails, names the relationship, and writes nothing.
  ManagedObject *shelfBack = fetch("Shelf").first();
  context->deleteObject(shelfBack);
  Error error;
  // The shelf still has a book, so its deny rule stops the save. The deletion stays pending, which
  // is why hasChanges() is still true.
  EXPECT_FALSE(context->save(&error));
  EXPECT_FALSE(error.userInfo().value(ErrorDetailedErrorsKey).toList().isEmpty());
  EXPECT_TRUE(context->hasChanges());
  // Reopening throws the pending deletion away and shows that the shelf is still in the file.
  open();
  EXPECT_EQ(fetch("Shelf").size(), 1);

  // Nullify: deleting the book empties the shelf's set.
  ManagedObject *book = fetch("Book").first();
  // Taken before the deletion, since the book's own link may no longer lead to the shelf
  // afterwards. The model states no delete rule for this relationship, so the default applies.
  ManagedObject *shelfAgain = book->objectForKey("shelf");
  context->deleteObject(book);
  EXPECT_TRUE(shelfAgain->setForKey("books").isEmpty());
  save();
}

TEST_F(StoreTest, DeletingAnUnsavedInsertDiscardsIt) {
  ManagedObject *folder = insert("Folder", "kept");
  save();
  // Inserted after the save, so the item has no row in the file. Deleting it must take it out of
  // the inserted objects and the folder's set, leaving nothing for the next save to write.
  ManagedObject *item = insert("Item", "fleeting");
  item->setObjectForKey(folder, "folder");
  context->deleteObject(item);
  EXPECT_FALSE(context->insertedObjects().contains(item));
  EXPECT_TRUE(folder->setForKey("items").isEmpty());
  EXPECT_TRUE(fetch("Item").isEmpty());
  save();
  open();
  EXPECT_TRUE(fetch("Item").isEmpty());
}

TEST_F(StoreTest, URIsRoundTripAndForeignOnesAreRefused) {
  ManagedObject *item = insert("Item", "swing");
  const QUrl temporary = item->objectID().URIRepresentation();
  EXPECT_EQ(context->objectForURIRepresentation(temporary), item);
  save();
  const QUrl uri = item->objectID().URIRepresentation();
  // Saving replaces the temporary ID with a permanent one, so a URI that is to be kept must be
  // taken after the save. Within the context, both forms find the object while they are current.
  EXPECT_NE(uri, temporary);
  EXPECT_EQ(context->objectForURIRepresentation(uri), item);
  // Kept as text so that the lookup after reopening starts from a plain string, as it would in a
  // later run of the program.
  const QString text = uri.toString();
  open();
  ManagedObject *back = context->objectForURIRepresentation(QUrl(text));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->valueForKey("title").toString(), "swing");
  EXPECT_EQ(back->objectID().URIRepresentation(), uri);

  const QString host = uri.host();
  // Most variants alter one part of a valid URI: the host, entity, row key, scheme or query.
  // Putting "/p99" for "/p" makes p1 into p991, a row that does not exist. "Base" is a real but
  // abstract parent of Item and must be refused too. The rest are a plain path, an empty string
  // and a key with SQL appended.
  for (const QString &foreign :
       {QString(text).replace(host, "00000000-0000-0000-0000-000000000000"),
        QString(text).replace("/Item/", "/Folder/"), QString(text).replace("/Item/", "/Base/"),
        QString(text).replace("/Item/", "/Nope/"), QString(text).replace("/p", "/p99"),
        QString(text).replace("/p", "/x"), QString(text).replace("x-zembrix-store", "file"), text + "?a=1",
        QString("/etc/passwd"), QString(),
        QString("x-zembrix-store://%1/Item/p1;DROP TABLE Item").arg(host)}) {
    EXPECT_EQ(context->objectForURIRepresentation(QUrl(foreign)), nullptr) << qPrintable(foreign);
  }
  // After all refused lookups the table and its one item are still there.
  EXPECT_EQ(fetch("Item").size(), 1);
}

TEST_F(StoreTest, ChangeNotificationsReportInsertsUpdatesAndDeletes) {
  // Saved before the observer is added, so this object can later be reported as updated, not as
  // inserted.
  ManagedObject *kept = insert("Item", "kept");
  save();
  int posts = 0;
  // The observer's callback writes to these by reference. They are declared before it, so they are
  // destroyed after it has been removed. A new post replaces the lists of the one before.
  ManagedObjectList inserted, updated, deleted;
  ScopedObserver observer = NotificationCenter::defaultCenter()->addScopedObserver(
      nullptr, ManagedObjectContextObjectsDidChangeNotification, context.get(), [&](const Notification &n) {
        ++posts;
        inserted = n.userInfo().value(InsertedObjectsKey).value<ManagedObjectList>();
        updated = n.userInfo().value(UpdatedObjectsKey).value<ManagedObjectList>();
        deleted = n.userInfo().value(DeletedObjectsKey).value<ManagedObjectList>();
      });
  ManagedObject *fresh = insert("Item", "fresh");
  kept->setValueForKey(3.0, "size");
  QCoreApplication::processEvents(); // coalesced into one post from the event loop
  EXPECT_EQ(posts, 1);
  EXPECT_EQ(inserted, ManagedObjectList{fresh});
  EXPECT_EQ(updated, ManagedObjectList{kept});
  context->deleteObject(kept);
  // Posts the pending changes at once, without waiting for the event loop; the count rises to 2
  // before control returns here.
  context->processPendingChanges();
  EXPECT_EQ(posts, 2);
  EXPECT_EQ(deleted, ManagedObjectList{kept});
}

TEST_F(StoreTest, ObjectsWithoutAContextKeepEverythingInMemory) {
  // Detached objects are owned by the test, not by a context. Values, relationships with their
  // inverses, and predicates must work on them without a store.
  std::unique_ptr<ManagedObject> folder = ManagedObject::createDetached(model->entityNamed("Folder"));
  std::unique_ptr<ManagedObject> item = ManagedObject::createDetached(model->entityNamed("Item"));
  ASSERT_TRUE(folder && item);
  item->setValueForKey(1.5, "size");
  folder->addObjectToSet(item.get(), "items");
  EXPECT_EQ(item->objectForKey("folder"), folder.get());
  EXPECT_EQ(item->valueForKey("size").toDouble(), 1.5);
  EXPECT_EQ(item->managedObjectContext(), nullptr);
  EXPECT_TRUE(P("folder.title == nil")->evaluateWithObject(item.get()));
  // An abstract entity has no instances of its own, so creating one gives null.
  EXPECT_FALSE(ManagedObject::createDetached(model->entityNamed("Base")));
  // Inserting one later takes its attributes into the context.
  ManagedObject *adopted = context->insertObject(std::move(item));
  ASSERT_TRUE(adopted);
  EXPECT_EQ(adopted->objectForKey("folder"), nullptr);
  save();
  open();
  EXPECT_EQ(fetch("Item").first()->valueForKey("size").toDouble(), 1.5);
}

// For tests that decide for themselves what is at the store path before it is opened: an older
// store, a damaged file or one from a different model.
class StoreFileTest : public StoreTest {
protected:
  // The base SetUp is not called, because it would create a version 2 store at this path. Only the
  // folder check, policy registration and store path are repeated; momd, model, coordinator and
  // context start out empty.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    EntityMigrationPolicy::registerPolicyClass<TicksToMilliseconds>("TicksToMilliseconds");
    storePath = dir.path() + "/store.sql";
  }
  // Makes a version 1 store with one folder, one item and two tags.
  void makeVersion1Store() {
    // Kept in a subfolder with version 1 as current, so it does not collide with the version 2
    // folder that the tests write into the temp folder itself.
    const QString v1 = writeModelFolder(dir.path() + "/v1only", true, false);
    open(v1);
    ManagedObject *folder = insert("Folder", "folder");
    // Version 2 has no such attribute, so the migration meets a value that has no destination.
    folder->setValueForKey("old", "legacy");
    ManagedObject *item = insert("Item", "item");
    item->setObjectForKey(folder, "folder");
    // One tick count that is not a multiple of ten and one below ten, to show what the conversion
    // does with remainders.
    for (auto [position, ticks] : {std::pair{1, 12345}, std::pair{2, 7}}) {
      ManagedObject *tag = insert("Tag");
      tag->setValueForKey(position, "position");
      tag->setValueForKey(ticks, "ticks");
      tag->setObjectForKey(item, "item");
    }
    save();
    // Read after the save, when the ID has become permanent; a temporary one would be of no use
    // after the migration.
    itemURI = item->objectID().URIRepresentation();
    // Closes the store so that a test can read the file's bytes or open it with another model. The
    // version 1 model remains in the fixture until the test replaces it.
    context.reset();
    coordinator.reset();
  }
  // Set by makeVersion1Store and used to find the same item again in the migrated store.
  QUrl itemURI;
};

TEST_F(StoreFileTest, OlderStoreIsDetectedAndMigratedWithItsPolicy) {
  makeVersion1Store();
  momd = writeModelFolder(dir.path(), true);
  Error error;
  model = ManagedObjectModel::modelWithContentsOfURL(momd, &error);
  // Reads the version from the file without adding it to a coordinator, so the check itself does
  // not start the migration.
  std::optional<StoreMetadata> meta =
      PersistentStoreCoordinator::metadataForPersistentStoreOfType(SQLiteStoreType, storePath, &error);
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->modelVersionIdentifier, "Test 1");
  EXPECT_FALSE(model->isConfigurationCompatibleWithStoreMetadata({}, &*meta));

  open();
  std::optional<StoreMetadata> after =
      PersistentStoreCoordinator::metadataForPersistentStoreOfType(SQLiteStoreType, storePath, &error);
  EXPECT_TRUE(model->isConfigurationCompatibleWithStoreMetadata({}, &*after));
  // The store's UUID must come through the migration unchanged, since saved object URIs are
  // expected to work afterwards.
  EXPECT_EQ(after->storeUUID, meta->storeUUID);
  // Sorted by position so that index 0 is the tag with 12345 ticks and index 1 the one with 7.
  QList<ManagedObject *> tags = fetch("Tag", {}, {SortDescriptor::withKey("position")});
  ASSERT_EQ(tags.size(), 2);
  EXPECT_EQ(tags[0]->valueForKey("ms").toLongLong(), 1234);
  EXPECT_EQ(tags[1]->valueForKey("ms").toLongLong(), 0);
  ManagedObject *item = context->objectForURIRepresentation(itemURI); // URIs survive the upgrade
  ASSERT_TRUE(item);
  EXPECT_EQ(item->setForKey("tags").size(), 2);
  EXPECT_EQ(item->objectForKey("folder")->valueForKey("title").toString(), "folder");
  EXPECT_FALSE(item->valueForKey("flag").toBool());      // an added attribute
  EXPECT_FALSE(QFile::exists(storePath + ".migrating")); // no leftovers
  // The pattern also catches names that continue after ".migrating", such as side files that
  // SQLite puts next to a database.
  EXPECT_EQ(QDir(dir.path()).entryList({"store.sql.migrating*"}, QDir::Files).size(), 0);
}

TEST_F(StoreFileTest, FailedMigrationLeavesTheOldFileAsItWas) {
  makeVersion1Store();
  // The store was closed by makeVersion1Store, so these are its complete contents for the
  // byte-by-byte comparison after the failed attempt.
  const QByteArray before = readFile(storePath);
  // A mapping that names a policy this program lacks.
  momd = writeModelFolder(dir.path(), true);
  QByteArray info = readFile(momd + "/VersionInfo.json");
  // The replacement changes the name in the mapping only; the registered policy class keeps its
  // name, so the lookup during migration finds nothing.
  storeTestWriteFile(momd + "/VersionInfo.json", info.replace("TicksToMilliseconds", "MissingPolicy"));
  Error error;
  model = ManagedObjectModel::modelWithContentsOfURL(momd, &error);
  PersistentStoreCoordinator c(model.get());
  EXPECT_FALSE(c.addPersistentStore(SQLiteStoreType, {}, storePath, {true, true, true}, &error));
  // The store is older and a mapping for it exists, so the migration is attempted and fails. That
  // is a different code from IncompatibleVersion, which the next test expects where no migration
  // takes place.
  EXPECT_EQ(error.code(), qint64(StoreErrorCode::MigrationFailed));
  EXPECT_EQ(readFile(storePath), before);
  EXPECT_EQ(QDir(dir.path()).entryList({"store.sql.migrating*"}, QDir::Files).size(), 0);
}

TEST_F(StoreFileTest, StoresThatCannotBeOpened) {
  Error error;
  model = ManagedObjectModel::modelWithContentsOfURL(writeModelFolder(dir.path(), true), &error);
  // Damaged file, a store of an unknown (newer) model, and an older one without permission to migrate.
  storeTestWriteFile(storePath, QByteArray("SQLite format 3\0garbage garbage garbage", 40));
  {
    // Each attempt has its own block, so its coordinator is gone before the file is removed or the
    // model it points to is replaced.
    PersistentStoreCoordinator c(model.get());
    EXPECT_FALSE(c.addPersistentStore(SQLiteStoreType, {}, storePath, {true, true, true}, &error));
    EXPECT_FALSE(error.localizedDescription().isEmpty());
    EXPECT_FALSE(
        PersistentStoreCoordinator::metadataForPersistentStoreOfType(SQLiteStoreType, storePath, nullptr));
  }
  QFile::remove(storePath);
  {
    // Renames one entity but leaves the identifier at "Test 2". The refusal below therefore has to
    // come from comparing the models' contents, as the identifiers are equal.
    std::unique_ptr<ManagedObjectModel> newer =
        ManagedObjectModel::modelFromJson(QByteArray(kModelV2).replace("\"Note\"", "\"Note2\""), &error);
    PersistentStoreCoordinator c(newer.get());
    ASSERT_TRUE(c.addPersistentStore(SQLiteStoreType, {}, storePath, {}, &error));
  }
  {
    PersistentStoreCoordinator c(model.get());
    // Permission to migrate does not help here, because there is no mapping that starts from this
    // model.
    EXPECT_FALSE(c.addPersistentStore(SQLiteStoreType, {}, storePath, {true, true, true}, &error));
    EXPECT_EQ(error.code(), qint64(StoreErrorCode::IncompatibleVersion));
  }
  QFile::remove(storePath);
  makeVersion1Store();
  // Loaded again because makeVersion1Store has left the version 1 model in the fixture, and that
  // one would match the store.
  model = ManagedObjectModel::modelWithContentsOfURL(dir.path() + "/Test.momd", &error);
  PersistentStoreCoordinator c(model.get());
  // The same step from version 1 to 2 succeeds in the migration test; empty options alone make the
  // difference.
  EXPECT_FALSE(c.addPersistentStore(SQLiteStoreType, {}, storePath, {}, &error));
  EXPECT_EQ(error.code(), qint64(StoreErrorCode::IncompatibleVersion));
}

TEST(ModelTest, BrokenModelsAreRefused) {
  // In turn: text that is not JSON, an unknown attribute type, a parent that does not exist, and a
  // to-many relationship without an inverse.
  for (
      const char *json : {
          "not json",
          R"({"identifier": "x", "entities": [{"name": "A", "attributes": [{"name": "a", "type": "complex"}]}]})",
          R"({"identifier": "x", "entities": [{"name": "A", "parent": "Missing"}]})",
          R"({"identifier": "x", "entities": [{"name": "A", "relationships": [{"name": "bs", "destination": "A", "toMany": true}]}]})",
      }) {
    Error error;
    EXPECT_FALSE(ManagedObjectModel::modelFromJson(json, &error)) << json;
    EXPECT_TRUE(error) << json;
  }
}

} // namespace

TEST_F(StoreTest, MetadataValuesAreWrittenWithTheSaveThatCarriesThem) {
  // Reads the value from the file by way of the static metadata call, not from the open
  // coordinator, which may already hold a staged value that has not been written.
  const auto storedValue = [this](const QString &key) {
    Error error;
    const std::optional<StoreMetadata> meta =
        PersistentStoreCoordinator::metadataForPersistentStoreOfType(SQLiteStoreType, storePath, &error);
    EXPECT_TRUE(meta) << qPrintable(error.localizedDescription());
    return meta ? meta->values.value(key) : QString();
  };
  // Staged values wait for a save; a save without object changes still writes them.
  coordinator->setMetadataValue("Mark", "one");
  // A key that is missing gives a null string, and Qt treats that as equal to "".
  EXPECT_EQ(storedValue("Mark"), "");
  save();
  EXPECT_EQ(storedValue("Mark"), "one");
  EXPECT_EQ(coordinator->metadataValue("Mark"), "one");

  // A save that fails writes neither its rows nor the value; the next one that succeeds writes both.
  insert("Shelf", "shelf");
  // The shelf is not saved yet; the fetch finds it because pending inserts are included.
  insert("Book")->setObjectForKey(fetch("Shelf").first(), "shelf");
  save();
  ManagedObject *shelf = fetch("Shelf").first();
  context->deleteObject(shelf);
  coordinator->setMetadataValue("Mark", "two");
  Error error;
  // The book still refers to the shelf, so the deny rule fails the save with "two" already staged.
  // The file must keep "one".
  EXPECT_FALSE(context->save(&error));
  EXPECT_EQ(storedValue("Mark"), "one");
  insert("Folder", "new folder");
  ManagedObject *book = fetch("Book").first();
  // Both the shelf's deletion and the staged "two" are still pending from the failed save. With
  // the book gone the rule is satisfied, and the next save writes them together with the new
  // folder.
  context->deleteObject(book); // lets the shelf go
  save();
  EXPECT_EQ(storedValue("Mark"), "two");

  // The store's own keys cannot be overwritten; a null value removes a key; values survive a reopen.
  const QString uuid = coordinator->storeUUID();
  // Staging a reserved key does not make the save below fail; the UUID simply has to be the same
  // after reopening.
  coordinator->setMetadataValue("StoreUUID", "forged");
  coordinator->setMetadataValue("Mark", QString());
  coordinator->setMetadataValue("Other", "kept");
  save();
  open();
  EXPECT_EQ(coordinator->storeUUID(), uuid);
  EXPECT_EQ(coordinator->metadataValue("Mark"), "");
  EXPECT_EQ(coordinator->metadataValue("Other"), "kept");
}
