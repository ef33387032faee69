/*
 * Reads a model directory and turns its JSON into entity descriptions that point at each other.
 * VersionInfo.json names one JSON file per version; each is parsed into entities first, and
 * resolve then links parents, copies inherited properties down and checks relationships, so
 * lookups by name see inherited properties too. The descriptions are joined by raw pointers into
 * the model that holds them, which must therefore outlive them. A hash per entity, compared with
 * the hashes in a store's metadata, tells which version the store was written with.
 */
#include "platform/store/ManagedObjectModel.h"

#include "platform/store/ManagedObjectClassRegistry.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Failures here all carry the ModelNotFound code, a malformed model included, so only the text
// tells one cause from another.
Error modelError(const QString &what) {
  return Error::withDescription(StoreErrorDomain, qint64(StoreErrorCode::ModelNotFound),
                                QStringLiteral("The data model could not be read: %1").arg(what));
}

// Keys are case-sensitive, and a type missing from this table makes modelFromJson fail.
const QHash<QString, AttributeType> &attributeTypeNames() {
  static const QHash<QString, AttributeType> names = {
      {"string", AttributeType::String},       {"integer16", AttributeType::Integer16},
      {"integer32", AttributeType::Integer32}, {"integer64", AttributeType::Integer64},
      {"float", AttributeType::Float},         {"double", AttributeType::Double},
      {"boolean", AttributeType::Boolean},     {"date", AttributeType::Date},
      {"binary", AttributeType::Binary},
  };
  return names;
}

const QHash<QString, DeleteRule> &deleteRuleNames() {
  static const QHash<QString, DeleteRule> names = {
      {"nullify", DeleteRule::Nullify},
      {"cascade", DeleteRule::Cascade},
      {"deny", DeleteRule::Deny},
      {"noAction", DeleteRule::NoAction},
  };
  return names;
}

// An empty result stands for a file that could not be opened, with error set, and also for an
// empty file, with error untouched.
QByteArray readFile(const QString &path, Error *error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    modelError(path).assignTo(error);
    return {};
  }
  return file.readAll();
}

} // namespace

// Brings a value to the one representation used for the attribute's type. An invalid QVariant
// stands for null, and is also the answer for a value that does not convert, so callers cannot
// tell the two apart.
QVariant AttributeDescription::coerce(const QVariant &value) const {
  if (!value.isValid() || value.isNull()) {
    return {};
  }
  bool ok = true;
  switch (type) {
  case AttributeType::String:
    if (value.canConvert<QString>()) {
      return value.toString();
    }
    return {};
  case AttributeType::Integer16:
  case AttributeType::Integer32:
  case AttributeType::Integer64: {
    // Handled apart because QVariant::toLongLong rounds: 3.9 must give 3, not 4. Text does not
    // pass here, so the string "3.9" fails to parse below and becomes null.
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
      return qint64(value.toDouble()); // truncated, as a number object's integer value is
    }
    const qint64 v = value.toLongLong(&ok);
    return ok ? QVariant(v) : QVariant();
  }
  case AttributeType::Float: {
    const float v = value.toFloat(&ok);
    return ok ? QVariant(v) : QVariant();
  }
  case AttributeType::Double: {
    const double v = value.toDouble(&ok);
    return ok ? QVariant(v) : QVariant();
  }
  case AttributeType::Boolean:
    // QVariant::toBool takes nearly any non-empty text as true, "no" included. Here only "1",
    // "yes" and "true", in any letter case, are true; other text is false rather than null.
    if (value.typeId() == QMetaType::QString) {
      const QString s = value.toString().toLower();
      return QVariant(s == "1" || s == "yes" || s == "true");
    }
    return QVariant(value.toBool());
  case AttributeType::Date: {
    QDateTime d = value.toDateTime();
    // Kept in UTC, so 14:00 at two hours ahead of UTC is returned as 12:00.
    return d.isValid() ? QVariant(d.toUTC()) : QVariant();
  }
  case AttributeType::Binary:
    return value.toByteArray();
  }
  return {};
}

// Null for a relationship that names no inverse, before resolve has set the destination, and when
// the destination has no relationship of that name. resolve relies on the last case to reject a
// bad model.
const RelationshipDescription *RelationshipDescription::inverse() const {
  if (inverseName.isEmpty() || !destination) {
    return nullptr;
  }
  return destination->relationshipNamed(inverseName);
}

