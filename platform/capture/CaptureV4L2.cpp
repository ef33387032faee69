/*
 * Finds the machine's cameras by listing /dev, opening the numbered video devices and asking each
 * driver over ioctl what it is and which picture formats and sizes it offers. captureNodes takes
 * its paths and their order from allNodePaths and lets readFormats fill in the details;
 * checkNodeUsable stands apart and tries a single node by claiming a buffer. Nothing found is
 * remembered between calls, and a descriptor is closed again before the function that opened it
 * returns.
 */
#include "platform/capture/CaptureV4L2.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace v4l2 {
namespace {

// Repeats a request that a signal interrupted. Other failures come back as a negative result with
// errno still set for the caller.
int xioctl(int fd, unsigned long request, void *argument) {
  int result = 0;
  do {
    result = ioctl(fd, request, argument);
  } while (result < 0 && errno == EINTR);
  return result;
}

// The terminator is looked for only within `size` bytes, so a field filled to its last byte is not
// read past its end.
QString fixedString(const __u8 *bytes, size_t size) {
  const auto *text = reinterpret_cast<const char *>(bytes);
  return QString::fromUtf8(text, qsizetype(strnlen(text, size))).trimmed();
}

// The driver numbers formats and sizes from 0 and fails the ioctl once the index passes the last
// one, which is what ends both loops. Sizes of different formats go into one list without
// duplicates.
void readFormats(int fd, NodeInfo &info) {
  v4l2_fmtdesc format{};
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  for (format.index = 0; xioctl(fd, VIDIOC_ENUM_FMT, &format) == 0; ++format.index) {
    if (format.pixelformat == V4L2_PIX_FMT_MJPEG) {
      info.mjpeg = true;
    }
    v4l2_frmsizeenum size{};
    size.pixel_format = format.pixelformat;
    for (size.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
      if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
        const QSize found(int(size.discrete.width), int(size.discrete.height));
        if (!info.frameSizes.contains(found)) {
          info.frameSizes.append(found);
        }
      } else {
        // A continuous or stepwise range: any size up to its maximum will do.
        info.frameSizes.clear();
        return;
      }
    }
  }
}

// "/dev/video12" gives 12; a name like "/dev/video-front" passes the directory filter below but
// gives -1 here.
int nodeNumber(const QString &path) {
  static const QRegularExpression pattern(QStringLiteral("^/dev/video(\\d+)$"));
  const QRegularExpressionMatch match = pattern.match(path);
  return match.hasMatch() ? match.captured(1).toInt() : -1;
}

} // namespace

QStringList allNodePaths() {
  QList<QPair<int, QString>> nodes;
  const QDir dev(QStringLiteral("/dev"));
  // Device files are listed only because of QDir::System.
  for (const QString &name : dev.entryList({QStringLiteral("video*")}, QDir::System | QDir::Files)) {
    const QString path = dev.filePath(name);
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISCHR(status.st_mode)) {
      continue;
    }
    if (const int number = nodeNumber(path); number >= 0) {
      nodes.append({number, path});
    }
  }
  // Pairs compare by number first, so video2 comes before video10; sorted as text they would swap.
  std::sort(nodes.begin(), nodes.end());
  QStringList paths;
  for (const auto &node : nodes) {
    paths.append(node.second);
  }
  return paths;
}

QList<NodeInfo> captureNodes() {
  QList<NodeInfo> found;
  for (const QString &path : allNodePaths()) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      continue;
    }
    v4l2_capability capability{};
    if (xioctl(fd, VIDIOC_QUERYCAP, &capability) == 0) {
      // `capabilities` describes the whole physical device and `device_caps` just this node, but
      // the latter is filled in only when V4L2_CAP_DEVICE_CAPS is set.
      const __u32 caps =
          (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps : capability.capabilities;
      // Webcams also show metadata nodes, which deliver no pictures.
      if ((caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING)) {
        NodeInfo info;
        info.path = path;
        info.number = nodeNumber(path);
        info.card = fixedString(capability.card, sizeof capability.card);
        info.busInfo = fixedString(capability.bus_info, sizeof capability.bus_info);
        if (info.card.isEmpty()) {
          info.card = path;
        }
        readFormats(fd, info);
        found.append(info);
      }
    }
    ::close(fd);
  }
  return found;
}

int checkNodeUsable(const QString &path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return errno;
  }
  // Claiming buffers is what fails while another program streams from the camera.
  int result = 0;
  v4l2_requestbuffers request{};
  request.count = 1;
  request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  request.memory = V4L2_MEMORY_MMAP;
  if (xioctl(fd, VIDIOC_REQBUFS, &request) != 0) {
    // Only EBUSY counts against the node; another refusal, such as a driver without mmap buffers,
    // still gives 0.
    result = errno == EBUSY ? EBUSY : 0;
  } else {
    // A count of 0 gives the claimed buffer back.
    request.count = 0;
    xioctl(fd, VIDIOC_REQBUFS, &request);
  }
  ::close(fd);
  return result;
}

} // namespace v4l2
