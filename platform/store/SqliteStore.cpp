/*
 * Stores the entities of a model in one SQLite file, with a table for each concrete entity and a
 * key/value table for metadata. Opening an existing file first checks its metadata over a separate
 * read-only connection, then opens the working connection in `_db`; a new file gets its schema in
 * one transaction. Fetches take a WHERE text with its bound values and decode the rows by column
 * position, so the SELECT list and the row reader must walk the model in the same order. Writes
 * belong between beginTransaction and commitTransaction, which also writes the staged metadata
 * values and only then updates `_metadata`.
 */
#include "platform/store/SqliteStore.h"

#include "platform/store/PredicateNode.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace {

// Goes into SQL text unquoted, so it has to stay a plain identifier. Entity tables carry the
// entity's own name, so no entity may use this one.
const char *kMetadataTable = "zmetadata";

Error storeError(StoreErrorCode code, const QString &text) {
  return Error::withDescription(StoreErrorDomain, qint64(code), text);
}

// Booleans and the integer widths take the default branch. Dates are REAL because they are stored
// as seconds since the epoch with the milliseconds as a fraction.
QString columnType(AttributeType type) {
  switch (type) {
  case AttributeType::String:
    return "TEXT";
  case AttributeType::Float:
  case AttributeType::Double:
  case AttributeType::Date:
    return "REAL";
  case AttributeType::Binary:
    return "BLOB";
  default:
    return "INTEGER";
  }
}

// Turns a column back into the type the model declares. NULL has to be caught before the switch:
// the numeric column functions return 0 for it, which would make a missing number look like a
// stored zero.
QVariant fromSqlColumn(sqlite3_stmt *stmt, int col, AttributeType type) {
  if (sqlite3_column_type(stmt, col) == SQLITE_NULL) {
    return {};
  }
  switch (type) {
  case AttributeType::String:
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, col)),
                             sqlite3_column_bytes(stmt, col));
  case AttributeType::Integer16:
  case AttributeType::Integer32:
  case AttributeType::Integer64:
    return qint64(sqlite3_column_int64(stmt, col));
  case AttributeType::Float:
    return float(sqlite3_column_double(stmt, col));
  case AttributeType::Double:
    return sqlite3_column_double(stmt, col);
  case AttributeType::Boolean:
    return sqlite3_column_int64(stmt, col) != 0;
  case AttributeType::Date:
    // Rounds instead of truncating, because seconds times 1000 can land just below the whole
    // number: 1005 ms is stored as 1.005 and could otherwise come back as 1004 ms.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(sqlite3_column_double(stmt, col) * 1000.0)),
                                          Qt::UTC);
  case AttributeType::Binary: {
    const void *blob = sqlite3_column_blob(stmt, col);
    return QByteArray(static_cast<const char *>(blob), sqlite3_column_bytes(stmt, col));
  }
  }
  return {};
}

// Applies a predicate's string operator inside SQL, so that fetches and in-memory filtering agree:
// zstrop(operator, flags, lhs, rhs).
void zstropFunction(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  // A NULL text gives 0 and not NULL, so a row without a value simply does not match and the
  // condition stays two-valued.
  if (argc != 4 || sqlite3_value_type(argv[2]) == SQLITE_NULL || sqlite3_value_type(argv[3]) == SQLITE_NULL) {
    sqlite3_result_int(ctx, 0);
    return;
  }
  // The operator and flags are the integers that the predicate translator bound, so both sides
  // depend on the same enum values. For example, CONTAINS[cd] arrives as operator 8 with flags 3
  // (1 for case plus 2 for diacritics).
  const int op = sqlite3_value_int(argv[0]);
  const int flags = sqlite3_value_int(argv[1]);
  auto text = [](sqlite3_value *v) {
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(v)), sqlite3_value_bytes(v));
  };
  sqlite3_result_int(
      ctx, PredicateStrings::match(PredicateNodeOperator(op), flags, text(argv[2]), text(argv[3])) ? 1 : 0);
}

} // namespace

