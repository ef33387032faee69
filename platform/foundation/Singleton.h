#pragma once

#include <QMutex>
#include <QMutexLocker>

// Helper classes with shared state are singletons: `T::sharedInstance()` creates the one instance on first
// use while holding a lock on the class. While that instance exists a second allocation is refused
// (`T::allocate()` returns nullptr; the constructor is private to everyone else), and copying is not
// possible (a copy of the instance is the instance: pass the pointer).
//
// Use:
//   class BRVAppWorkspace : public Singleton<BRVAppWorkspace> {
//     friend class Singleton<BRVAppWorkspace>;
//     BRVAppWorkspace() = default;
//   public:
//     ...
//   };
//   BRVAppWorkspace::sharedInstance()->fullPathForDataBundle();
//
// The instance lives until the process ends (it is never deleted, so late users during shutdown stay safe).
template <class T> class Singleton {
public:
  // The one instance, created under the class lock on first use.
  static T *sharedInstance() {
    QMutexLocker locker(&classLock());
    if (!instanceSlot()) {
      instanceSlot() = new T();
    }
    return instanceSlot();
  }

  // An allocation under the same lock: the new instance (which becomes the shared one) when none exists
  // yet, nullptr when one exists.
  static T *allocate() {
    QMutexLocker locker(&classLock());
    if (instanceSlot()) {
      return nullptr;
    }
    instanceSlot() = new T();
    return instanceSlot();
  }

  // Whether the shared instance has been created.
  static bool hasSharedInstance() {
    QMutexLocker locker(&classLock());
    return instanceSlot() != nullptr;
  }

  Singleton(const Singleton &) = delete;
  Singleton &operator=(const Singleton &) = delete;

protected:
  Singleton() = default;
  ~Singleton() = default;

private:
  static QMutex &classLock() {
    static QMutex lock;
    return lock;
  }
  static T *&instanceSlot() {
    static T *instance = nullptr;
    return instance;
  }
};
