#pragma once

// Camera and microphone permission before the application records.
//
// Linux has no permission prompt: access follows the device's file rights (usually the groups
// "video" and "audio"). A media type counts as authorised when no device of it exists (the recorder
// then opens without one) or when at least one of its devices can be opened; it is denied only when
// devices exist and every one refused for lack of rights. A device that is merely busy is not a
// refusal: opening its input reports that. Tests (and any other platform) install an authority with
// the four-state answers of a permission system.

#include <QString>
#include <QStringList>

#include <functional>

struct CaptureNodeProbe;

inline const QString MediaTypeVideo = QStringLiteral("video");
inline const QString MediaTypeAudio = QStringLiteral("audio");

enum class MediaAuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

class BRVMediaAuth {
public:
  // Where the statuses come from and who asks the user.
  class Authority {
  public:
    virtual ~Authority() = default;
    // Any integer: values outside the four statuses count as refused.
    virtual int authorizationStatusForMediaType(const QString &mediaType) = 0;
    // Asks the user; the answer may arrive on any thread.
    virtual void requestAccessForMediaType(const QString &mediaType,
                                           std::function<void(bool granted)> answer) = 0;
  };
  // Installs an authority (not owned); nullptr restores the device-rights one.
  static void setAuthority(Authority *authority);
  // The device-rights answer for a type.
  static MediaAuthorizationStatus deviceRightsStatusForMediaType(const QString &mediaType);
  // The rule on what a probe of a type's device nodes found.
  static MediaAuthorizationStatus statusForDeviceProbe(const CaptureNodeProbe &probe);

  // Calls `handler` exactly once: at once on the calling thread when the status is decided, else on
  // the main thread once the user answered. Restricted, denied and unknown statuses are refusals.
  static void requestAuthorizationForMediaType(const QString &mediaType,
                                               std::function<void(bool granted)> handler);
  // Asks the types one after another in list order; the first refusal ends the chain. The handler is
  // called exactly once, with (true, "") when all were granted or the list is empty, else (false, the
  // refused type).
  static void
  requestAuthorizationForMediaTypes(const QStringList &mediaTypes,
                                    std::function<void(bool granted, const QString &refusedType)> handler);
  // The application-modal alert for a refused type ("video": the camera texts; any other type: the
  // microphone texts).
  static void showAlertForMissingAuthorizationOfType(const QString &mediaType);
};
