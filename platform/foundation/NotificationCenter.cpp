/*
 * Keeps a mutex-guarded list of registrations and hands a posted notification to those whose name
 * and object filters fit it. post() takes a snapshot through matching() and passes the entries to
 * deliver(), directly or queued to the main thread, so callbacks run with the mutex released and
 * can call back into the centre. Registrations are shared pointers: one erased from the list can
 * still sit in a snapshot or a queued call, where its removed flag stops the callback. The removal
 * methods set that flag under the lock and cut the link to the owner's destroyed() after it.
 */
#include "NotificationCenter.h"

#include "Dispatch.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QThread>

#include <atomic>

// An invalid QVariant gives the null object, which as a filter means any object.
NotificationObject NotificationObject::fromValue(const QVariant &value) {
  NotificationObject o;
  if (value.isValid()) {
    o._kind = Kind::Value;
    o._value = value;
  }
  return o;
}

// Kinds are compared first, so a pointer never equals a value. Pointers compare by address alone,
// which still works after a QObject has died.
bool NotificationObject::operator==(const NotificationObject &other) const {
  if (_kind != other._kind) {
    return false;
  }
  switch (_kind) {
  case Kind::None:
    return true;
  case Kind::Pointer:
    return _address == other._address;
  case Kind::Value:
    return _value == other._value;
  }
  return false;
}

ScopedObserver::ScopedObserver(ScopedObserver &&other) noexcept
    : _center(other._center), _token(other._token) {
  // The source must end up empty, or its destructor would remove the registration that now belongs
  // here.
  other._center = nullptr;
  other._token = {};
}

ScopedObserver &ScopedObserver::operator=(ScopedObserver &&other) noexcept {
  // Without this check a self-move would reset() the very registration it is meant to keep.
  if (this != &other) {
    reset();
    _center = other._center;
    _token = other._token;
    other._center = nullptr;
    other._token = {};
  }
  return *this;
}

// Clearing both fields makes a second call do nothing. The centre is held by raw pointer, so it
// must outlive a holder that still has a valid token.
void ScopedObserver::reset() {
  if (_center && _token.isValid()) {
    _center->removeObserver(_token);
  }
  _center = nullptr;
  _token = {};
}

struct NotificationCenter::Observer {
  quint64 id = 0;
  QString name;
  NotificationObject object;
  Callback callback;
  NotificationDelivery delivery = NotificationDelivery::Posting;
  // Tells "never had an owner" from "the owner has died"; the QPointer is null in both cases.
  bool hasOwner = false;
  QPointer<QObject> owner;
  // Kept for comparison only, since the QPointer no longer gives the address once the owner is
  // gone.
  const QObject *ownerAddress = nullptr;
  QMetaObject::Connection ownerConnection;
  // Atomic because deliver() reads it without holding the mutex.
  std::atomic<bool> removed{false};
};

NotificationCenter::NotificationCenter() = default;

NotificationCenter::~NotificationCenter() {
  QMutexLocker locker(&_mutex);
  // The destroyed() lambdas capture this centre, so they must be disconnected before it goes. The
  // flag silences calls still queued on the main thread.
  for (const auto &o : _observers) {
    o->removed = true;
    QObject::disconnect(o->ownerConnection);
  }
  _observers.clear();
}

NotificationCenter *NotificationCenter::defaultCenter() {
  // Never destroyed: observers may still be removed by objects that die at exit.
  static NotificationCenter *center = new NotificationCenter();
  return center;
}

ObserverToken NotificationCenter::addObserver(QObject *owner, const QString &name,
                                              const NotificationObject &object, Callback callback,
                                              NotificationDelivery delivery) {
  auto observer = std::make_shared<Observer>();
  observer->name = name;
  observer->object = object;
  observer->callback = std::move(callback);
  observer->delivery = delivery;
  observer->hasOwner = owner != nullptr;
  observer->owner = owner;
  observer->ownerAddress = owner;
  {
    QMutexLocker locker(&_mutex);
    // Ids count up from 1, which leaves 0 for the invalid token.
    observer->id = _nextId++;
    _observers.push_back(observer);
  }
  const ObserverToken token(observer->id);
  if (owner) {
    // Direct connection: destroyed() runs on the thread that deletes the owner; removal is thread-safe.
    observer->ownerConnection = QObject::connect(
        owner, &QObject::destroyed, owner, [this, token] { removeObserver(token); }, Qt::DirectConnection);
  }
  return token;
}

