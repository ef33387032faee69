// The library's video download: the download sheet and the staging of what it fetched.
#include "library/LibraryViewController.h"
#include "library/YouTubeDownloaderWindowController.h"

#include "platform/foundation/Dispatch.h"
#include "platform/ui/AppWindow.h"

#include <QPointer>

void LibraryViewController::setUpDownload() {
  registerAction(QStringLiteral("downloadFromYouTube:"), this, &LibraryViewController::downloadFromYouTube);
}

void LibraryViewController::downloadFromYouTube(const ActionSender &) {
  // The key equivalent still arrives while a sheet is up (the download sheet itself included, with its
  // download running): that sheet keeps its controller.
  if (!canBeginLibrarySheet()) {
    return;
  }
  // A new sheet each time; the one before has ended and goes now.
  _youTubeDownloaderWindowController =
      std::make_unique<YouTubeDownloaderWindowController>(QStringLiteral("YouTubeDownloader"));
  beginLibrarySheet(_youTubeDownloaderWindowController.get(), YouTubeDownloaderContextInfo);
}

void LibraryViewController::downloadSheetDidEnd() {
  if (!_youTubeDownloaderWindowController) {
    return;
  }
  const QUrl file = _youTubeDownloaderWindowController->downloadedFileLocation();
  if (!LibraryImportPipeline::fileUrlsAreValidForImport({file})) {
    return;
  }
  QPointer<LibraryViewController> weak(this);
  Dispatch::mainAfter(100, [weak, file] {
    if (weak && weak->_importPipeline) {
      weak->_importPipeline->addMetadataToFileURLs({file});
    }
  });
}
