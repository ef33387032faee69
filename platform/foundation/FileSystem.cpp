/*
 * Wraps POSIX calls for creating, moving, copying, writing, reading and inspecting files. The
 * helpers at the top mostly work on encoded paths and hand back an errno, which the public methods
 * turn into an Error through fail(), naming the path concerned. Atomic writes and file copies fill
 * a hidden temporary beside the target and rename it into place as the last step, so the final
 * name never shows partial data. The code that builds those hidden names and the pattern that
 * recognises them must agree, so change them together. Methods that change the disk mostly call
 * FileSystemSteps::taken once they have succeeded.
 */
#include "FileSystem.h"
#include "FileSystemSteps.h"

#include "Error.h"
#include "PathGuard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// Paths go to the system as bytes. The array returned here must outlive any constData() pointer
// taken from it, which holds for a temporary until the end of the full expression.
QByteArray enc(const QString &path) {
  return QFile::encodeName(path);
}

// Returns false in every case so that a bool method can report and leave in one statement. `error`
// may be null, since assignTo() checks it.
bool fail(Error *error, int errnum, const QString &path) {
  Error::posix(errnum, path).assignTo(error);
  return false;
}

// Reads errno at the moment of the call, so nothing that could change errno may come between the
// failed system call and this one. Where a close has to come first, the callers save errno and use
// fail().
bool failErrno(Error *error, const QString &path) {
  return fail(error, errno, path);
}

// Writes all of `size` bytes, retrying on interruption and short writes.
bool writeAll(int fd, const char *data, qint64 size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size_t(size));
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    // A short write is not an error: if 4 of 10 bytes were taken, the next round offers the
    // remaining 6. On a false return some bytes may already be in the file, so cleaning up is left
    // to the caller.
    data += n;
    size -= n;
  }
  return true;
}

bool copyFileContents(int in, int out) {
  // copy_file_range shares extents where the file system can; fall back to read/write.
  for (;;) {
    // Null offsets make the kernel advance both descriptors' own positions. Each call moves at
    // most 1 GiB, so larger files take several rounds, and 0 marks the end of the input.
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n == 0) {
      return true;
    }
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      // These errors mean that this pair of files or this kernel can't do the call, not that the
      // data is bad. The read/write loop below carries on from the current positions, so anything
      // already copied is not written twice.
      if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
        break;
      }
      return false;
    }
  }
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n == 0) {
      return true;
    }
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    if (!writeAll(out, buffer, n)) {
      return false;
    }
  }
}

// Deletes depth first, because rmdir() only takes an empty directory. It stops at the first
// failure, leaving the rest in place, and `errOut` is set only when it returns false.
bool removeRecursively(const QByteArray &path, int *errOut) {
  struct stat st;
  // lstat() looks at a symbolic link itself, so a link to a directory is unlinked below and the
  // directory it points to is not entered.
  if (::lstat(path.constData(), &st) != 0) {
    *errOut = errno;
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    if (::unlink(path.constData()) != 0) {
      *errOut = errno;
      return false;
    }
    return true;
  }
  DIR *dir = ::opendir(path.constData());
  if (!dir) {
    *errOut = errno;
    return false;
  }
  bool ok = true;
  while (dirent *entry = ::readdir(dir)) {
    const char *name = entry->d_name;
    if (!std::strcmp(name, ".") || !std::strcmp(name, "..")) {
      continue;
    }
    if (!removeRecursively(path + '/' + name, errOut)) {
      ok = false;
      break;
    }
  }
  ::closedir(dir);
  if (!ok) {
    return false;
  }
  if (::rmdir(path.constData()) != 0) {
    *errOut = errno;
    return false;
  }
  return true;
}

// The name of a hidden temporary beside `fileName`: "." + name + "." + tag + "-" + a random part. The
// name is cut (never inside a character) so that the whole stays within the longest name the file
// system takes: a file whose own name is near that limit still gets its temporary.
QString hiddenTemporaryName(const QString &fileName, const QString &tag) {
  const QString suffix = QLatin1Char('.') + tag + QLatin1Char('-') +
                         QString::number(QRandomGenerator::global()->generate64(), 36);
  // Room is counted in encoded bytes, not characters. With NAME_MAX 255, the tag "tmp" and a
  // 13-digit random part, the suffix takes 18 bytes and the leading dot 1, which leaves 236 for
  // the name.
  const qsizetype room = NAME_MAX - 1 - QFile::encodeName(suffix).size();
  QString name = fileName;
  while (!name.isEmpty() && QFile::encodeName(name).size() > room) {
    // A character outside the basic plane is two QChars; both go together, as half a pair would
    // not encode properly.
    name.chop(name.size() >= 2 && name.at(name.size() - 1).isLowSurrogate() ? 2 : 1);
  }
  return QLatin1Char('.') + name + suffix;
}