const AttributeDescription *EntityDescription::attributeNamed(const QString &name) const {
  for (const AttributeDescription &a : _attributes) {
    if (a.name == name) {
      return &a;
    }
  }
  return nullptr;
}

const RelationshipDescription *EntityDescription::relationshipNamed(const QString &name) const {
  for (const RelationshipDescription &r : _relationships) {
    if (r.name == name) {
      return &r;
    }
  }
  return nullptr;
}

// Walks up from the entity itself, so an entity is a kind of itself and a null argument gives
// false. Pointers are compared, not names: the same entity taken from two loaded models does not
// match.
bool EntityDescription::isKindOfEntity(const EntityDescription *other) const {
  for (const EntityDescription *e = this; e; e = e->_superentity) {
    if (e == other) {
      return true;
    }
  }
  return false;
}

// Depth first, each entity before its subentities. An abstract entity is left out but still
// searched: an abstract Media with concrete Song and Film gives Song, Film.
QList<const EntityDescription *> EntityDescription::concreteEntities() const {
  QList<const EntityDescription *> out;
  if (!_abstract) {
    out.append(this);
  }
  for (const EntityDescription *sub : _subentities) {
    out.append(sub->concreteEntities());
  }
  return out;
}

// Hashes a text form of the entity's properties; a to-many pages with destination Page and inverse
// book adds "pages>Page*~book;". Property order and the numeric values of AttributeType count, so
// reordering either changes the hash and existing stores stop matching. Default values, delete
// rules and the class name are not part of the text, so changing them leaves the hash as it was.
QByteArray EntityDescription::versionHash() const {
  QByteArray text = _name.toUtf8() + (_abstract ? "|abstract" : "") + "|";
  for (const AttributeDescription &a : _attributes) {
    text += a.name.toUtf8() + ":" + QByteArray::number(int(a.type)) + ";";
  }
  text += "|";
  for (const RelationshipDescription &r : _relationships) {
    text += r.name.toUtf8() + ">" + r.destinationEntityName.toUtf8() + (r.toMany ? "*" : "1") + "~" +
            r.inverseName.toUtf8() + ";";
  }
  return QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex();
}

const EntityDescription *EntityDescription::entityForName(const QString &name,
                                                          const ManagedObjectContext *context) {
  if (!context || !context->persistentStoreCoordinator()) {
    return nullptr;
  }
  return context->persistentStoreCoordinator()->managedObjectModel()->entityNamed(name);
}

ManagedObject *EntityDescription::insertNewObjectForEntityForName(const QString &name,
                                                                  ManagedObjectContext *context) {
  const EntityDescription *entity = entityForName(name, context);
  // A null context makes entityForName answer null, so the context is only used here once it is
  // known to exist.
  return entity ? context->insertNewObjectForEntity(entity) : nullptr;
}

ManagedObjectModel::~ManagedObjectModel() = default;

// Loads every version first, so one unreadable version fails the call even if the current one is
// good. The current file is then parsed a second time, because the models held by versions are
// destroyed on return and the caller needs one of its own.
std::unique_ptr<ManagedObjectModel> ManagedObjectModel::modelWithContentsOfURL(const QString &momdPath,
                                                                               Error *error) {
  std::unique_ptr<ManagedObjectModelVersions> versions = ManagedObjectModelVersions::load(momdPath, error);
  if (!versions) {
    return nullptr;
  }
  const QJsonObject info =
      QJsonDocument::fromJson(readFile(momdPath + "/VersionInfo.json", nullptr)).object();
  const QString file =
      info.value("versions").toObject().value(versions->currentVersionIdentifier()).toString();
  std::unique_ptr<ManagedObjectModel> model = modelFromJson(readFile(momdPath + "/" + file, error), error);
  if (model) {
    model->_resourcePath = momdPath;
  }
  return model;
}

