#pragma once

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <type_traits>
#include <typeindex>
#include <vector>

// The object of a notification (its sender or subject) and the object filter of an observer.
// It holds nothing (null: "any object" as a filter), a pointer (a QObject or any other object,
// compared by identity), or a value such as a file path (compared by value).
class NotificationObject {
public:
  NotificationObject() = default;
  NotificationObject(std::nullptr_t) {}
  // Any pointer; a QObject is also tracked so that qobject() turns null once it is destroyed.
  template <class T> NotificationObject(T *pointer) {
    if (!pointer) {
      return;
    }
    _kind = Kind::Pointer;
    _type = std::type_index(typeid(std::remove_cv_t<T>));
    if constexpr (std::is_base_of_v<QObject, T>) {
      _qobject = const_cast<std::remove_cv_t<T> *>(pointer);
      _address = static_cast<const QObject *>(pointer);
    } else {
      _address = static_cast<const void *>(pointer);
    }
  }
  // Values (compared with QVariant equality).
  NotificationObject(const QString &value) : _kind(Kind::Value), _value(value) {}
  NotificationObject(const char *value) : _kind(Kind::Value), _value(QString::fromUtf8(value)) {}
  static NotificationObject fromValue(const QVariant &value);

  bool isNull() const { return _kind == Kind::None; }
  bool isPointer() const { return _kind == Kind::Pointer; }
  bool isValue() const { return _kind == Kind::Value; }

  // The QObject, while it is alive; nullptr for values, other pointers and destroyed objects.
  QObject *qobject() const { return _qobject.data(); }
  // The address of the pointer held (also after a QObject died, for identity only); nullptr for values.
  const void *address() const { return _address; }
  // The pointer as T*: qobject_cast for QObject types, else only when T is exactly the type stored.
  template <class T> T *as() const {
    if constexpr (std::is_base_of_v<QObject, T>) {
      return qobject_cast<T *>(_qobject.data());
    } else {
      if (_kind != Kind::Pointer || _type != std::type_index(typeid(std::remove_cv_t<T>))) {
        return nullptr;
      }
      return static_cast<T *>(const_cast<void *>(_address));
    }
  }
  // The value held (invalid for pointers and null).
  QVariant value() const { return _value; }
  // The value as a string (a file path object); empty otherwise.
  QString toString() const { return _value.toString(); }

  // Identity for pointers, value equality for values; null equals null only.
  bool operator==(const NotificationObject &other) const;
  bool operator!=(const NotificationObject &other) const { return !(*this == other); }

private:
  enum class Kind { None, Pointer, Value };
  Kind _kind = Kind::None;
  const void *_address = nullptr;
  QPointer<QObject> _qobject;
  std::type_index _type = std::type_index(typeid(void));
  QVariant _value;
};

// One posted notification. userInfo keys are strings; values may hold object pointers
// (QVariant::fromValue(pointer); read back with userInfoObject<T>()).
class Notification {
public:
  Notification() = default;
  Notification(const QString &name, const NotificationObject &object = {}, const QVariantMap &userInfo = {})
      : _name(name), _object(object), _userInfo(userInfo) {}

  QString name() const { return _name; }
  const NotificationObject &object() const { return _object; }
  const QVariantMap &userInfo() const { return _userInfo; }

  // A QObject-derived pointer stored in userInfo under `key`, or nullptr.
  template <class T> T *userInfoObject(const QString &key) const {
    if constexpr (std::is_base_of_v<QObject, T>) {
      return qobject_cast<T *>(_userInfo.value(key).template value<QObject *>());
    } else {
      const QVariant v = _userInfo.value(key);
      return v.template canConvert<T *>() ? v.template value<T *>() : nullptr;
    }
  }

private:
  QString _name;
  NotificationObject _object;
  QVariantMap _userInfo;
};

// Where an observer's callback runs.
enum class NotificationDelivery {
  Posting, // synchronously on the posting thread, before post() returns
  Main,    // on the main thread: synchronously when posted there, else queued to the main event loop
};

// Identifies one registration; pass it to NotificationCenter::removeObserver. Copyable, cheap.
class ObserverToken {
public:
  ObserverToken() = default;
  bool isValid() const { return _id != 0; }
  quint64 id() const { return _id; }
  bool operator==(const ObserverToken &other) const { return _id == other._id; }

private:
  friend class NotificationCenter;
  explicit ObserverToken(quint64 id) : _id(id) {}
  quint64 _id = 0;
};

class NotificationCenter;

// Removes its registration when destroyed or reset (RAII). Move-only.
class ScopedObserver {
public:
  ScopedObserver() = default;
  ScopedObserver(NotificationCenter *center, ObserverToken token) : _center(center), _token(token) {}
  ScopedObserver(ScopedObserver &&other) noexcept;
  ScopedObserver &operator=(ScopedObserver &&other) noexcept;
  ScopedObserver(const ScopedObserver &) = delete;
  ScopedObserver &operator=(const ScopedObserver &) = delete;
  ~ScopedObserver() { reset(); }

  void reset();
  ObserverToken token() const { return _token; }

private:
  NotificationCenter *_center = nullptr;
  ObserverToken _token;
};

// The default notification centre through which components that do not own each other talk.
// Thread-safe: observers can be added, removed and notifications posted from any thread.
// An observer removed during a delivery (by itself or by another observer) is not called afterwards,
// not even for the notification being delivered; an observer added during a delivery sees only later
// posts. Observers whose owner is destroyed are removed automatically.
class NotificationCenter {
public:
  using Callback = std::function<void(const Notification &)>;

  NotificationCenter();
  ~NotificationCenter();
  NotificationCenter(const NotificationCenter &) = delete;
  NotificationCenter &operator=(const NotificationCenter &) = delete;

  static NotificationCenter *defaultCenter();

  // Registers `callback` for notifications named `name` (empty: every name) whose object equals `object`
  // (null: any object). `owner` (may be nullptr) ends the registration when it is destroyed and is
  // checked to be alive before every call. The token removes it explicitly.
  ObserverToken addObserver(QObject *owner, const QString &name, const NotificationObject &object,
                            Callback callback, NotificationDelivery delivery = NotificationDelivery::Posting);
  // The same, returning an RAII holder.
  [[nodiscard]] ScopedObserver
  addScopedObserver(QObject *owner, const QString &name, const NotificationObject &object, Callback callback,
                    NotificationDelivery delivery = NotificationDelivery::Posting);

  void removeObserver(ObserverToken token);
  // Every registration of `owner`; with a name (and object), only those that match them exactly.
  void removeObserver(QObject *owner);
  void removeObserver(QObject *owner, const QString &name, const NotificationObject &object = {});

  void post(const Notification &notification);
  void post(const QString &name, const NotificationObject &object = {}, const QVariantMap &userInfo = {});

  // Number of live registrations (for tests and diagnostics).
  int observerCount() const;

private:
  struct Observer;
  std::vector<std::shared_ptr<Observer>> matching(const Notification &notification) const;
  static void deliver(const std::shared_ptr<Observer> &observer, const Notification &notification);

  mutable QMutex _mutex;
  std::vector<std::shared_ptr<Observer>> _observers;
  quint64 _nextId = 1;
};