// Renames a file without ever replacing what is at `to`: 0 or an errno (EEXIST when `to` exists).
int renameNoReplace(const QByteArray &from, const QByteArray &to) {
  if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) {
    return 0;
  }
  // EINVAL and ENOSYS are how an unsupported flag or call shows up; other errors are final. The
  // fallback keeps the promise not to replace, because link() itself fails with EEXIST when `to`
  // is there.
  if (errno != EINVAL && errno != ENOSYS) {
    return errno;
  }
  // The file system cannot refuse to replace in one step: link and unlink do it for files.
  if (::link(from.constData(), to.constData()) != 0) {
    return errno;
  }
  ::unlink(from.constData());
  return 0;
}

// Sets access and modification times by path. For a link the flag makes the call act on the link
// and not on its target. The result is not checked, so a copy still counts as made when its times
// can't be set.
void copyTimes(const QByteArray &to, const struct stat &st, bool isLink) {
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ::utimensat(AT_FDCWD, to.constData(), times, isLink ? AT_SYMLINK_NOFOLLOW : 0);
}

// Copies `from` to `to` without replacing; on failure removes what it made. Returns 0 or an errno.
int copyNoReplace(const QByteArray &from, const QByteArray &to) {
  struct stat st;
  if (::lstat(from.constData(), &st) != 0) {
    return errno;
  }
  if (S_ISLNK(st.st_mode)) {
    // Some file systems report size 0 for a link, hence the PATH_MAX fallback. readlink() adds no
    // terminator, so the array is cut to the returned length before it is used as a C string.
    QByteArray target(st.st_size > 0 ? st.st_size + 1 : PATH_MAX, '\0');
    const ssize_t n = ::readlink(from.constData(), target.data(), size_t(target.size()));
    if (n < 0) {
      return errno;
    }
    target.truncate(n);
    if (::symlink(target.constData(), to.constData()) != 0) {
      return errno;
    }
    copyTimes(to, st, true);
    return 0;
  }
  if (S_ISDIR(st.st_mode)) {
    // mkdir() doubles as the existence check, failing with EEXIST if anything is at `to`. The
    // private mode 0700 lets the children be written even when the source directory is read-only;
    // the real mode follows once they are in.
    if (::mkdir(to.constData(), 0700) != 0) {
      return errno;
    }
    DIR *dir = ::opendir(from.constData());
    if (!dir) {
      const int err = errno;
      ::rmdir(to.constData());
      return err;
    }
    int err = 0;
    while (dirent *entry = ::readdir(dir)) {
      const char *name = entry->d_name;
      if (!std::strcmp(name, ".") || !std::strcmp(name, "..")) {
        continue;
      }
      err = copyNoReplace(from + '/' + name, to + '/' + name);
      if (err) {
        break;
      }
    }
    ::closedir(dir);
    if (err) {
      int ignored = 0;
      // Only reached after our own mkdir() succeeded, so the tree removed here is the one this
      // call made. The first error is the one reported, whatever happens during the cleanup.
      removeRecursively(to, &ignored);
      return err;
    }
    ::chmod(to.constData(), st.st_mode & 07777);
    // Must come after the children, since creating entries updates the directory's modification
    // time.
    copyTimes(to, st, false);
    return 0;
  }
  // Sockets, pipes and devices are refused, which also makes the copy of a directory containing
  // one fail as a whole.
  if (!S_ISREG(st.st_mode)) {
    return ENOTSUP;
  }
  // A file is copied under a hidden temporary name beside `to` and renamed into place once whole, so
  // that a copy cut short (a full disk, the process killed) never lies under the final name.
  struct stat existing;
  // Saves copying a large file for nothing. The binding check is renameNoReplace() at the end,
  // which also catches a file that appears at `to` during the copy.
  if (::lstat(to.constData(), &existing) == 0) {
    return EEXIST;
  }
  const QString target = QFile::decodeName(to);
  const qsizetype slash = target.lastIndexOf(QLatin1Char('/'));
  const QByteArray temporary =
      enc(target.left(slash + 1) + hiddenTemporaryName(target.mid(slash + 1), QStringLiteral("copying")));
  const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    return errno;
  }
  const int out = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    return err;
  }
  int err = 0;
  // The descriptor was opened with 0600, so nobody else gets access while data is going in;
  // fchmod() then sets the source's mode, unaffected by the umask. fsync() comes before the rename
  // so that the final name is not given to data still waiting to be written out.
  if (!copyFileContents(in, out) || ::fchmod(out, st.st_mode & 07777) != 0 || ::fsync(out) != 0) {
    err = errno ? errno : EIO;
  }
  ::close(in);
  // close() can report a delayed write error, so it counts as a failure, but it doesn't overwrite
  // an earlier one.
  if (::close(out) != 0 && !err) {
    err = errno;
  }
  if (!err) {
    copyTimes(temporary, st, false);
    err = renameNoReplace(temporary, to);
  }
  if (err) {
    ::unlink(temporary.constData());
    return err;
  }
  return 0;
}