// Collects all entities before resolve links them, so an entity may name a parent or destination
// that comes later in the JSON. On failure the half-built model is destroyed with its unique_ptr.
std::unique_ptr<ManagedObjectModel> ManagedObjectModel::modelFromJson(const QByteArray &json, Error *error) {
  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
  if (!doc.isObject()) {
    modelError(parseError.errorString()).assignTo(error);
    return nullptr;
  }
  const QJsonObject root = doc.object();
  std::unique_ptr<ManagedObjectModel> model(new ManagedObjectModel);
  model->_versionIdentifier = root.value("identifier").toString();
  for (const QJsonValue &ev : root.value("entities").toArray()) {
    const QJsonObject eo = ev.toObject();
    // The address of this element goes into _byName and later into other entities, so _entities
    // must be a container that does not move its elements when it grows.
    EntityDescription &e = model->_entities.emplace_back();
    e._name = eo.value("name").toString();
    e._className = eo.value("class").toString();
    e._abstract = eo.value("abstract").toBool();
    e._superentityName = eo.value("parent").toString();
    // Stays valid when the unique_ptr is handed on, since the model itself does not move.
    e._model = model.get();
    for (const QJsonValue &av : eo.value("attributes").toArray()) {
      const QJsonObject ao = av.toObject();
      AttributeDescription a;
      a.name = ao.value("name").toString();
      if (!attributeTypeNames().contains(ao.value("type").toString())) {
        modelError(e._name + "." + a.name + ": unknown type").assignTo(error);
        return nullptr;
      }
      a.type = attributeTypeNames().value(ao.value("type").toString());
      // Needs a.type to be set already, as coerce switches on it. A missing default becomes null.
      a.defaultValue = a.coerce(ao.value("default").toVariant());
      e._attributes.append(a);
    }
    for (const QJsonValue &rv : eo.value("relationships").toArray()) {
      const QJsonObject ro = rv.toObject();
      RelationshipDescription r;
      r.name = ro.value("name").toString();
      r.destinationEntityName = ro.value("destination").toString();
      r.inverseName = ro.value("inverse").toString();
      r.toMany = ro.value("toMany").toBool();
      // Unlike an unknown attribute type, an unknown rule is no error: it falls back to Nullify,
      // as a missing one does. The match is case-sensitive, so "Deny" also ends up as Nullify.
      r.deleteRule = deleteRuleNames().value(ro.value("deleteRule").toString("nullify"), DeleteRule::Nullify);
      e._relationships.append(r);
    }
    if (e._name.isEmpty() || model->_byName.contains(e._name)) {
      modelError("entity without a name or named twice").assignTo(error);
      return nullptr;
    }
    model->_byName.insert(e._name, &e);
  }
  if (!model->resolve(error)) {
    return nullptr;
  }
  return model;
}

// Four passes whose order matters: link parents, copy properties down, bind destinations, check
// inverses. The inverse check looks names up in the destination, which may have inherited them, so
// it has to come last.
bool ManagedObjectModel::resolve(Error *error) {
  // Parents first, so that inherited properties can be copied down the tree in order.
  for (EntityDescription &e : _entities) {
    if (e._superentityName.isEmpty()) {
      continue;
    }
    const EntityDescription *parent = _byName.value(e._superentityName);
    if (!parent) {
      modelError(e._name + ": unknown parent").assignTo(error);
      return false;
    }
    e._superentity = parent;
    // The map yields const pointers, but they point at this model's own non-const elements, so
    // casting the const away is allowed.
    const_cast<EntityDescription *>(parent)->_subentities.append(&e);
  }
  std::function<void(EntityDescription &)> inherit = [&](EntityDescription &e) {
    for (const EntityDescription *sub : e._subentities) {
      auto *child = const_cast<EntityDescription *>(sub);
      // Inherited properties go in front. With A{x}, B{y} under A and C{z} under B, B becomes x, y
      // before the recursion, and C then x, y, z.
      child->_attributes = e._attributes + child->_attributes;
      child->_relationships = e._relationships + child->_relationships;
      inherit(*child);
    }
  };
  for (EntityDescription &e : _entities) {
    // Starting at the roots only visits each child once; starting at B as well would copy its
    // properties into C a second time.
    if (!e._superentity) {
      inherit(e);
    }
  }
  for (EntityDescription &e : _entities) {
    for (RelationshipDescription &r : e._relationships) {
      // Set after the copying, so that an inherited relationship names the entity holding the
      // copy, not the parent it came from.
      r.entity = &e;
      r.destination = _byName.value(r.destinationEntityName);
      if (!r.destination) {
        modelError(e._name + "." + r.name + ": unknown destination").assignTo(error);
        return false;
      }
    }
  }
  // Every to-many set is kept as the inverse of a to-one (its destination's foreign key).
  for (EntityDescription &e : _entities) {
    for (RelationshipDescription &r : e._relationships) {
      const RelationshipDescription *inv = r.inverse();
      // A pair must name each other and have exactly one to-many side. Album.tracks (to-many) with
      // Track.album (to-one) passes; two to-one or two to-many sides are rejected. A to-one
      // relationship may do without an inverse.
      if (!r.inverseName.isEmpty() && (!inv || inv->inverseName != r.name || inv->toMany == r.toMany)) {
        modelError(e._name + "." + r.name + ": inverse does not match").assignTo(error);
        return false;
      }
      if (r.toMany && !inv) {
        modelError(e._name + "." + r.name + ": a to-many relationship needs a to-one inverse")
            .assignTo(error);
        return false;
      }
    }
  }
  return true;
}