// Binds one value to the parameter `index`, which counts from 1 as SQLite does. The variant's type
// picks the SQL type, so a value meant for a typed column should go through toSqlValue first.
void sqliteBindValue(sqlite3_stmt *stmt, int index, const QVariant &value) {
  if (!value.isValid() || value.isNull()) {
    sqlite3_bind_null(stmt, index);
    return;
  }
  // Has to come before the switch, which has no case for integers: a 64-bit row id would reach the
  // default there and be bound as text.
  if (PredicateValues::isIntegral(value)) {
    sqlite3_bind_int64(stmt, index, value.toLongLong());
    return;
  }
  switch (value.typeId()) {
  case QMetaType::Double:
  case QMetaType::Float:
    sqlite3_bind_double(stmt, index, value.toDouble());
    break;
  case QMetaType::QByteArray: {
    const QByteArray b = value.toByteArray();
    // SQLITE_TRANSIENT makes SQLite copy the bytes. The local array is gone before the statement
    // is stepped, so a pointer without a copy would dangle; the text branch below needs the same.
    sqlite3_bind_blob64(stmt, index, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
    break;
  }
  case QMetaType::QDateTime:
    sqlite3_bind_double(stmt, index, double(value.toDateTime().toMSecsSinceEpoch()) / 1000.0);
    break;
  default: {
    const QByteArray s = value.toString().toUtf8();
    sqlite3_bind_text64(stmt, index, s.constData(), sqlite3_uint64(s.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
    break;
  }
  }
}

SqliteStore::~SqliteStore() {
  // sqlite3_open_v2 can leave a handle behind even when it fails, so this also releases the
  // connection when open() or readMetadata() returns early.
  if (_db) {
    sqlite3_close_v2(_db);
  }
}

QString SqliteStore::tableName(const EntityDescription *entity) {
  return quoted(entity->name());
}

// Makes an SQL identifier of any name by doubling the quotes inside it: a"b becomes "a""b".
QString SqliteStore::quoted(const QString &identifier) {
  QString s = identifier;
  s.replace('"', "\"\"");
  return '"' + s + '"';
}

// Row ids are unique only within one table. A destination that is abstract or has subentities can
// have its rows in several tables, so the foreign key needs a second column, "_ent", with the
// entity's name. The schema, the SELECT list, the row reader, updateRow and the predicate
// translator all ask this function; a different answer in one of them would no longer fit the
// tables.
bool SqliteStore::needsEntityColumn(const RelationshipDescription *rel) {
  return rel->destination && (rel->destination->isAbstract() || !rel->destination->subentities().isEmpty());
}

// Brings a value into the form its column stores: a date of 1500 ms becomes 1.5, a boolean becomes
// 0 or 1, the rest passes through. The predicate translator converts its constants here too, so a
// comparison in SQL sees the same form as the stored data.
QVariant SqliteStore::toSqlValue(const QVariant &value, AttributeType type) {
  if (!value.isValid() || value.isNull()) {
    return {};
  }
  if (type == AttributeType::Date) {
    return double(value.toDateTime().toMSecsSinceEpoch()) / 1000.0;
  }
  if (type == AttributeType::Boolean) {
    return qint64(value.toBool() ? 1 : 0);
  }
  return value;
}

// Returns a sentence for the user, or an empty string when the rights explain nothing. The checks
// run from the folder inwards and the first obstacle found is the one reported.
QString SqliteStore::permissionProblem(const QString &path) {
  // The effective user's rights, as the kernel checks them when SQLite opens the files.
  auto allowed = [](const QString &file, int mode) {
    return ::faccessat(AT_FDCWD, QFile::encodeName(file).constData(), mode, AT_EACCESS) == 0;
  };
  const QFileInfo info(path);
  const QString folder = info.absolutePath();
  if (!QFileInfo(folder).isDir()) {
    return {}; // not a matter of rights
  }
  // Without search permission on the folder the existence tests below would find no files and pass
  // over them, so this check comes first.
  if (!allowed(folder, X_OK)) {
    return QStringLiteral("You do not have permission to open the folder \u201c%1\u201d.").arg(folder);
  }
  for (const QString &file : {path, path + "-wal", path + "-shm"}) {
    // The journal files may be absent, and then only the folder's write permission matters, which
    // is checked afterwards.
    if (QFileInfo::exists(file) && !allowed(file, R_OK | W_OK)) {
      return QStringLiteral("You do not have permission to read and write the file \u201c%1\u201d.")
          .arg(file);
    }
  }
  if (!allowed(folder, W_OK)) {
    return QStringLiteral("You do not have permission to write to the folder \u201c%1\u201d, which must hold "
                          "the store's journal files.")
        .arg(folder);
  }
  return {};
}

namespace {
// A failure to open or read the store that comes from its permissions, not from its contents.
// `detail`: what SQLite said (default: the description of `otherwise`).
Error permissionErrorOr(const QString &path, const Error &otherwise, const QString &detail = {}) {
  const QString problem = SqliteStore::permissionProblem(path);
  if (problem.isEmpty()) {
    return otherwise;
  }
  return storeError(
      StoreErrorCode::PermissionDenied,
      QStringLiteral("%1 (%2)").arg(problem, detail.isEmpty() ? otherwise.localizedDescription() : detail));
}
} // namespace

// Describes the last failure on this connection, so call it before anything else uses `_db`.
// Errors other than corruption get the code SaveFailed, including those from reading.
Error SqliteStore::sqliteError(const QString &what) const {
  const int code = _db ? sqlite3_extended_errcode(_db) : SQLITE_ERROR;
  const QString message = _db ? QString::fromUtf8(sqlite3_errmsg(_db)) : QStringLiteral("no database");
  // The low byte of an extended code is its primary code: 267 (SQLITE_CORRUPT_VTAB) & 0xff is 11,
  // SQLITE_CORRUPT.
  const bool corrupt = (code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB;
  return storeError(corrupt ? StoreErrorCode::FileCorrupt : StoreErrorCode::SaveFailed,
                    QStringLiteral("%1: %2 (%3)").arg(what, message, _path));
}

// The values must be in the order of the "?" marks in the text. The caller owns the returned
// statement and has to finalize it.
sqlite3_stmt *SqliteStore::prepare(const QString &sql, const QVariantList &binds, Error *error) const {
  sqlite3_stmt *stmt = prepare(sql, error);
  if (stmt) {
    for (int i = 0; i < binds.size(); ++i) {
      sqliteBindValue(stmt, i + 1, binds.at(i));
    }
  }
  return stmt;
}

// Compiles only the first statement of the text; scripts of several statements need exec(). On
// failure there is nothing for the caller to finalize.
sqlite3_stmt *SqliteStore::prepare(const QString &sql, Error *error) const {
  sqlite3_stmt *stmt = nullptr;
  const QByteArray text = sql.toUtf8();
  if (sqlite3_prepare_v2(_db, text.constData(), int(text.size()), &stmt, nullptr) != SQLITE_OK) {
    sqliteError("The store could not be read").assignTo(error);
    return nullptr;
  }
  return stmt;
}

// For statements that return no rows: a first step that yields a row is not SQLITE_DONE and counts
// as a failure.
bool SqliteStore::run(const QString &sql, const QVariantList &binds, Error *error) const {
  sqlite3_stmt *stmt = prepare(sql, binds, error);
  if (!stmt) {
    return false;
  }
  const int rc = sqlite3_step(stmt);
  // Finalizing a failed statement leaves its error on the connection, where sqliteError picks it
  // up below.
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE) {
    sqliteError("The store could not be written").assignTo(error);
    return false;
  }
  return true;
}

bool SqliteStore::exec(const QString &sql, Error *error) const {
  char *message = nullptr;
  if (sqlite3_exec(_db, sql.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
    // Not needed, since sqliteError reads the message from the connection, but SQLite allocated it
    // and it must be freed.
    sqlite3_free(message);
    sqliteError("The store could not be written").assignTo(error);
    return false;
  }
  return true;
}

std::optional<StoreMetadata> SqliteStore::readMetadata(const QString &path, Error *error) {
  if (!QFile::exists(path)) {
    storeError(StoreErrorCode::NoStore, QStringLiteral("The store file does not exist: %1").arg(path))
        .assignTo(error);
    return std::nullopt;
  }
  // A temporary store lends its prepare() and sqliteError(), and its destructor closes the
  // connection on every return path.
  SqliteStore probe;
  probe._path = path;
  if (sqlite3_open_v2(QFile::encodeName(path).constData(), &probe._db, SQLITE_OPEN_READONLY, nullptr) !=
      SQLITE_OK) {
    permissionErrorOr(path, probe.sqliteError("The store could not be opened")).assignTo(error);
    return std::nullopt;
  }
  sqlite3_extended_result_codes(probe._db, 1);
  // SQLite reads the file lazily, so a damaged file or a missing metadata table often shows up
  // here and not when opening. No error is passed because the failure is sorted out below.
  sqlite3_stmt *stmt =
      probe.prepare(QStringLiteral("SELECT key, value FROM %1").arg(kMetadataTable), nullptr);
  if (!stmt) {
    const int code = sqlite3_extended_errcode(probe._db) & 0xff;
    const Error damaged = storeError(StoreErrorCode::FileCorrupt,
                                     QStringLiteral("The file is not a library store or is damaged: %1 (%2)")
                                         .arg(path, QString::fromUtf8(sqlite3_errmsg(probe._db))));
    // A file SQLite could not even read because of its rights (or its folder's, for the WAL index) is
    // not damaged: say what is wrong.
    const bool accessFailure = code == SQLITE_READONLY || code == SQLITE_CANTOPEN || code == SQLITE_PERM ||
                               code == SQLITE_AUTH || code == SQLITE_IOERR;
    (accessFailure ? permissionErrorOr(path, damaged, QString::fromUtf8(sqlite3_errmsg(probe._db))) : damaged)
        .assignTo(error);
    return std::nullopt;
  }
  StoreMetadata meta;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    const QString key = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    const QByteArray value(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1)),
                           sqlite3_column_bytes(stmt, 1));
    if (key == "StoreUUID") {
      meta.storeUUID = QString::fromUtf8(value);
    } else if (key == "ModelVersion") {
      meta.modelVersionIdentifier = QString::fromUtf8(value);
    } else if (key == "EntityHashes") {
      // Text that is not a JSON object gives an empty one, which leaves the hashes empty and fails
      // the check after the loop.
      const QJsonObject o = QJsonDocument::fromJson(value).object();
      for (auto it = o.begin(); it != o.end(); ++it) {
        meta.entityVersionHashes.insert(it.key(), it.value().toString().toUtf8());
      }
    } else {
      // Every other key is an application value, as written through stageMetadataValue.
      meta.values.insert(key, QString::fromUtf8(value));
    }
  }
  sqlite3_finalize(stmt);
  // The reading must have reached the end, and the UUID and the entity hashes must be there. A
  // missing model version is accepted.
  if (rc != SQLITE_DONE || meta.storeUUID.isEmpty() || meta.entityVersionHashes.isEmpty()) {
    storeError(StoreErrorCode::FileCorrupt,
               QStringLiteral("The file is not a library store or is damaged: %1").arg(path))
        .assignTo(error);
    return std::nullopt;
  }
  return meta;
}

// Recognizes a file whose creation stopped before the schema was committed. If the file cannot be
// opened or read the answer is false, so a damaged store is not mistaken for an empty one.
bool SqliteStore::isUnfinishedNewStore(const QString &path) {
  const QFileInfo info(path);
  if (!info.isFile()) {
    return false;
  }
  // The size of a missing file is 0, so an absent WAL counts as empty. A WAL with content may hold
  // committed tables, and then the schema itself has to be asked.
  if (info.size() == 0 && QFileInfo(path + "-wal").size() == 0) {
    return true;
  }
  sqlite3 *db = nullptr;
  bool unfinished = false;
  if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      unfinished = sqlite3_column_int64(stmt, 0) == 0;
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return unfinished;
}

// The journals go with the main file, because they would not belong to a new database at the same
// path. Close the connection first, as open() does; files that do not exist are ignored.
void SqliteStore::removeStoreFiles(const QString &path) {
  QFile::remove(path);
  QFile::remove(path + "-wal");
  QFile::remove(path + "-shm");
}

// Returns nullptr on failure. Whether the file exists is asked once at the start, and that answer
// decides on reading metadata, on the open flags and on creating the schema.
std::unique_ptr<SqliteStore> SqliteStore::open(const QString &path, const ManagedObjectModel *model,
                                               bool create, Error *error, const QString &newStoreUUID) {
  const bool exists = QFile::exists(path);
  std::unique_ptr<SqliteStore> store(new SqliteStore);
  store->_path = path;
  store->_model = model;
  if (exists) {
    // Done before the file is opened for writing, so a file that is not a store is turned away
    // before the journal mode is changed in it.
    std::optional<StoreMetadata> meta = readMetadata(path, error);
    if (!meta) {
      return nullptr;
    }
    store->_metadata = *meta;
  } else if (!create) {
    storeError(StoreErrorCode::NoStore, QStringLiteral("The store file does not exist: %1").arg(path))
        .assignTo(error);
    return nullptr;
  }
  // An existing store is opened without SQLITE_OPEN_CREATE: if the file disappears in the
  // meantime, opening fails instead of leaving an empty database.
  const int flags = SQLITE_OPEN_READWRITE | (exists ? 0 : SQLITE_OPEN_CREATE);
  if (sqlite3_open_v2(QFile::encodeName(path).constData(), &store->_db, flags, nullptr) != SQLITE_OK) {
    permissionErrorOr(path, store->sqliteError("The store could not be opened")).assignTo(error);
    return nullptr;
  }
  sqlite3_extended_result_codes(store->_db, 1);
  // Waits up to 2000 ms for a lock held by another connection before reporting that the database
  // is busy.
  sqlite3_busy_timeout(store->_db, 2000);
  // Functions belong to a connection, so this must precede any fetch whose WHERE clause contains
  // zstrop.
  sqlite3_create_function_v2(store->_db, "zstrop", 4, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                             zstropFunction, nullptr, nullptr, nullptr);
  // SQLite falls back to reading only when the file may not be written; the store stays readable.
  store->_readOnly = sqlite3_db_readonly(store->_db, "main") == 1;
  if (!store->_readOnly &&
      (!store->exec("PRAGMA journal_mode=WAL", error) || !store->exec("PRAGMA synchronous=NORMAL", error))) {
    // Corruption keeps its own message; for other failures the rights are checked, as switching to
    // WAL is often the first step that needs to write.
    if (error && error->code() != qint64(StoreErrorCode::FileCorrupt)) {
      permissionErrorOr(path, *error).assignTo(error);
    }
    return nullptr;
  }
  if (!exists) {
    // A caller can hand in the UUID, for instance to keep an identity; object ids carry it, and
    // predicates treat an object with another UUID as not stored here.
    store->_metadata.storeUUID =
        newStoreUUID.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() : newStoreUUID;
    if (!store->createSchema(error)) {
      // The connection has to close before its files are removed. Leaving them would make the next
      // open() find a file without metadata and reject it.
      store.reset();
      removeStoreFiles(path);
      return nullptr;
    }
  }
  return store;
}

// Runs in one transaction, so the file holds either all tables with their metadata or none. Needs
// `_model` and the store UUID to be set.
bool SqliteStore::createSchema(Error *error) {
  if (!exec("BEGIN IMMEDIATE", error)) {
    return false;
  }
  QStringList statements;
  statements << QStringLiteral("CREATE TABLE %1 (key TEXT PRIMARY KEY, value TEXT)").arg(kMetadataTable);
  for (const EntityDescription *entity : _model->entities()) {
    if (entity->isAbstract()) {
      continue;
    }
    // AUTOINCREMENT keeps SQLite from giving out the id of a deleted row again, so an old object
    // id cannot come to mean a new object.
    QStringList columns{"id INTEGER PRIMARY KEY AUTOINCREMENT"};
    for (const AttributeDescription &a : entity->attributes()) {
      columns << quoted(a.name) + " " + columnType(a.type);
    }
    for (const RelationshipDescription &r : entity->relationships()) {
      // To-many relationships have no column; only the to-one side is stored, as a foreign key.
      if (r.toMany) {
        continue;
      }
      columns << quoted(r.name + "_id") + " INTEGER";
      if (needsEntityColumn(&r)) {
        columns << quoted(r.name + "_ent") + " TEXT";
      }
      // Lets SQLite find the rows that point at a given destination without scanning the table.
      statements << QStringLiteral("CREATE INDEX %1 ON %2 (%3)")
                        .arg(quoted(entity->name() + "_" + r.name), tableName(entity),
                             quoted(r.name + "_id"));
    }
    // Position 1 is right after the metadata table, so every table comes before every index. With
    // entities A and B, each with one index, the list ends up as metadata, B, A, index of A, index
    // of B.
    statements.insert(1, QStringLiteral("CREATE TABLE %1 (%2)").arg(tableName(entity), columns.join(", ")));
  }
  for (const QString &sql : statements) {
    if (!exec(sql, error)) {
      // Passes no error, so the caller still gets the one from the statement that failed.
      exec("ROLLBACK", nullptr);
      return false;
    }
  }
  // writeMetadata writes what is in `_metadata`, so these have to be filled in first.
  _metadata.modelVersionIdentifier = _model->versionIdentifier();
  _metadata.entityVersionHashes = _model->entityVersionHashes();
  if (!writeMetadata(error) || !exec("COMMIT", error)) {
    // A COMMIT that fails, for example because the database is busy, can leave the transaction
    // open.
    exec("ROLLBACK", nullptr);
    return false;
  }
  return true;
}

// Writes only the three entries that describe the store; application values take the path through
// stageMetadataValue. These are separate statements, so only a surrounding transaction keeps them
// together.
bool SqliteStore::writeMetadata(Error *error) {
  QJsonObject hashes;
  for (auto it = _metadata.entityVersionHashes.begin(); it != _metadata.entityVersionHashes.end(); ++it) {
    hashes.insert(it.key(), QString::fromUtf8(it.value()));
  }
  const QList<QPair<QString, QString>> values = {
      {"StoreUUID", _metadata.storeUUID},
      {"ModelVersion", _metadata.modelVersionIdentifier},
      {"EntityHashes", QString::fromUtf8(QJsonDocument(hashes).toJson(QJsonDocument::Compact))},
  };
  for (const auto &[key, value] : values) {
    if (!run(QStringLiteral("INSERT OR REPLACE INTO %1 (key, value) VALUES (?, ?)").arg(kMetadataTable),
             {key, value}, error)) {
      return false;
    }
  }
  return true;
}

// The order is id, attributes, then each to-one with its "_id" and, where needed, "_ent". readRow
// counts columns in this same order, so change the two together.
QString SqliteStore::columnList(const EntityDescription *entity) const {
  QStringList cols{"id"};
  for (const AttributeDescription &a : entity->attributes()) {
    cols << quoted(a.name);
  }
  for (const RelationshipDescription &r : entity->relationships()) {
    if (!r.toMany) {
      cols << quoted(r.name + "_id");
      if (needsEntityColumn(&r)) {
        cols << quoted(r.name + "_ent");
      }
    }
  }
  return cols.join(", ");
}

SqliteStore::Row SqliteStore::readRow(const EntityDescription *entity, sqlite3_stmt *stmt) const {
  Row row;
  row.id = sqlite3_column_int64(stmt, 0);
  int col = 1;
  for (const AttributeDescription &a : entity->attributes()) {
    row.attributes.insert(a.name, fromSqlColumn(stmt, col++, a.type));
  }
  for (const RelationshipDescription &r : entity->relationships()) {
    if (r.toMany) {
      continue;
    }
    // NULL has to be asked for separately, as sqlite3_column_int64 returns 0 for it.
    const bool hasTarget = sqlite3_column_type(stmt, col) != SQLITE_NULL;
    const qint64 targetID = sqlite3_column_int64(stmt, col++);
    const EntityDescription *target = r.destination;
    if (needsEntityColumn(&r)) {
      // Read even when there is no target, because the counter has to pass this column to stay in
      // step with the SELECT list.
      const QString name =
          QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, col++)));
      target = _model->entityNamed(name);
      // A name the model does not know, or one outside the relationship's destination, gives a
      // null id below instead of an object of the wrong entity.
      if (!target || !target->isKindOfEntity(r.destination)) {
        target = nullptr;
      }
    }
    row.toOnes.insert(r.name, hasTarget && target && !target->isAbstract()
                                  ? ManagedObjectID(target, _metadata.storeUUID, targetID, false)
                                  : ManagedObjectID());
  }
  return row;
}