const QRegularExpression &hiddenTemporaryPattern() {
  // The random part is a 64-bit number in base 36, which needs at most 13 digits. Group 1 is
  // greedy and holds the original name, possibly cut short, so for ".a.txt.tmp-4k" it is "a.txt".
  // A new tag has to be added here to be recognised.
  static const QRegularExpression pattern(QStringLiteral("^\\.(.*)\\.(tmp|moving|copying)-[0-9a-z]{1,13}$"));
  return pattern;
}

} // namespace

bool FileSystem::isHiddenTemporaryName(const QString &name) {
  return hiddenTemporaryPattern().match(name).hasMatch();
}

QStringList FileSystem::hiddenTemporariesOf(const QString &path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  const QString folder = path.left(slash + 1);
  const QString fileName = path.mid(slash + 1);
  QStringList found;
  const QStringList entries =
      QDir(folder.isEmpty() ? QStringLiteral(".") : folder)
          .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QString &entry : entries) {
    const QRegularExpressionMatch match = hiddenTemporaryPattern().match(entry);
    if (!match.hasMatch()) {
      continue;
    }
    // The name itself, or the name cut short because the whole would pass the longest name.
    const QString base = match.captured(1);
    // A shortened name is accepted only if the entry is nearly as long as allowed. Cutting stops
    // as soon as the name fits, and a UTF-8 character has at most 4 bytes, so a cut entry is 252
    // to 255 bytes long. Without that test, the temporary of "a" would also be taken for one of
    // "ab".
    if (base == fileName ||
        (!base.isEmpty() && fileName.startsWith(base) && QFile::encodeName(entry).size() >= NAME_MAX - 3)) {
      found << folder + entry;
    }
  }
  return found;
}

QString FileSystem::hiddenTemporaryPath(const QString &path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  return path.left(slash + 1) + hiddenTemporaryName(path.mid(slash + 1), QStringLiteral("tmp"));
}

bool FileSystem::itemExists(const QString &path) {
  struct stat st;
  // lstat() makes a dangling symbolic link count as existing, unlike fileExists(), which follows
  // links. The move code relies on this to see whether a name is taken.
  return !path.isEmpty() && ::lstat(enc(path).constData(), &st) == 0;
}

bool FileSystem::fileExists(const QString &path, bool *isDirectory) {
  struct stat st;
  // An empty path or a failed stat() leaves `st` unset, so `exists` has to be tested before the
  // mode is read. `isDirectory` is then written as false.
  const bool exists = !path.isEmpty() && ::stat(enc(path).constData(), &st) == 0;
  if (isDirectory) {
    *isDirectory = exists && S_ISDIR(st.st_mode);
  }
  return exists;
}

