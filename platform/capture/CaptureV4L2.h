#pragma once

// The Video4Linux2 side of the capture layer: finding the camera nodes and checking that one can be
// used (not part of the capture layer's interface).

#include <QList>
#include <QSize>
#include <QString>

namespace v4l2 {

struct NodeInfo {
  QString path;    // /dev/videoN
  int number = -1; // N
  QString card;    // the driver's name of the device
  QString busInfo; // where it is plugged in (stable across replugging into the same port)
  QList<QSize> frameSizes;
  bool mjpeg = false;
};

// The camera nodes that can capture pictures, by node number; nodes that cannot be opened are left out.
QList<NodeInfo> captureNodes();
// The paths of every /dev/video* character device (opened or not), by node number.
QStringList allNodePaths();
// 0 when the node can be opened and its buffers claimed; else the errno of the failure (EACCES when we
// may not use it, EBUSY when another program streams from it, ENOENT/ENODEV when it is gone).
int checkNodeUsable(const QString &path);

} // namespace v4l2
