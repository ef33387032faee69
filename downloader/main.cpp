// The video downloader service: started on demand by the application, serves one downloader per
// connection and exits when idle.
#include "downloader/ServiceBundleLocator.h"
#include "downloader/TrustedSigningKey.h"
#include "downloader/YouTubeDLBundleManager.h"
#include "downloader/ZembrixVideoDownloaderAPIv1Listener.h"
#include "downloader/ZembrixYouTubeDLDownloader.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/SystemLog.h"
#include "platform/ipc/XPCListener.h"

#include <QCoreApplication>

namespace {

// Set once in main and left allocated, so the delegate and its listener stay valid until the
// process ends.
ZembrixVideoDownloaderAPIv1Listener *serviceDelegate = nullptr;
XPCListener *serviceListener = nullptr;

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  SystemLog::setIdentifier(QStringLiteral("ZembrixVideoDownloader"));
  const QString bundle = locateServiceBundle(QCoreApplication::applicationDirPath());
  if (bundle.isEmpty()) {
    SystemLog::write(QStringLiteral("The service's resources are missing."), SystemLog::Level::Error);
    return 1;
  }
  // Reached only with a non-empty path, and set before the listener starts, so no request is
  // served without a main bundle.
  Bundle::setMainBundlePath(bundle);
  YouTubeDLBundleManager::setTrustedPublicKey(QByteArray::fromHex(trustedSigningPublicKeyHex()));
  // An unset or non-numeric variable leaves the flag false, and zero or a negative number is
  // ignored too, so the limit stays as it was. A value of 90 is passed on as 90000 ms.
  bool limitOk = false;
  const int limitSeconds = qEnvironmentVariableIntValue("ZEMBRIX_YTDLP_TIME_LIMIT_SECONDS", &limitOk);
  if (limitOk && limitSeconds > 0) {
    ZembrixYouTubeDLDownloader::setYouTubeDLTimeLimitMs(limitSeconds * 1000);
  }
  bool timeoutOk = false;
  const int timeoutSeconds = qEnvironmentVariableIntValue("ZEMBRIX_UPDATE_TIMEOUT_SECONDS", &timeoutOk);
  if (timeoutOk && timeoutSeconds > 0) {
    YouTubeDLBundleManager::setNetworkIdleTimeoutMs(timeoutSeconds * 1000);
  }

  // The delegate is in place before resume, so the first connection already has something to
  // answer it.
  serviceDelegate = new ZembrixVideoDownloaderAPIv1Listener();
  serviceListener = XPCListener::serviceListener();
  serviceListener->setDelegate(serviceDelegate);
  serviceListener->resume();
}
