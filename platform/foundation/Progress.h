#pragma once

#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

// Kinds and file-operation kinds (values kept as the platform names them).
inline const QString ProgressKindFile = QStringLiteral("NSProgressKindFile");
inline const QString ProgressFileOperationKindDownloading =
    QStringLiteral("NSProgressFileOperationKindDownloading");
inline const QString ProgressFileOperationKindCopying = QStringLiteral("NSProgressFileOperationKindCopying");
inline const QString ProgressFileOperationKindReceiving =
    QStringLiteral("NSProgressFileOperationKindReceiving");

// Progress of one piece of work: unit counts, cancellation, kind. Thread-safe: any thread may update or
// read it. Observable through its signals, which are emitted on the thread that made the change (connect
// with Qt::QueuedConnection, or use a receiver on the main thread, to update an interface).
//
// A total unit count below 0 means "indeterminate"; fractionCompleted is then 0. A total of 0 gives 0.
class Progress : public QObject {
  Q_OBJECT
public:
  explicit Progress(qint64 totalUnitCount = -1, QObject *parent = nullptr);
  ~Progress() override;

  qint64 totalUnitCount() const;
  void setTotalUnitCount(qint64 count);
  qint64 completedUnitCount() const;
  void setCompletedUnitCount(qint64 count);
  // Both counts in one change (one signal).
  void setUnitCounts(qint64 completed, qint64 total);
  // completed / total, clamped to [0, 1]; 0 while indeterminate or total is 0.
  double fractionCompleted() const;
  bool isIndeterminate() const;
  bool isFinished() const; // completed >= total > 0

  bool isCancellable() const;
  void setCancellable(bool cancellable);
  bool isCancelled() const;
  // Marks the progress cancelled (once; later calls do nothing) and runs the cancellation handler on the
  // calling thread. Works whether or not the progress is cancellable (the flag only tells an interface
  // whether to offer cancelling).
  void cancel();
  // Runs on cancel(); set it before handing the progress out. Set after cancellation, it runs at once.
  void setCancellationHandler(std::function<void()> handler);

  QString kind() const;
  void setKind(const QString &kind);
  QString fileOperationKind() const;
  void setFileOperationKind(const QString &kind);
  QString localizedDescription() const;
  void setLocalizedDescription(const QString &text);
  QVariantMap userInfo() const;
  void setUserInfoObject(const QVariant &value, const QString &forKey);

Q_SIGNALS:
  // Any property changed.
  void changed();
  void fractionCompletedChanged(double fraction);
  void cancelledChanged();

private:
  void emitCounts(double before);

  mutable QMutex _mutex;
  qint64 _total = -1;
  qint64 _completed = 0;
  bool _cancellable = true;
  bool _cancelled = false;
  std::function<void()> _cancellationHandler;
  QString _kind;
  QString _fileOperationKind;
  QString _localizedDescription;
  QVariantMap _userInfo;
};
