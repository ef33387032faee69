/*
 * Holds the unit counts, cancellation state and descriptive values of an operation behind one
 * mutex and announces changes by signals. Setters change a field under the lock and emit only
 * after releasing it, so a directly connected slot can read the progress back. The count setters
 * also note the old fraction and pass it to emitCounts(), which decides whether the fraction
 * signal is due. Cancelling is a one-way step that runs the stored handler before its signals.
 */
#include "Progress.h"

#include <QMutexLocker>

namespace {

// A zero or negative total gives 0 rather than a division, and overshoot is capped: 12 of 10 is
// 1.0.
double fraction(qint64 completed, qint64 total) {
  if (total <= 0) {
    return 0.0;
  }
  return std::clamp(double(completed) / double(total), 0.0, 1.0);
}

} // namespace

Progress::Progress(qint64 totalUnitCount, QObject *parent) : QObject(parent), _total(totalUnitCount) {}

Progress::~Progress() = default;

qint64 Progress::totalUnitCount() const {
  QMutexLocker locker(&_mutex);
  return _total;
}

qint64 Progress::completedUnitCount() const {
  QMutexLocker locker(&_mutex);
  return _completed;
}

void Progress::setTotalUnitCount(qint64 count) {
  double before;
  {
    QMutexLocker locker(&_mutex);
    if (_total == count) {
      return;
    }
    // Taken in the same locked section as the change, so it is the fraction just before this
    // update.
    before = fraction(_completed, _total);
    _total = count;
  }
  emitCounts(before);
}

void Progress::setCompletedUnitCount(qint64 count) {
  double before;
  {
    QMutexLocker locker(&_mutex);
    if (_completed == count) {
      return;
    }
    before = fraction(_completed, _total);
    _completed = count;
  }
  emitCounts(before);
}

// Changes both counts under one lock, so no reader sees a new count beside an old total. Going
// from 5 of 10 to 50 of 100 leaves the fraction at 0.5, so only changed() is emitted, and once
// instead of twice.
void Progress::setUnitCounts(qint64 completed, qint64 total) {
  double before;
  {
    QMutexLocker locker(&_mutex);
    if (_completed == completed && _total == total) {
      return;
    }
    before = fraction(_completed, _total);
    _completed = completed;
    _total = total;
  }
  emitCounts(before);
}

// Call it with the mutex released, as fractionCompleted() locks it again. The fraction is read
// afresh and may already include a change from another thread.
void Progress::emitCounts(double before) {
  const double now = fractionCompleted();
  if (now != before) {
    Q_EMIT fractionCompletedChanged(now);
  }
  Q_EMIT changed();
}

double Progress::fractionCompleted() const {
  QMutexLocker locker(&_mutex);
  return fraction(_completed, _total);
}

bool Progress::isIndeterminate() const {
  QMutexLocker locker(&_mutex);
  // Only a negative total is indeterminate; a total of 0 is neither indeterminate nor finished.
  return _total < 0;
}

bool Progress::isFinished() const {
  QMutexLocker locker(&_mutex);
  return _total > 0 && _completed >= _total;
}

bool Progress::isCancellable() const {
  QMutexLocker locker(&_mutex);
  return _cancellable;
}

// The flag only informs: cancel() does not consult it.
void Progress::setCancellable(bool cancellable) {
  {
    QMutexLocker locker(&_mutex);
    if (_cancellable == cancellable) {
      return;
    }
    _cancellable = cancellable;
  }
  Q_EMIT changed();
}

bool Progress::isCancelled() const {
  QMutexLocker locker(&_mutex);
  return _cancelled;
}

void Progress::cancel() {
  std::function<void()> handler;
  {
    QMutexLocker locker(&_mutex);
    // Later calls end here, so the handler and the signals are not repeated.
    if (_cancelled) {
      return;
    }
    _cancelled = true;
    // Copied so that another thread can replace the stored handler while this one runs.
    handler = _cancellationHandler;
  }
  // Outside the lock: the handler may read the progress.
  if (handler) {
    handler();
  }
  Q_EMIT cancelledChanged();
  Q_EMIT changed();
}

// A handler set after cancellation runs at once on the calling thread, because cancel() will not
// run again. Storing it and reading the flag under one lock means that either cancel() picks it up
// or this method runs it, never both.
void Progress::setCancellationHandler(std::function<void()> handler) {
  bool runNow;
  {
    QMutexLocker locker(&_mutex);
    _cancellationHandler = handler;
    runNow = _cancelled;
  }
  if (runNow && handler) {
    handler();
  }
}

// Defines a getter that returns a copy and a setter that stays silent when the value is unchanged.
#define PROGRESS_STRING_PROPERTY(getter, setter, field)                                                      \
  QString Progress::getter() const {                                                                         \
    QMutexLocker locker(&_mutex);                                                                            \
    return field;                                                                                            \
  }                                                                                                          \
  void Progress::setter(const QString &value) {                                                              \
    {                                                                                                        \
      QMutexLocker locker(&_mutex);                                                                          \
      if (field == value) {                                                                                  \
        return;                                                                                              \
      }                                                                                                      \
      field = value;                                                                                         \
    }                                                                                                        \
    Q_EMIT changed();                                                                                        \
  }

PROGRESS_STRING_PROPERTY(kind, setKind, _kind)
PROGRESS_STRING_PROPERTY(fileOperationKind, setFileOperationKind, _fileOperationKind)
PROGRESS_STRING_PROPERTY(localizedDescription, setLocalizedDescription, _localizedDescription)

QVariantMap Progress::userInfo() const {
  QMutexLocker locker(&_mutex);
  return _userInfo;
}

void Progress::setUserInfoObject(const QVariant &value, const QString &forKey) {
  {
    QMutexLocker locker(&_mutex);
    // An invalid value removes the key. Unlike the other setters, this one emits changed() even
    // when the map stays the same.
    if (value.isValid()) {
      _userInfo.insert(forKey, value);
    } else {
      _userInfo.remove(forKey);
    }
  }
  Q_EMIT changed();
}