// An empty `where` selects all rows; otherwise it goes into the SQL as it stands, with its values
// in `binds`. A clause made from a predicate can let extra rows through, so the caller still has
// to evaluate the predicate. An empty list means no match, nullopt a failure.
std::optional<QList<SqliteStore::Row>> SqliteStore::selectRows(const EntityDescription *entity,
                                                               const QString &where,
                                                               const QVariantList &binds,
                                                               Error *error) const {
  QString sql = QStringLiteral("SELECT %1 FROM %2").arg(columnList(entity), tableName(entity));
  if (!where.isEmpty()) {
    sql += " WHERE " + where;
  }
  sqlite3_stmt *stmt = prepare(sql, binds, error);
  if (!stmt) {
    return std::nullopt;
  }
  QList<Row> rows;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    rows.append(readRow(entity, stmt));
  }
  sqlite3_finalize(stmt);
  // An error midway discards the rows read so far, so a partial result is never taken for the
  // whole.
  if (rc != SQLITE_DONE) {
    sqliteError("The store could not be read").assignTo(error);
    return std::nullopt;
  }
  return rows;
}

// nullopt stands both for a missing row and for a failure; only the latter sets `error`.
std::optional<SqliteStore::Row> SqliteStore::selectRow(const EntityDescription *entity, qint64 id,
                                                       Error *error) const {
  std::optional<QList<Row>> rows = selectRows(entity, "id = ?", {id}, error);
  if (!rows || rows->isEmpty()) {
    return std::nullopt;
  }
  return rows->first();
}

