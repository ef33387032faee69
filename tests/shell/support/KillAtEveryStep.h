#pragma once

// Fault injection for operations on the library's files: the operation runs in a child process
// (fork) that kills itself with SIGKILL right after its Nth file-system step, for N = 1, 2, ... until
// a run finishes without reaching its step; after each run the caller reopens the library (the
// start-up's recovery runs) and checks the store against the disk. Steps are every FileSystem call that
// changes the disk (FileSystemSteps: folders made, moves, renames, copies, atomic writes such as the
// journal's, removals, moves to the Trash), the store's save and the folder removals BRVFileJournal
// reports, and whatever an operation reports with BRVFileJournal::noteStep.
//
//   kill_test::forEveryStep(
//       [&] { restorePristineBundle(); },                   // the same start for every run
//       [&] { openLibrary(); renameTheLesson(); },           // in the child, killed at the step
//       [&](const kill_test::Run &run) { reopen(); expectOldOrNewState(run); });
//
// The child must not share an open store with the parent: close the parent's stack before the loop
// and open a new one in the child and after each run. Helpers below compare a library with its disk.

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileSystemSteps.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "shell/model/BRVCDLesson.h"
#include "shell/model/BRVCDModel.h"
#include "shell/model/BRVCDOtherFolder.h"
#include "shell/model/BRVCDSourceListItem.h"
#include "shell/model/BRVCDStudent.h"
#include "shell/model/BRVCDVideo.h"
#include "shell/model/BRVFileJournal.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kill_test {

struct Run {
  int step = 0;        // the step after which the child was to be killed
  bool killed = false; // false: the operation finished before reaching it
  bool failed = false; // the child ended otherwise (a failed expectation in it, a crash, a hang)
};

// Runs `operation` in a child killed right after its `step`th file-system step.
inline Run runKilledAfterStep(int step, const std::function<void()> &operation, int timeoutMs = 120000) {
  Run run{step, false, false};
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) {
    ADD_FAILURE() << "fork failed";
    run.failed = true;
    return run;
  }
  if (child == 0) {
    // Failures recorded before the fork are the parent's.
    const int partsBefore =
        ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
    int count = 0;
    const auto observer = [&count, step](const QString &) {
      if (++count == step) {
        ::kill(::getpid(), SIGKILL);
      }
    };
    FileSystemSteps::setObserver(observer);
    BRVFileJournal::setStepObserver(observer);
    operation();
    FileSystemSteps::setObserver({});
    BRVFileJournal::setStepObserver({});
    std::fflush(nullptr);
    const int partsAfter =
        ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
    ::_exit(partsAfter > partsBefore ? 3 : 0);
  }
  int status = 0;
  QDeadlineTimer deadline(timeoutMs);
  pid_t ended = 0;
  while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && !deadline.hasExpired()) {
    QThread::msleep(2); // waiting for the child to end, not for time to pass
  }
  if (ended == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    ADD_FAILURE() << "the operation killed after step " << step << " did not end";
    run.failed = true;
    return run;
  }
  run.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  run.failed = !run.killed && !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(run.failed) << "the operation run to be killed after step " << step << " ended with status "
                           << status;
  return run;
}

// Every step position in turn, until a run finishes; returns the number of steps the whole
// operation took (0 when a run failed or `maxSteps` was reached).
inline int forEveryStep(const std::function<void()> &prepare, const std::function<void()> &operation,
                        const std::function<void(const Run &)> &verify, int maxSteps = 2000) {
  for (int step = 1; step <= maxSteps; ++step) {
    prepare();
    const Run run = runKilledAfterStep(step, operation);
    if (run.failed) {
      return 0;
    }
    SCOPED_TRACE(run.killed ? "killed after step " + std::to_string(step) : std::string("not killed"));
    verify(run);
    if (::testing::Test::HasFatalFailure()) {
      return 0;
    }
    if (!run.killed) {
      return step - 1;
    }
  }
  ADD_FAILURE() << "the operation took more than " << maxSteps << " steps";
  return 0;
}

// --- Comparing a library with its disk ---------------------------------------------------------

// Writes a file, making its folders first.
inline bool writeFile(const QString &path, const QByteArray &contents) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

template <class T> QList<T *> all(ManagedObjectContext *context, const QString &entity) {
  QList<T *> out;
  Error error;
  if (const auto objects =
          context->executeFetchRequest(FetchRequest::fetchRequestWithEntityName(entity), &error)) {
    for (ManagedObject *o : *objects) {
      if (auto *t = dynamic_cast<T *>(o)) {
        out.append(t);
      }
    }
  }
  return out;
}

// Every stored path (containers' folders, videos' files and posters) that names nothing on disk.
inline QStringList recordsOnMissingFiles(ManagedObjectContext *context, const QString &bundle) {
  QStringList missing;
  const auto check = [&](const QString &what, const QString &relative) {
    if (!relative.isEmpty() && !QFileInfo::exists(bundle + "/" + relative)) {
      missing << what + ": " + relative;
    }
  };
  for (const char *entity : {"Student", "Lesson", "Model", "OtherFolder"}) {
    for (BRVCDSourceListItem *item : all<BRVCDSourceListItem>(context, entity)) {
      check(entity, item->bundlePath());
    }
  }
  for (BRVCDVideo *video : all<BRVCDVideo>(context, "Video")) {
    check("Video", video->bundlePath());
    check("Poster", video->posterImageFileName());
  }
  return missing;
}

// Files below `folder` (relative paths) that `keep` accepts, with a hash of their contents.
inline QMultiHash<QByteArray, QString> contents(const QString &folder,
                                                const std::function<bool(const QString &)> &keep = {}) {
  QMultiHash<QByteArray, QString> out;
  const QDir base(folder);
  for (QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
       it.hasNext();) {
    const QString path = it.next();
    const QString relative = base.relativeFilePath(path);
    if (keep && !keep(relative)) {
      continue;
    }
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
      out.insert(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256), relative);
    }
  }
  return out;
}

// The library's own bookkeeping in a data bundle: the store and the journals.
inline bool isBookkeeping(const QString &relative) {
  return relative.startsWith("Zembrix Data.sql") || relative.startsWith(BRVFileJournal::journalFolderName());
}

// Which of the files `before` held are found neither in `bundle` nor in `trash` (by contents: a file
// may have moved or been renamed).
inline QStringList lostFiles(const QMultiHash<QByteArray, QString> &before, const QString &bundle,
                             const QString &trash) {
  const auto now = contents(bundle);
  const auto trashed = contents(trash);
  QStringList lost;
  for (auto it = before.begin(); it != before.end(); ++it) {
    if (!now.contains(it.key()) && !trashed.contains(it.key())) {
      lost << it.value();
    }
  }
  lost.sort();
  return lost;
}

} // namespace kill_test
