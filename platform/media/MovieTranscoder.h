#pragma once

// A re-encoding export: reads a movie's first video track and first sound track, decodes them and
// writes them anew with the settings given (H.264 video of a chosen size, bit rate and profile; AAC
// sound with a chosen channel count, sample rate and bit rate) into an MPEG-4 or QuickTime file.
// The export runs on a worker thread; the caller polls `progress()` and is told the end through the
// completion handler, which is called once, on that worker thread.

#include "platform/foundation/Error.h"
#include "platform/media/Asset.h"

#include <QSize>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class MovieTranscoder {
public:
  enum class Status { Unknown, Exporting, Completed, Failed, Cancelled };
  enum class FileType { MPEG4, QuickTimeMovie };
  enum class H264Profile { Baseline, Main, High };

  struct VideoSettings {
    // Wanted picture size, in pixels of the stored picture (before any display rotation). H.264 needs
    // whole, even sizes: fractions and odd pixels are dropped (601.5 x 338.5 is written as 600 x 338).
    double width = 0;
    double height = 0;
    qint64 averageBitRate = 6'000'000; // bits per second
    H264Profile profile = H264Profile::High;
    int level = 40; // H.264 level times ten (40: level 4.0)
  };

  struct AudioSettings {
    int channels = 2; // 1 or 2; mono is spread to both sides at its full level
    int sampleRate = 44100;
    qint64 bitRate = 128'000; // bits per second
  };

  using Completion = std::function<void()>;

  explicit MovieTranscoder(AssetPtr asset);
  // Asks a running export to stop; its completion still comes (with Cancelled), from its worker thread.
  ~MovieTranscoder();
  MovieTranscoder(const MovieTranscoder &) = delete;
  MovieTranscoder &operator=(const MovieTranscoder &) = delete;

  AssetPtr asset() const { return _asset; }

  // Set before the export starts; later changes are ignored.
  void setOutputFileType(FileType type);
  FileType outputFileType() const;
  // A file URL at which nothing exists yet: an existing file is never replaced.
  void setOutputURL(const QUrl &url);
  QUrl outputURL() const;
  void setVideoSettings(const VideoSettings &settings);
  void setAudioSettings(const AudioSettings &settings);

  // Starts the export and returns at once. Only the first call starts one.
  void exportAsynchronously(Completion completion);
  // Stops a running export; the partial file is removed and the status becomes Cancelled.
  void cancelExport();

  // Any thread. The status is Exporting from the start until just before the completion runs.
  Status status() const;
  // Why the export failed or was cancelled; the null error otherwise.
  Error error() const;
  // Share done, 0 to 1.
  float progress() const;

  // The picture size written for `settings`: whole and even; empty when a side is under 2 pixels.
  static QSize encodedSize(const VideoSettings &settings);

private:
  struct Shared;
  AssetPtr _asset;
  std::shared_ptr<Shared> _shared;
};