// Counts what the SQL text matches. With a clause made from a predicate this can exceed the number
// of objects that satisfy it, since such a clause may be wider than the predicate.
std::optional<qint64> SqliteStore::countRows(const EntityDescription *entity, const QString &where,
                                             const QVariantList &binds, Error *error) const {
  QString sql = QStringLiteral("SELECT COUNT(*) FROM %1").arg(tableName(entity));
  if (!where.isEmpty()) {
    sql += " WHERE " + where;
  }
  sqlite3_stmt *stmt = prepare(sql, binds, error);
  if (!stmt) {
    return std::nullopt;
  }
  std::optional<qint64> count;
  if (sqlite3_step(stmt) == SQLITE_ROW) {
    count = sqlite3_column_int64(stmt, 0);
  } else {
    sqliteError("The store could not be read").assignTo(error);
  }
  sqlite3_finalize(stmt);
  return count;
}

// IMMEDIATE takes the write lock now, so a competing writer is noticed here and not halfway
// through the save.
bool SqliteStore::beginTransaction(Error *error) {
  return exec("BEGIN IMMEDIATE", error);
}

bool SqliteStore::commitTransaction(Error *error) {
  // Values staged for the store go in with the rows of the same save, or not at all.
  for (auto it = _stagedValues.begin(); it != _stagedValues.end(); ++it) {
    const bool written =
        it.value().isNull()
            ? run(QStringLiteral("DELETE FROM %1 WHERE key = ?").arg(kMetadataTable), {it.key()}, error)
            : run(QStringLiteral("INSERT OR REPLACE INTO %1 (key, value) VALUES (?, ?)").arg(kMetadataTable),
                  {it.key(), it.value()}, error);
    // Returns with the transaction still open and the staged values kept, as does a failed COMMIT;
    // the caller has to roll back.
    if (!written) {
      return false;
    }
  }
  if (!exec("COMMIT", error)) {
    return false;
  }
  // The copy in memory follows only after the COMMIT, so it does not show values that the file did
  // not take.
  for (auto it = _stagedValues.begin(); it != _stagedValues.end(); ++it) {
    if (it.value().isNull()) {
      _metadata.values.remove(it.key());
    } else {
      _metadata.values.insert(it.key(), it.value());
    }
  }
  _stagedValues.clear();
  return true;
}

