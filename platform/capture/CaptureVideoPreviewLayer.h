#pragma once

// Shows a capture session's camera in a layer tree: the latest picture, aspect-fitted into the
// bounds; nothing (the background) without a camera. Pictures are taken on the main thread as they
// come, one at a time, so painting never holds the camera up.

#include "platform/layers/PlayerLayer.h"

#include <QMetaObject>
#include <QPointer>

class CaptureSession;

class CaptureVideoPreviewLayer : public PlayerLayer {
public:
  explicit CaptureVideoPreviewLayer(CaptureSession *session = nullptr);
  ~CaptureVideoPreviewLayer() override;

  CaptureSession *session() const { return _session.data(); }
  void setSession(CaptureSession *session);

private:
  void takeLatestImage();
  QPointer<CaptureSession> _session;
  QMetaObject::Connection _connection;
};
