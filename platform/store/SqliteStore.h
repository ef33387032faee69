#pragma once

#include "platform/foundation/Error.h"
#include "platform/store/ManagedObjectID.h"
#include "platform/store/ManagedObjectModel.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <memory>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

// The row level of a store file: one table per concrete entity ("id" primary key, one column per
// attribute, "<rel>_id" per to-one relationship plus "<rel>_ent" when its destination has
// sub-entities), indexes on the foreign keys, and the metadata table "zmetadata". Internal to the
// store layer: contexts go through it, applications never do.
class SqliteStore {
public:
  struct Row {
    qint64 id = 0;
    QHash<QString, QVariant> attributes;    // attribute name -> value (nil: invalid)
    QHash<QString, ManagedObjectID> toOnes; // relationship name -> destination (null: none)
  };

  ~SqliteStore();

  // Opens an existing store file (its metadata must be readable) or, with `create`, makes a new one
  // with the model's schema. Always through bound parameters; WAL journal.
  // `newStoreUUID` names a store being created (a migration keeps the old store's); empty: a new UUID.
  static std::unique_ptr<SqliteStore> open(const QString &path, const ManagedObjectModel *model, bool create,
                                           Error *error, const QString &newStoreUUID = {});
  static std::optional<StoreMetadata> readMetadata(const QString &path, Error *error);
  // Whether the file at path is a store whose creation never finished: an empty file, or an SQLite
  // file without a single table (start-up was interrupted between creating the file and committing
  // its schema). Such a file holds no library data.
  static bool isUnfinishedNewStore(const QString &path);
  // Removes the store file with its -wal and -shm companions.
  static void removeStoreFiles(const QString &path);
  // What keeps this user from reading and writing the store at `path` (the file, its -wal and -shm, or
  // the folder that must take them), as a sentence; empty when the permissions allow it.
  static QString permissionProblem(const QString &path);

  // Whether SQLite could open the file for reading only (its permissions); every save then fails.
  bool isReadOnly() const { return _readOnly; }

  const StoreMetadata &metadata() const { return _metadata; }
  const ManagedObjectModel *model() const { return _model; }
  QString path() const { return _path; }

  // Rows of one concrete entity; `where` is SQL text made by the predicate translator (never from
  // outside input: values arrive in `binds`).
  std::optional<QList<Row>> selectRows(const EntityDescription *entity, const QString &where,
                                       const QVariantList &binds, Error *error) const;
  std::optional<Row> selectRow(const EntityDescription *entity, qint64 id, Error *error) const;
  std::optional<qint64> countRows(const EntityDescription *entity, const QString &where,
                                  const QVariantList &binds, Error *error) const;

  bool beginTransaction(Error *error);
  // Commits, writing the staged metadata values inside the same transaction first.
  bool commitTransaction(Error *error);
  // A metadata value for the next commit (a null value removes the key); kept until a commit succeeds.
  void stageMetadataValue(const QString &key, const QString &value);
  bool hasStagedMetadata() const { return !_stagedValues.isEmpty(); }
  void rollbackTransaction();
  // A new row (all columns nil); `preferredID` > 0 asks for that row ID.
  std::optional<qint64> insertRow(const EntityDescription *entity, qint64 preferredID, Error *error);
  bool updateRow(const EntityDescription *entity, const Row &row, Error *error);
  bool deleteRow(const EntityDescription *entity, qint64 id, Error *error);
  bool vacuum(Error *error);

  static QString tableName(const EntityDescription *entity);
  static QString quoted(const QString &identifier);
  static bool needsEntityColumn(const RelationshipDescription *rel);
  // SQL value of an attribute value (dates as seconds since 1970, booleans as 0/1).
  static QVariant toSqlValue(const QVariant &value, AttributeType type);

private:
  SqliteStore() = default;
  bool exec(const QString &sql, Error *error) const;
  // One statement with bound values that returns no rows.
  bool run(const QString &sql, const QVariantList &binds, Error *error) const;
  bool createSchema(Error *error);
  bool writeMetadata(Error *error);
  sqlite3_stmt *prepare(const QString &sql, Error *error) const;
  sqlite3_stmt *prepare(const QString &sql, const QVariantList &binds, Error *error) const;
  Error sqliteError(const QString &what) const;
  Row readRow(const EntityDescription *entity, sqlite3_stmt *stmt) const;
  QString columnList(const EntityDescription *entity) const;

  sqlite3 *_db = nullptr;
  QString _path;
  const ManagedObjectModel *_model = nullptr;
  StoreMetadata _metadata;
  QMap<QString, QString> _stagedValues;
  bool _readOnly = false;
};

// Binds one value to a statement parameter (1-based).
void sqliteBindValue(sqlite3_stmt *stmt, int index, const QVariant &value);
