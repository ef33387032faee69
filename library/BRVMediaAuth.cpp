#include "library/BRVMediaAuth.h"

#include "platform/capture/CaptureDevice.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/ui/Alert.h"

#include <QAudioDevice>
#include <QMediaDevices>

namespace {

class DeviceRightsAuthority : public BRVMediaAuth::Authority {
public:
  int authorizationStatusForMediaType(const QString &mediaType) override {
    return int(BRVMediaAuth::deviceRightsStatusForMediaType(mediaType));
  }
  void requestAccessForMediaType(const QString &, std::function<void(bool)> answer) override {
    // Device rights are never undecided; nothing to ask.
    answer(true);
  }
};

BRVMediaAuth::Authority *&installedAuthority() {
  static BRVMediaAuth::Authority *authority = nullptr;
  return authority;
}

BRVMediaAuth::Authority *authority() {
  static DeviceRightsAuthority deviceRights;
  return installedAuthority() ? installedAuthority() : &deviceRights;
}

} // namespace

void BRVMediaAuth::setAuthority(Authority *authority) {
  installedAuthority() = authority;
}

MediaAuthorizationStatus BRVMediaAuth::statusForDeviceProbe(const CaptureNodeProbe &probe) {
  // Denied only when every node refused us for lack of rights; a node that failed otherwise (busy,
  // gone) is for the device input to report.
  if (probe.nodes > 0 && probe.opened == 0 && probe.refused > 0) {
    return MediaAuthorizationStatus::Denied;
  }
  return MediaAuthorizationStatus::Authorized;
}

MediaAuthorizationStatus BRVMediaAuth::deviceRightsStatusForMediaType(const QString &mediaType) {
  if (mediaType == MediaTypeVideo) {
    return statusForDeviceProbe(probeCameraNodes());
  }
  // Inputs listed by the sound server are ours to record from; without a server, the ALSA nodes decide.
  if (!QMediaDevices::audioInputs().isEmpty()) {
    return MediaAuthorizationStatus::Authorized;
  }
  return statusForDeviceProbe(probeSoundCaptureNodes());
}

void BRVMediaAuth::requestAuthorizationForMediaType(const QString &mediaType,
                                                    std::function<void(bool)> handler) {
  switch (authority()->authorizationStatusForMediaType(mediaType)) {
  case int(MediaAuthorizationStatus::NotDetermined):
    authority()->requestAccessForMediaType(mediaType, [handler](bool granted) {
      Dispatch::mainAsync([handler, granted] { handler(granted); });
    });
    return;
  case int(MediaAuthorizationStatus::Authorized):
    handler(true);
    return;
  default:
    // Restricted, denied, and any status this code does not know: a refusal, so that the caller
    // always hears back.
    handler(false);
    return;
  }
}

void BRVMediaAuth::requestAuthorizationForMediaTypes(const QStringList &mediaTypes,
                                                     std::function<void(bool, const QString &)> handler) {
  if (mediaTypes.isEmpty()) {
    handler(true, QString());
    return;
  }
  QStringList remaining = mediaTypes;
  const QString first = remaining.takeFirst();
  requestAuthorizationForMediaType(first, [remaining, first, handler](bool granted) {
    if (!granted) {
      handler(false, first);
      return;
    }
    requestAuthorizationForMediaTypes(remaining, handler);
  });
}

void BRVMediaAuth::showAlertForMissingAuthorizationOfType(const QString &mediaType) {
  const bool camera = mediaType == MediaTypeVideo;
  Alert alert;
  if (camera) {
    alert.setMessageText(localizedString(QStringLiteral("Access to Camera Required")));
    alert.setInformativeText(
        localizedString(QStringLiteral(
            "Zembrix has been denied access to your Mac's camera, which is required to record video.")) +
        QStringLiteral("\n\n") +
        localizedString(
            QStringLiteral("To grant access, visit the Security & Privacy tab of the Privacy pane in "
                           "System Preferences, and make sure Zembrix is granted permission in the "
                           "Camera section.")));
  } else {
    alert.setMessageText(localizedString(QStringLiteral("Access to Microphone Required")));
    alert.setInformativeText(
        localizedString(QStringLiteral(
            "Zembrix has been denied access to your Mac's microphone, which is required to record audio.")) +
        QStringLiteral("\n\n") +
        localizedString(
            QStringLiteral("To grant access, visit the Security & Privacy tab of the Privacy pane in "
                           "System Preferences, and make sure Zembrix is granted permission in the "
                           "Microphone section.")));
  }
  // Linux has no settings pane that grants device access: only the OK button.
  alert.addButtonWithTitle(localizedString(QStringLiteral("OK")));
  alert.runModal();
}
