/*
 * Gives each incoming connection an exporter around a new downloader, setting the interface and
 * the object before resuming it; the answer is true for each connection, so none is turned away
 * here.
 */
#include "downloader/ZembrixVideoDownloaderAPIv1Listener.h"

#include "downloader/ZembrixYouTubeDLDownloader.h"
#include "downloader/interface/ZembrixVideoDownloaderAPIv1.h"
#include "platform/ipc/XPCConnection.h"

bool ZembrixVideoDownloaderAPIv1Listener::shouldAcceptNewConnection(
    XPCListener *, const std::shared_ptr<XPCConnection> &newConnection) {
  newConnection->setExportedInterface(ZembrixVideoDownloaderAPIv1::xpcInterface());
  // The connection alone holds its downloader.
  newConnection->setExportedObject(
      std::make_shared<ZembrixVideoDownloaderAPIv1Exporter>(ZembrixYouTubeDLDownloader::create()));
  newConnection->resume();
  return true;
}
