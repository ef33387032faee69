/*
 * Keeps the layer's image in step with a session: each previewImageAvailable signal makes it fetch
 * the latest picture, and without a session it shows a null image.
 */
#include "platform/capture/CaptureVideoPreviewLayer.h"

#include "platform/capture/CaptureSession.h"

CaptureVideoPreviewLayer::CaptureVideoPreviewLayer(CaptureSession *session) {
  setSession(session);
}

CaptureVideoPreviewLayer::~CaptureVideoPreviewLayer() {
  // The connection's context is the session, not the layer, so it would outlive `this`.
  QObject::disconnect(_connection);
}

void CaptureVideoPreviewLayer::setSession(CaptureSession *session) {
  QObject::disconnect(_connection);
  _session = session;
  if (session) {
    _connection = QObject::connect(session, &CaptureSession::previewImageAvailable, session,
                                   [this] { takeLatestImage(); });
  }
  takeLatestImage();
}

void CaptureVideoPreviewLayer::takeLatestImage() {
  setImage(_session ? _session->latestPreviewImage() : QImage());
}