bool FileSystem::isSymbolicLink(const QString &path) {
  struct stat st;
  return !path.isEmpty() && ::lstat(enc(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool FileSystem::createDirectory(const QString &path, bool withIntermediates, Error *error, int mode) {
  if (path.isEmpty()) {
    return fail(error, ENOENT, path);
  }
  const QString clean = QDir::cleanPath(path);
  QStringList steps{clean};
  if (withIntermediates) {
    steps.clear();
    QString sofar = clean.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : QString();
    for (const QString &part : clean.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
      // Builds each prefix in turn: "/a/b" gives "/a" and "/a/b", while the relative "a/b" gives
      // "a" and "a/b". The path "/" gives no steps and so succeeds.
      sofar += (sofar.isEmpty() || sofar.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + part;
      steps << sofar;
    }
  }
  for (const QString &step : steps) {
    const QByteArray p = enc(step);
    if (::mkdir(p.constData(), mode_t(mode)) == 0) {
      continue;
    }
    const int err = errno;
    struct stat st;
    // A directory that is already there is fine, also for the last step and without intermediates.
    // stat() follows links, so a link to a directory passes too. Anything else in the way is
    // reported as ENOTDIR. Folders made by earlier steps stay when a later one fails.
    if (err == EEXIST && ::stat(p.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
      continue;
    }
    return fail(error, err == EEXIST ? ENOTDIR : err, step);
  }
  FileSystemSteps::taken("folder made");
  return true;
}

bool FileSystem::moveItemNoReplace(const QString &from, const QString &to, Error *error) {
  const QByteArray src = enc(from), dst = enc(to);
  if (::renameat2(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0) {
    FileSystemSteps::taken("moved");
    return true;
  }
  int err = errno;
  if (err == EINVAL || err == ENOSYS) {
    // The file system cannot refuse to replace in one step: link+unlink does it for files.
    struct stat st;
    if (::lstat(src.constData(), &st) != 0) {
      return failErrno(error, from);
    }
    // Directories can't be hard-linked, so they go through rename() after an existence check;
    // rename() alone would replace an empty directory. link() across file systems fails with
    // EXDEV, which leads on to the copy below.
    if (!S_ISDIR(st.st_mode)) {
      if (::link(src.constData(), dst.constData()) == 0) {
        ::unlink(src.constData());
        FileSystemSteps::taken("moved");
        return true;
      }
      err = errno;
    } else if (!itemExists(to)) {
      if (::rename(src.constData(), dst.constData()) == 0) {
        FileSystemSteps::taken("moved");
        return true;
      }
      err = errno;
    } else {
      err = EEXIST;
    }
  }
  if (err != EXDEV) {
    // EEXIST is about the destination, so the error names `to`; other errors name the source.
    return fail(error, err, err == EEXIST ? to : from);
  }
  // Another file system: copy (never replacing), then remove the source. The source is first renamed
  // aside in its own folder, which either fails whole (the copy goes again and the move did not happen)
  // or takes it away from `from` at once. A removal that then fails part way may have deleted some of
  // the source, so the copy is kept (it may be the only whole one) and what is left of the source goes
  // back to `from`.
  if (itemExists(to)) {
    return fail(error, EEXIST, to);
  }
  if (const int copyErr = copyNoReplace(src, dst)) {
    return fail(error, copyErr, copyErr == EEXIST ? to : from);
  }
  const QFileInfo source(from);
  const QByteArray aside = enc(source.absolutePath() + QLatin1Char('/') +
                               hiddenTemporaryName(source.fileName(), QStringLiteral("moving")));
  if (::renameat2(AT_FDCWD, src.constData(), AT_FDCWD, aside.constData(), RENAME_NOREPLACE) != 0) {
    const int renameErr = errno;
    int ignored = 0;
    removeRecursively(dst, &ignored);
    return fail(error, renameErr, from);
  }
  int removeErr = 0;
  if (!removeRecursively(aside, &removeErr)) {
    // What is left goes back under its own name, so nothing stays hidden.
    ::renameat2(AT_FDCWD, aside.constData(), AT_FDCWD, src.constData(), RENAME_NOREPLACE);
    // The move counts as failed here although the copy stays at `to`, so after a false return both
    // names may exist.
    return fail(error, removeErr, from);
  }
  FileSystemSteps::taken("moved");
  return true;
}

bool FileSystem::renameReplacing(const QString &from, const QString &to, Error *error) {
  // Unlike the NoReplace methods, this overwrites an existing file at `to` in one step. There is
  // no copying fallback, so both paths have to be on the same file system.
  if (::rename(enc(from).constData(), enc(to).constData()) != 0) {
    return failErrno(error, from);
  }
  FileSystemSteps::taken("renamed");
  return true;
}

bool FileSystem::copyItemNoReplace(const QString &from, const QString &to, Error *error) {
  if (const int err = copyNoReplace(enc(from), enc(to))) {
    return fail(error, err, err == EEXIST ? to : from);
  }
  FileSystemSteps::taken("copied");
  return true;
}

bool FileSystem::writeFileAtomically(const QString &path, const QByteArray &data, Error *error) {
  const QFileInfo info(path);
  const QString folder = info.absolutePath();
  // New files get the usual 0666 less umask (the kernel applies it); an existing file keeps its mode.
  struct stat existing;
  const bool exists = ::stat(enc(path).constData(), &existing) == 0;
  QByteArray tmp;
  int fd = -1;
  // O_EXCL refuses a name already in use, and only that case draws a new random name. Any other
  // error, such as a missing folder, would repeat and ends the call at once.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmp = enc(folder + QLatin1Char('/') + hiddenTemporaryName(info.fileName(), QStringLiteral("tmp")));
    fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) {
      return failErrno(error, path);
    }
  }
  if (fd < 0) {
    return fail(error, EEXIST, path);
  }
  int err = 0;
  // With umask 022 the temporary starts as 0644; if the existing file is 0640, fchmod() sets that
  // before the rename makes the new data visible. The flush also has to precede the rename.
  if (!writeAll(fd, data.constData(), data.size()) ||
      (exists && ::fchmod(fd, existing.st_mode & 07777) != 0) || ::fsync(fd) != 0) {
    err = errno ? errno : EIO;
  }
  if (::close(fd) != 0 && !err) {
    err = errno;
  }
  if (!err && ::rename(tmp.constData(), enc(path).constData()) != 0) {
    err = errno;
  }
  if (err) {
    ::unlink(tmp.constData());
    return fail(error, err, path);
  }
  FileSystemSteps::taken("written");
  return true;
}

std::optional<QByteArray> FileSystem::readFile(const QString &path, Error *error) {
  const int fd = ::open(enc(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    failErrno(error, path);
    return std::nullopt;
  }
  QByteArray out;
  struct stat st;
  // Opening a directory read-only succeeds, so it is turned away here. An empty file gives an
  // empty array, while nullopt is kept for failures.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    fail(error, EISDIR, path);
    return std::nullopt;
  }
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) {
      break;
    }
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      const int err = errno;
      ::close(fd);
      fail(error, err, path);
      return std::nullopt;
    }
    out.append(buffer, n);
  }
  ::close(fd);
  return out;
}

bool FileSystem::appendRecord(const QString &path, const QByteArray &separator, const QByteArray &data,
                              Error *error) {
  const int fd = ::open(enc(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) {
    return failErrno(error, path);
  }
  int err = 0;
  // The lock is advisory and holds back only those who also use flock(). It is taken before the
  // size is read, so the choice of separator and the length to go back to can't be outdated by
  // another appendRecord().
  if (::flock(fd, LOCK_EX) != 0) {
    err = errno;
  } else {
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      // The separator goes between records only: appending "b" with separator "," makes "b" in an
      // empty file and "a,b" in one holding "a". Both parts are joined first and written as one
      // block.
      err = errno;
    } else if (const QByteArray bytes = (st.st_size > 0 ? separator : QByteArray()) + data;
               !writeAll(fd, bytes.constData(), bytes.size())) {
      err = errno ? errno : EIO;
      // Cuts off a partly written record, returning the file to the length it had under the lock.
      [[maybe_unused]] const int ignored = ::ftruncate(fd, st.st_size);
    }
    ::flock(fd, LOCK_UN);
  }
  if (::close(fd) != 0 && !err) {
    err = errno;
  }
  return err ? fail(error, err, path) : true;
}

bool FileSystem::removeItem(const QString &path, Error *error) {
  if (path.isEmpty()) {
    return fail(error, ENOENT, path);
  }
  int err = 0;
  if (!removeRecursively(enc(path), &err)) {
    return fail(error, err, path);
  }
  FileSystemSteps::taken("removed");
  return true;
}

bool FileSystem::removeItemInside(const QString &path, const QString &folder, Error *error) {
  // The check comes before any deletion, and a path equal to the folder or outside it gives EPERM
  // with nothing touched.
  if (!PathGuard::isStrictlyInside(path, folder, false)) {
    return fail(error, EPERM, path);
  }
  return removeItem(path, error);
}

std::optional<QStringList> FileSystem::contentsOfDirectory(const QString &path, Error *error) {
  DIR *dir = ::opendir(enc(path).constData());
  if (!dir) {
    failErrno(error, path);
    return std::nullopt;
  }
  QStringList names;
  while (dirent *entry = ::readdir(dir)) {
    const char *name = entry->d_name;
    if (!std::strcmp(name, ".") || !std::strcmp(name, "..")) {
      continue;
    }
    names << QFile::decodeName(name);
  }
  ::closedir(dir);
  // readdir() gives no particular order, so sorting makes the result repeatable. The comparison
  // goes by character code, which puts "B" before "a".
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<QDateTime> FileSystem::birthTime(const QString &path) {
  struct statx stx;
  // statx() can succeed without knowing the birth time, so the returned mask has to be checked as
  // well. Seconds and nanoseconds are then joined to milliseconds: 1 s and 500000000 ns give 1500.
  if (::statx(AT_FDCWD, enc(path).constData(), 0, STATX_BTIME, &stx) != 0 || !(stx.stx_mask & STATX_BTIME)) {
    return std::nullopt;
  }
  return QDateTime::fromMSecsSinceEpoch(qint64(stx.stx_btime.tv_sec) * 1000 +
                                        stx.stx_btime.tv_nsec / 1000000);
}

std::optional<QDateTime> FileSystem::modificationTime(const QString &path) {
  struct stat st;
  if (::stat(enc(path).constData(), &st) != 0) {
    return std::nullopt;
  }
  return QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
}

qint64 FileSystem::fileSize(const QString &path) {
  struct stat st;
  if (::stat(enc(path).constData(), &st) != 0) {
    // -1 keeps a failure apart from an empty file, whose size is 0.
    return -1;
  }
  return qint64(st.st_size);
}

QString FileSystem::uniqueTemporaryPath(const QString &folder, const QString &baseName,
                                        const QString &extension, bool keepFile, Error *error) {
  const QString name = baseName + QStringLiteral("-XXXXXX") +
                       (extension.isEmpty() ? QString() : QStringLiteral(".") + extension);
  if (!PathGuard::isSafeComponent(name)) {
    fail(error, EINVAL, name);
    return {};
  }
  QByteArray templ = enc(folder + QLatin1Char('/') + name);
  // mkstemps() needs to know how many bytes follow the six X's, dot included: "txt" gives 4. The
  // extension is measured encoded, as a non-ASCII letter takes more than one byte.
  const int suffix = extension.isEmpty() ? 0 : int(enc(extension).size()) + 1;
  const int fd = ::mkstemps(templ.data(), suffix);
  if (fd < 0) {
    failErrno(error, folder);
    return {};
  }
  ::close(fd);
  // mkstemps() has created an empty file. Keeping it holds the name for the caller; otherwise the
  // path returned names nothing yet.
  if (!keepFile) {
    ::unlink(templ.constData());
  }
  return QFile::decodeName(templ);
}

QString FileSystem::symbolicLinkTarget(const QString &path) {
  const QByteArray p = enc(path);
  struct stat st;
  if (::lstat(p.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) {
    return {};
  }
  QByteArray target(PATH_MAX, '\0');
  const ssize_t n = ::readlink(p.constData(), target.data(), size_t(target.size()));
  if (n <= 0) {
    return {};
  }
  target.truncate(n);
  const QString t = QFile::decodeName(target);
  if (t.startsWith(QLatin1Char('/'))) {
    return t;
  }
  // A relative target counts from the link's own folder, not the working directory: "/a/b/l"
  // pointing to "../c" gives "/a/c". The target need not exist.
  return QDir::cleanPath(QFileInfo(path).absolutePath() + QLatin1Char('/') + t);
}

QString FileSystem::resolveSymbolicLinkChain(const QString &path, int maxLinks) {
  QString p = path;
  // The extra round examines what the last permitted link leads to. With maxLinks 1, a link to a
  // file resolves, but a link to a link to a file gives an empty string. Links in parent folders
  // are left as they are.
  for (int hop = 0; hop <= maxLinks; ++hop) {
    struct stat st;
    if (::lstat(enc(p).constData(), &st) != 0) {
      return {};
    }
    if (!S_ISLNK(st.st_mode)) {
      return p;
    }
    p = symbolicLinkTarget(p);
    if (p.isEmpty()) {
      return {};
    }
  }
  return {}; // a cycle, or a chain longer than anyone makes on purpose
}

QString FileSystem::resolveAllSymbolicLinks(const QString &path) {
  // With a null buffer realpath() allocates the result, which is why it is freed below. It fails
  // unless the whole path exists, so a dangling link gives an empty string.
  char *resolved = ::realpath(enc(path).constData(), nullptr);
  if (!resolved) {
    return {};
  }
  const QString out = QFile::decodeName(resolved);
  std::free(resolved);
  return out;
}
