/*
 * Starts a program with its output and errors on two pipes and loops until it ends, is cancelled,
 * runs out of time or writes too much. Each turn waits briefly on the pipes, drains them without
 * blocking and only then looks at the child and the limits. Reading both pipes in one loop keeps
 * the child from stalling on a full one. Each way out of the loop kills the group first and reaps
 * the child afterwards.
 */
#include "downloader/YouTubeDLProcess.h"

#include "downloader/ExceptionGuard.h"

#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

// Passed to posix_spawn below, so the child inherits this process's environment.
extern char **environ;

namespace {

// Bounds each wait, and so roughly how late a cancel, a time-out or the child's end is noticed
// when no data arrives.
constexpr int kPollMs = 50;
constexpr size_t kReadSize = 64 * 1024;

// Owns both descriptors, with -1 for a closed end. Pass it by reference: a copy would close the
// same descriptors again.
class Pipe {
public:
  Pipe() {
    // Close-on-exec keeps the original descriptors out of the child, which gets only the copies
    // made by dup2 in run().
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      fds[0] = fds[1] = -1;
    }
  }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  bool isValid() const { return fds[0] >= 0; }
  int readEnd() const { return fds[0]; }
  int writeEnd() const { return fds[1]; }
  void closeRead() { closeFd(0); }
  void closeWrite() { closeFd(1); }

private:
  void closeFd(int index) {
    if (fds[index] >= 0) {
      ::close(fds[index]);
      fds[index] = -1;
    }
  }
  int fds[2];
};

[[noreturn]] void throwStartFailure(const QString &program, int error) {
  throw GuardedException(
      {{QStringLiteral("NSFilePath"), program},
       {QStringLiteral("NSLocalizedDescription"), QString::fromLocal8Bit(::strerror(error))}});
}

// Reads what is there without blocking, stopping once `into` holds more than `limit` bytes. False at
// the end of the stream.
bool drain(Pipe &pipe, QByteArray *into, qint64 limit) {
  char buffer[kReadSize];
  // Tested before each read, so the buffer can pass the limit by at most one read: 4194304 bytes
  // may become 4259840. The callers rely on that excess to see that the limit was broken.
  while (into->size() <= limit) {
    const ssize_t received = ::read(pipe.readEnd(), buffer, sizeof(buffer));
    if (received > 0) {
      into->append(buffer, received);
      // A short read means the pipe is empty for now, which saves a further call that would only
      // answer EAGAIN.
      if (static_cast<size_t>(received) < sizeof(buffer)) {
        return true;
      }
      continue;
    }
    if (received < 0 && errno == EINTR) {
      continue;
    }
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return true;
    }
    // Reached at end of stream or on a real read error. Closing the end takes this pipe out of the
    // polling in run().
    pipe.closeRead();
    return false;
  }
  return true;
}

} // namespace

YouTubeDLProcess::Result YouTubeDLProcess::run(const QString &program, const QStringList &arguments,
                                               const Limits &limits,
                                               const std::function<bool()> &isCancelled) {
  Pipe output;
  Pipe errors;
  if (!output.isValid() || !errors.isValid()) {
    throwStartFailure(program, errno);
  }
  const QByteArray path = QFile::encodeName(program);
  std::vector<QByteArray> words;
  words.push_back(path);
  for (const QString &argument : arguments) {
    words.push_back(argument.toUtf8());
  }
  std::vector<char *> argv;
  for (QByteArray &word : words) {
    // Points into `words`, which must stay unchanged until posix_spawn has returned.
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, output.writeEnd(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errors.writeEnd(), STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A group of its own, so that cancelling reaches whatever yt-dlp starts; default signal handling and
  // an empty mask, whatever the service set for itself.
  sigset_t noSignals;
  sigemptyset(&noSignals);
  sigset_t allSignals;
  sigfillset(&allSignals);
  // Zero makes the child's own pid the group number, which the kill by negative pid at the end
  // depends on.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setsigmask(&attributes, &noSignals);
  posix_spawnattr_setsigdefault(&attributes, &allSignals);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, path.constData(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    // posix_spawn returns its error number instead of setting errno.
    throwStartFailure(program, spawned);
  }
  // While the parent held a write end, the pipes would never report end of stream.
  output.closeWrite();
  errors.closeWrite();
  ::fcntl(output.readEnd(), F_SETFL, O_NONBLOCK);
  ::fcntl(errors.readEnd(), F_SETFL, O_NONBLOCK);

  Result result;
  QElapsedTimer elapsed;
  elapsed.start();
  bool childExited = false;
  for (;;) {
    pollfd fds[2];
    nfds_t count = 0;
    for (Pipe *pipe : {&output, &errors}) {
      if (pipe->readEnd() >= 0) {
        fds[count++] = {pipe->readEnd(), POLLIN, 0};
      }
    }
    if (count > 0) {
      ::poll(fds, count, kPollMs);
    } else {
      ::usleep(kPollMs * 1000);
    }
    if (output.readEnd() >= 0) {
      drain(output, &result.standardOutput, limits.maximumOutputSize);
    }
    if (errors.readEnd() >= 0) {
      drain(errors, &result.standardError, limits.maximumOutputSize);
      if (result.standardError.size() > limits.maximumOutputSize) {
        // Only the first "ERROR:" line matters: keep whole lines up to the limit.
        const qsizetype cut = result.standardError.lastIndexOf('\n', limits.maximumOutputSize - 1);
        // With a limit of 10 and the last newline at index 7, eight bytes stay; with no newline in
        // the first ten, nothing does.
        result.standardError.truncate(cut < 0 ? 0 : cut + 1);
      }
    }
    // Tested before the exit check, so a child that wrote too much and then ended still counts as
    // too large.
    if (result.standardOutput.size() > limits.maximumOutputSize) {
      result.outcome = Outcome::outputTooLarge;
      break;
    }
    if (childExited) {
      break; // what it wrote before it ended has been read
    }
    // Has the child ended? Left unreaped for now, so that its group cannot be taken by a new process.
    siginfo_t info{};
    // With WNOHANG the call also succeeds while the child is running, leaving si_pid at 0, hence
    // the comparison. An exit leads to one more turn of the loop to collect the last output.
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid) {
      childExited = true;
      continue;
    }
    // Asked only after the exit check, so a child that has already ended is not reported as
    // cancelled. An empty function means the run cannot be cancelled.
    if (isCancelled && isCancelled()) {
      result.outcome = Outcome::cancelled;
      break;
    }
    if (elapsed.elapsed() > limits.timeLimitMs) {
      result.outcome = Outcome::timedOut;
      break;
    }
  }
  ::kill(-pid, SIGKILL);
  int status = 0;
  // Reaps the child only after the group was killed, as its pid stays reserved until then. A
  // signal may interrupt the wait, so it is repeated.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (result.outcome == Outcome::exited) {
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  } else {
    // Partial output is not handed out for a run that was stopped.
    result.standardOutput.clear();
    result.standardError.clear();
  }
  return result;
}
