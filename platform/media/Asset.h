#pragma once

#include "platform/foundation/Error.h"
#include "platform/media/AssetTrack.h"
#include "platform/media/MediaTime.h"

#include <QDateTime>
#include <QList>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>

class Asset;
using AssetPtr = std::shared_ptr<Asset>;

// Error domain and codes of the media layer.
inline const QString MediaErrorDomain = QStringLiteral("ZembrixMediaErrorDomain");
enum class MediaErrorCode {
  FileNotFound = -11829,
  CannotOpen = -11828,
  NoDecodableTrack = -11821,
  DecodeFailed = -11800,
  NoFrameAtTime = -11832,
  Cancelled = -11819,
  WriteFailed = -11823,
};

struct AssetOptions {
  // Read the exact duration even where the container does not state it (scans the packets).
  bool preferPreciseDurationAndTiming = false;
};

// A timed media file opened from a file URL. Creating one reads nothing; the first question that needs
// the file (playable, duration, tracks, ...) probes it once, on the calling thread, under a lock, so an
// asset can be shared between threads. An unreadable file still gives an asset, which then says it is
// not playable and carries the error.
class Asset : public std::enable_shared_from_this<Asset> {
public:
  using Options = AssetOptions;

  static AssetPtr assetWithURL(const QUrl &url, const Options &options = {});
  virtual ~Asset();

  Asset(const Asset &) = delete;
  Asset &operator=(const Asset &) = delete;

  QUrl url() const { return _url; }
  Options options() const { return _options; }

  // The container could be opened and has at least one video or audio track a decoder can read.
  bool isPlayable() const;
  // The container could be opened.
  bool isReadable() const;
  // Why the asset is not readable or not playable; the null error otherwise.
  Error loadError() const;

  // The asset's duration (in the first video track's timescale where there is one); invalid when the
  // file cannot be read.
  MediaTime duration() const;
  QList<AssetTrack> tracks() const;
  QList<AssetTrack> tracksWithMediaType(MediaType type) const;
  QList<AssetTrack> tracksWithMediaCharacteristic(MediaCharacteristic characteristic) const;
  // The container's "creation_time" metadata; a null date when it has none.
  QDateTime creationDate() const;

  // Probes the file on a worker thread, then calls `completion` on the main thread.
  void loadValuesAsynchronously(std::function<void()> completion);

  // The local path the decoders open (the file URL's path).
  QString filePath() const { return _url.toLocalFile(); }

protected:
  Asset(const QUrl &url, const Options &options);

private:
  struct Info;
  const Info &info() const;

  QUrl _url;
  Options _options;
  mutable std::once_flag _loadOnce;
  mutable std::unique_ptr<Info> _info;
};