// Nothing is written until commitTransaction. A null string removes the key, while an empty one
// that is not null is stored. Avoid StoreUUID, ModelVersion and EntityHashes as keys: readMetadata
// takes those as the store's own entries.
void SqliteStore::stageMetadataValue(const QString &key, const QString &value) {
  _stagedValues.insert(key, value);
}

// Undoes the rows but keeps the staged values, which go in with the next commit.
void SqliteStore::rollbackTransaction() {
  exec("ROLLBACK", nullptr);
}

// Creates a row with nothing but its id, either `preferredID` when positive or one chosen by
// SQLite, and returns that id. The other columns stay NULL until updateRow, so new rows can have
// their ids before relationships between them are written. A preferred id already in use fails on
// the primary key.
std::optional<qint64> SqliteStore::insertRow(const EntityDescription *entity, qint64 preferredID,
                                             Error *error) {
  const QString sql = preferredID > 0
                          ? QStringLiteral("INSERT INTO %1 (id) VALUES (?)").arg(tableName(entity))
                          : QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(tableName(entity));
  sqlite3_stmt *stmt = prepare(sql, error);
  if (!stmt) {
    return std::nullopt;
  }
  // DEFAULT VALUES has no placeholder, so there is something to bind only with a preferred id.
  if (preferredID > 0) {
    sqlite3_bind_int64(stmt, 1, preferredID);
  }
  const int rc = sqlite3_step(stmt);
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE) {
    sqliteError("The store could not be written").assignTo(error);
    return std::nullopt;
  }
  return qint64(sqlite3_last_insert_rowid(_db));
}