QList<const EntityDescription *> ManagedObjectModel::entities() const {
  QList<const EntityDescription *> out;
  for (const EntityDescription &e : _entities) {
    out.append(&e);
  }
  return out;
}

const EntityDescription *ManagedObjectModel::entityNamed(const QString &name) const {
  return _byName.value(name);
}

// Keyed by entity name and covering abstract entities too, so the whole map can be compared with
// the one in a store's metadata.
QMap<QString, QByteArray> ManagedObjectModel::entityVersionHashes() const {
  QMap<QString, QByteArray> out;
  for (const EntityDescription &e : _entities) {
    out.insert(e.name(), e.versionHash());
  }
  return out;
}

// Only the unnamed configuration is supported. The maps must be equal as a whole: one entity
// added, removed or changed makes the store incompatible.
bool ManagedObjectModel::isConfigurationCompatibleWithStoreMetadata(const QString &configuration,
                                                                    const StoreMetadata *metadata) const {
  if (!configuration.isEmpty() || !metadata) {
    return false;
  }
  return metadata->entityVersionHashes == entityVersionHashes();
}

// All or nothing: a version that fails to parse or resolve discards those already loaded, and the
// current version must be among them.
std::unique_ptr<ManagedObjectModelVersions> ManagedObjectModelVersions::load(const QString &momdPath,
                                                                             Error *error) {
  const QByteArray infoText = readFile(momdPath + "/VersionInfo.json", error);
  if (infoText.isEmpty()) {
    return nullptr;
  }
  const QJsonObject info = QJsonDocument::fromJson(infoText).object();
  auto versions = std::make_unique<ManagedObjectModelVersions>();
  versions->_current = info.value("current").toString();
  const QJsonObject files = info.value("versions").toObject();
  for (auto it = files.begin(); it != files.end(); ++it) {
    std::unique_ptr<ManagedObjectModel> model =
        ManagedObjectModel::modelFromJson(readFile(momdPath + "/" + it.value().toString(), error), error);
    if (!model) {
      return nullptr;
    }
    model->_resourcePath = momdPath;
    versions->_models[it.key()] = std::move(model);
  }
  if (!versions->modelForVersion(versions->_current)) {
    modelError(momdPath + ": no current version").assignTo(error);
    return nullptr;
  }
  for (const QJsonValue &mv : info.value("mappings").toArray()) {
    const QJsonObject mo = mv.toObject();
    QMap<QString, QString> policies;
    const QJsonObject po = mo.value("entityPolicies").toObject();
    for (auto it = po.begin(); it != po.end(); ++it) {
      policies.insert(it.key(), it.value().toString());
    }
    // The key is an ordered pair, so a mapping from one version to another says nothing about the
    // way back.
    versions->_mappings.insert({mo.value("source").toString(), mo.value("destination").toString()}, policies);
  }
  return versions;
}

QStringList ManagedObjectModelVersions::versionIdentifiers() const {
  QStringList out;
  for (const auto &[id, model] : _models) {
    out.append(id);
  }
  return out;
}

const ManagedObjectModel *ManagedObjectModelVersions::modelForVersion(const QString &identifier) const {
  auto it = _models.find(identifier);
  return it == _models.end() ? nullptr : it->second.get();
}

// Versions that differ only in what versionHash leaves out, such as a default value, have equal
// hashes; the first one met is then returned.
const ManagedObjectModel *
ManagedObjectModelVersions::modelCompatibleWith(const StoreMetadata &metadata) const {
  for (const auto &[id, model] : _models) {
    if (model->isConfigurationCompatibleWithStoreMetadata({}, &metadata)) {
      return model.get();
    }
  }
  return nullptr;
}

// Empty both for an unknown pair and for a mapping without entity policies; hasMapping tells them
// apart.
QMap<QString, QString> ManagedObjectModelVersions::mappingPolicies(const QString &source,
                                                                   const QString &destination) const {
  return _mappings.value({source, destination});
}

bool ManagedObjectModelVersions::hasMapping(const QString &source, const QString &destination) const {
  return _mappings.contains({source, destination});
}