ScopedObserver NotificationCenter::addScopedObserver(QObject *owner, const QString &name,
                                                     const NotificationObject &object, Callback callback,
                                                     NotificationDelivery delivery) {
  return ScopedObserver(this, addObserver(owner, name, object, std::move(callback), delivery));
}

void NotificationCenter::removeObserver(ObserverToken token) {
  if (!token.isValid()) {
    return;
  }
  // Holds the registration beyond the erase, so that disconnecting, and destroying the callback if
  // this is the last reference, happens after the mutex is released. A captured object may itself
  // remove observers in its destructor.
  std::shared_ptr<Observer> gone;
  {
    QMutexLocker locker(&_mutex);
    for (auto it = _observers.begin(); it != _observers.end(); ++it) {
      if ((*it)->id == token.id()) {
        gone = *it;
        gone->removed = true;
        _observers.erase(it);
        break;
      }
    }
  }
  if (gone) {
    QObject::disconnect(gone->ownerConnection);
  }
}

void NotificationCenter::removeObserver(QObject *owner) {
  // A null owner removes nothing here; registrations without an owner are reached by token or by
  // the overload with a name.
  if (!owner) {
    return;
  }
  std::vector<std::shared_ptr<Observer>> gone;
  {
    QMutexLocker locker(&_mutex);
    for (auto it = _observers.begin(); it != _observers.end();) {
      if ((*it)->hasOwner && (*it)->ownerAddress == owner) {
        (*it)->removed = true;
        gone.push_back(*it);
        it = _observers.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const auto &o : gone) {
    QObject::disconnect(o->ownerConnection);
  }
}

void NotificationCenter::removeObserver(QObject *owner, const QString &name,
                                        const NotificationObject &object) {
  std::vector<std::shared_ptr<Observer>> gone;
  {
    QMutexLocker locker(&_mutex);
    for (auto it = _observers.begin(); it != _observers.end();) {
      const auto &o = *it;
      // A null owner selects the registrations made without one: (nullptr, "A") removes the
      // ownerless ones for "A", whatever their object.
      const bool ownerMatches = owner ? (o->hasOwner && o->ownerAddress == owner) : !o->hasOwner;
      const bool nameMatches = name.isEmpty() || o->name == name;
      // A null argument matches any filter, but a registration for any object is not matched by a
      // specific one.
      const bool objectMatches = object.isNull() || o->object == object;
      if (ownerMatches && nameMatches && objectMatches) {
        o->removed = true;
        gone.push_back(o);
        it = _observers.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const auto &o : gone) {
    QObject::disconnect(o->ownerConnection);
  }
}

std::vector<std::shared_ptr<NotificationCenter::Observer>>
NotificationCenter::matching(const Notification &notification) const {
  std::vector<std::shared_ptr<Observer>> result;
  QMutexLocker locker(&_mutex);
  // Keeps the order of registration, which is therefore the order of direct delivery. A
  // notification with an empty name reaches only observers registered for every name.
  for (const auto &o : _observers) {
    if (!o->name.isEmpty() && o->name != notification.name()) {
      continue;
    }
    if (!o->object.isNull() && o->object != notification.object()) {
      continue;
    }
    result.push_back(o);
  }
  return result;
}

void NotificationCenter::deliver(const std::shared_ptr<Observer> &observer,
                                 const Notification &notification) {
  if (observer->removed) {
    return;
  }
  // Covers an owner that died after the snapshot was taken or while the call was queued.
  if (observer->hasOwner && !observer->owner) {
    return;
  }
  observer->callback(notification);
}

void NotificationCenter::post(const Notification &notification) {
  // A snapshot, so that observers may add and remove registrations while being called.
  const auto observers = matching(notification);
  // When posting from another thread, the Posting observers have run by the time post() returns,
  // while Main ones may still be waiting.
  const bool onMain = Dispatch::isMainThread();
  for (const auto &observer : observers) {
    if (observer->delivery == NotificationDelivery::Main && !onMain) {
      // The observer (not the centre) is kept alive by the queued call; its removed flag is checked when
      // the call runs, so a removal in between still holds.
      Dispatch::mainAsync([observer, notification] { deliver(observer, notification); });
      continue;
    }
    deliver(observer, notification);
  }
}

void NotificationCenter::post(const QString &name, const NotificationObject &object,
                              const QVariantMap &userInfo) {
  post(Notification(name, object, userInfo));
}

int NotificationCenter::observerCount() const {
  QMutexLocker locker(&_mutex);
  return int(_observers.size());
}
