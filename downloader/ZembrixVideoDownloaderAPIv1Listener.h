#pragma once

#include "platform/ipc/XPCListener.h"

// Accepts every connection of the service and gives it a downloader of its own.
class ZembrixVideoDownloaderAPIv1Listener : public XPCListenerDelegate {
public:
  bool shouldAcceptNewConnection(XPCListener *listener,
                                 const std::shared_ptr<XPCConnection> &newConnection) override;
};
