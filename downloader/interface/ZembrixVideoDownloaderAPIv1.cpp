/*
 * Carries the downloader's two methods over the connection as CBOR values. On the service side the
 * exporter checks an incoming call, runs it on the real object and encodes the result; on the
 * client side the proxy sends the call and decodes the reply for the caller's handler. Both sides
 * rely on the same selectors and on the position of each value, so a change to one needs the same
 * change in the other.
 */
#include "downloader/interface/ZembrixVideoDownloaderAPIv1.h"

#include "platform/foundation/Progress.h"

#include <QCborMap>
#include <QCborValue>

namespace ZembrixVideoDownloaderAPIv1Coding {

// A null stands for no error, and decodeError reads it back that way.
QCborValue encodeError(const Error &error) {
  if (!error) {
    return QCborValue(QCborValue::Null);
  }
  QCborMap userInfo;
  const QVariantMap info = error.userInfo();
  for (auto it = info.constBegin(); it != info.constEnd(); ++it) {
    // Only texts cross the connection; the download errors carry nothing else.
    if (it.value().typeId() == QMetaType::QString) {
      userInfo.insert(it.key(), it.value().toString());
    }
  }
  QCborMap map;
  map.insert(QStringLiteral("domain"), error.domain());
  map.insert(QStringLiteral("code"), error.code());
  map.insert(QStringLiteral("userInfo"), userInfo);
  return map;
}

// Returns false for a malformed value and true for null, which leaves `error` empty. The output is
// cleared first and filled only at the end, so a refused value leaves nothing half decoded in it.
bool decodeError(const QCborValue &value, Error *error) {
  *error = Error();
  if (value.isNull()) {
    return true;
  }
  if (!value.isMap()) {
    return false;
  }
  const QCborMap map = value.toMap();
  const QCborValue domain = map.value(QStringLiteral("domain"));
  const QCborValue code = map.value(QStringLiteral("code"));
  const QCborValue userInfo = map.value(QStringLiteral("userInfo"));
  if (!domain.isString() || domain.toString().isEmpty() || !code.isInteger() || !userInfo.isMap()) {
    return false;
  }
  QVariantMap info;
  const QCborMap infoMap = userInfo.toMap();
  for (auto it = infoMap.constBegin(); it != infoMap.constEnd(); ++it) {
    // One entry that is not a text refuses the whole error; encodeError sends only texts.
    if (!it.key().isString() || !it.value().isString()) {
      return false;
    }
    info.insert(it.key().toString(), it.value().toString());
  }
  *error = Error(domain.toString(), code.toInteger(), info);
  return true;
}

} // namespace ZembrixVideoDownloaderAPIv1Coding

using namespace ZembrixVideoDownloaderAPIv1Coding;

XPCInterface ZembrixVideoDownloaderAPIv1::xpcInterface() {
  // The download call takes one URL, replies with an error and a file URL, and has a progress; the
  // update call takes one URL, replies with one integer, and has none.
  return XPCInterface(QStringLiteral("ZembrixVideoDownloaderAPIv1"),
                      {XPCMethod{downloadSelector, 1, 2, true}, XPCMethod{updateSelector, 1, 1, false}});
}

bool ZembrixVideoDownloaderAPIv1Exporter::handleCall(const QString &selector, const QCborArray &arguments,
                                                     const std::shared_ptr<XPCIncomingCall> &call) {
  // Both methods take exactly one URL, so one check serves both. False means the call was not
  // accepted, and no reply has been made.
  if (arguments.size() != 1 || !arguments.at(0).isUrl()) {
    return false;
  }
  const QUrl url = arguments.at(0).toUrl();
  if (selector == ZembrixVideoDownloaderAPIv1::downloadSelector) {
    // The handler holds a share of the call, which keeps it alive until the download ends and the
    // reply is sent.
    auto progress = _object->downloadVideAtURL(url, [call](const Error &error, const QUrl &fileURL) {
      call->reply(
          {encodeError(error), fileURL.isEmpty() ? QCborValue(QCborValue::Null) : QCborValue(fileURL)});
    });
    call->setProgress(progress);
    return true;
  }
  if (selector == ZembrixVideoDownloaderAPIv1::updateSelector) {
    _object->checkAndPerformUpdatesFrom(url, [call](qint64 result) { call->reply({result}); });
    return true;
  }
  return false;
}

std::shared_ptr<Progress>
ZembrixVideoDownloaderAPIv1Proxy::downloadVideAtURL(const QUrl &url,
                                                    DownloadCompletionHandler completionHandler) {
  return _proxy.call(downloadSelector, {QCborValue(url)}, [completionHandler](const QCborArray &reply) {
    Error error;
    QUrl fileURL;
    if (!decodeError(reply.at(0), &error)) {
      error = Error();
    }
    // A null in second place, as sent for a failed download, leaves the file URL empty.
    if (reply.at(1).isUrl()) {
      fileURL = reply.at(1).toUrl();
    }
    if (completionHandler) {
      completionHandler(error, fileURL);
    }
  });
}

void ZembrixVideoDownloaderAPIv1Proxy::checkAndPerformUpdatesFrom(const QUrl &feedURL,
                                                                  UpdateCompletionHandler completionHandler) {
  _proxy.call(updateSelector, {QCborValue(feedURL)}, [completionHandler](const QCborArray &reply) {
    if (completionHandler) {
      // A reply that is not an integer becomes -1, which updateCheckResultFromValue maps to no
      // value, so it cannot be mistaken for a real result.
      completionHandler(reply.at(0).isInteger() ? reply.at(0).toInteger() : -1);
    }
  });
}