// Rewrites every stored column, not just changed ones: an attribute or to-one missing from `row`
// becomes NULL, so pass a complete row. `sets` and `binds` grow in step, and the id comes last for
// the WHERE.
bool SqliteStore::updateRow(const EntityDescription *entity, const Row &row, Error *error) {
  QStringList sets;
  QVariantList binds;
  for (const AttributeDescription &a : entity->attributes()) {
    sets << quoted(a.name) + " = ?";
    binds << toSqlValue(row.attributes.value(a.name), a.type);
  }
  for (const RelationshipDescription &r : entity->relationships()) {
    if (r.toMany) {
      continue;
    }
    const ManagedObjectID target = row.toOnes.value(r.name);
    sets << quoted(r.name + "_id") + " = ?";
    binds << (target.isNull() ? QVariant() : QVariant(target.rowID()));
    if (needsEntityColumn(&r)) {
      sets << quoted(r.name + "_ent") + " = ?";
      binds << (target.isNull() ? QVariant() : QVariant(target.entity()->name()));
    }
  }
  // An entity without attributes and to-one relationships has nothing to set, and an UPDATE with
  // an empty SET list would not parse.
  if (sets.isEmpty()) {
    return true;
  }
  binds << row.id;
  return run(QStringLiteral("UPDATE %1 SET %2 WHERE id = ?").arg(tableName(entity), sets.join(", ")), binds,
             error);
}

// Succeeds also when no such row exists. The schema declares no foreign key constraints, so
// columns in other rows that hold this id stay as they are.
bool SqliteStore::deleteRow(const EntityDescription *entity, qint64 id, Error *error) {
  return run(QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(tableName(entity)), {id}, error);
}

// SQLite refuses VACUUM inside a transaction, so call this only when none is open.
bool SqliteStore::vacuum(Error *error) {
  return exec("VACUUM", error);
}
