/*
 * Opens a local media file through libav and turns its streams into track records, a total
 * duration, a creation date and an error. The getters read one shared Info, which info() fills on
 * the first call and which does not change afterwards. Within that probe the asset's timescale is
 * chosen before the track loop, because tracks fall back on it and the total is kept in it.
 * loadValuesAsynchronously runs the same probe on a pool thread, so getters called after its
 * completion return without opening the file.
 */
#include "platform/media/Asset.h"

#include "platform/media/LibavSupport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRectF>
#include <QThreadPool>

#include <cmath>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/mathematics.h>
}

struct Asset::Info {
  bool readable = false;
  bool playable = false;
  Error error;
  MediaTime duration;
  QList<AssetTrack> tracks;
  QDateTime creationDate;
};

namespace {

// The preferred transform of a display matrix: the rotation (and mirror) it applies, moved so that the
// natural rectangle lands with its top-left corner at (0, 0).
QTransform transformFromDisplayMatrix(const int32_t *matrix, const QSizeF &naturalSize, double *rotation) {
  *rotation = 0;
  if (!matrix) {
    return {};
  }
  int32_t unflipped[9];
  std::copy(matrix, matrix + 9, unflipped);
  // Computed in double: the entries are fixed-point with 1.0 held as 65536, and the product of two
  // such values does not fit in 32 bits.
  const double determinant =
      static_cast<double>(matrix[0]) * matrix[4] - static_cast<double>(matrix[1]) * matrix[3];
  const bool mirrored = determinant < 0;
  if (mirrored) {
    // A mirror shows as a negative determinant; take it out of the first column to read the rotation.
    unflipped[0] = -unflipped[0];
    unflipped[3] = -unflipped[3];
  }
  const double counterClockwise = av_display_rotation_get(unflipped);
  // libav reports NaN for a singular matrix; the picture is then shown unturned, as it is without
  // a matrix.
  if (std::isnan(counterClockwise)) {
    return {};
  }
  double clockwise = std::fmod(-counterClockwise, 360.0);
  // fmod keeps the sign, so 90 degrees counter-clockwise arrives as -90 and becomes 270.
  if (clockwise < 0) {
    clockwise += 360.0;
  }
  // Files carry multiples of 90 degrees; snap away rounding noise of the fixed-point matrix.
  const double snapped = std::round(clockwise / 90.0) * 90.0;
  if (std::abs(snapped - clockwise) < 0.01) {
    // A reading of 359.995 snaps to 360, and fmod brings it back to 0, keeping the result below
    // 360.
    clockwise = std::fmod(snapped, 360.0);
  }
  *rotation = clockwise;
  QTransform transform;
  if (mirrored) {
    transform.scale(-1, 1);
  }
  transform *= QTransform().rotate(clockwise);
  if (transform.isIdentity()) {
    return {};
  }
  // Rotating about the origin moves the picture out of place: 1920 x 1080 turned by 90 covers x
  // from -1080 to 0, so the shift adds 1080.
  const QRectF mapped = transform.mapRect(QRectF(QPointF(0, 0), naturalSize));
  transform *= QTransform::fromTranslate(-mapped.left(), -mapped.top());
  // Snap the tiny sine/cosine residues of 90-degree turns so that the matrix holds exact values.
  const auto clean = [](double value) {
    return std::abs(value) < 1e-9 ? 0.0 : std::round(value * 1e9) / 1e9;
  };
  return QTransform(clean(transform.m11()), clean(transform.m12()), clean(transform.m21()),
                    clean(transform.m22()), clean(transform.dx()), clean(transform.dy()));
}

// Rescales a stream timestamp, rounding to the nearest unit: 3003 at 1/30000 s becomes 60 at
// timescale 600. A missing timestamp becomes an invalid time instead of being rescaled as a
// number.
MediaTime streamTime(int64_t value, AVRational timeBase, int32_t timescale) {
  if (value == AV_NOPTS_VALUE) {
    return MediaTime::invalid();
  }
  return MediaTime::make(av_rescale_q(value, timeBase, AVRational{1, timescale}), timescale);
}

// Only a time base of the form 1/n has a whole-number timescale, such as 90000 for 1/90000; others
// give 0 and the callers use a fallback.
int32_t naturalTimescale(const AVStream *stream) {
  if (stream->time_base.num == 1 && stream->time_base.den > 0) {
    return stream->time_base.den;
  }
  return 0;
}

// The end of the stream's last packet, for containers that state no duration.
int64_t scanStreamEnd(AVFormatContext *context, int streamIndex) {
  AVPacket *packet = av_packet_alloc();
  int64_t end = AV_NOPTS_VALUE;
  // Reads from the current position until the end or a read error and leaves the context there, so
  // the caller has to seek back before another scan.
  while (av_read_frame(context, packet) >= 0) {
    if (packet->stream_index == streamIndex) {
      const int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
      if (pts != AV_NOPTS_VALUE) {
        const int64_t packetEnd = pts + std::max<int64_t>(packet->duration, 0);
        // Packets arrive in decoding order, so with reordered frames the last one read need not
        // end latest; the maximum is kept.
        end = end == AV_NOPTS_VALUE ? packetEnd : std::max(end, packetEnd);
      }
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  return end;
}

} // namespace

AssetPtr Asset::assetWithURL(const QUrl &url, const Options &options) {
  // make_shared cannot reach the protected constructor, so the object is created with new here.
  return AssetPtr(new Asset(url, options));
}

Asset::Asset(const QUrl &url, const Options &options) : _url(url), _options(options) {}

// Defined where Info is complete, as the unique_ptr needs in order to delete it.
Asset::~Asset() = default;

const Asset::Info &Asset::info() const {
  // Concurrent callers wait here until the first has finished. Each exit from the lambda must
  // store _info, because the return below dereferences it without a test.
  std::call_once(_loadOnce, [this] {
    auto info = std::make_unique<Info>();
    if (!_url.isLocalFile()) {
      info->error =
          libav::makeError(MediaErrorCode::CannotOpen,
                           QStringLiteral("Only local files can be opened (“%1”).").arg(_url.toString()));
      _info = std::move(info);
      return;
    }
    libav::InputContextPtr input = libav::openInput(filePath(), &info->error);
    if (!input) {
      _info = std::move(info);
      return;
    }
    AVFormatContext *context = input.get();
    if (libav::isStillImageFormat(context)) {
      // A picture opens through libav as a one-frame stream, but it is no movie: callers convert
      // images themselves and must find the file itself unplayable.
      info->error = libav::makeError(
          MediaErrorCode::CannotOpen,
          QStringLiteral("The file “%1” is a picture, not a movie.").arg(QFileInfo(filePath()).fileName()));
      _info = std::move(info);
      return;
    }
    info->readable = true;
    int firstVideo = -1;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
      const AVStream *stream = context->streams[i];
      if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
          !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
        firstVideo = static_cast<int>(i);
        break;
      }
    }
    // The asset's timescale: the first video track's, so that frame times stay exact.
    const int32_t assetTimescale = firstVideo >= 0 && naturalTimescale(context->streams[firstVideo]) > 0
                                       ? naturalTimescale(context->streams[firstVideo])
                                       : 600;
    MediaTime longest = MediaTime::invalid();
    for (unsigned i = 0; i < context->nb_streams; ++i) {
      AVStream *stream = context->streams[i];
      const AVCodecParameters *parameters = stream->codecpar;
      AssetTrack track;
      track.trackID = static_cast<int>(i);
      // Cover art is stored as a video stream but stays Other here, so a song with a picture gets
      // no video track, and the picture does not lengthen the asset.
      const bool attachedPicture = (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
      if (parameters->codec_type == AVMEDIA_TYPE_VIDEO && !attachedPicture) {
        track.mediaType = MediaType::Video;
      } else if (parameters->codec_type == AVMEDIA_TYPE_AUDIO) {
        track.mediaType = MediaType::Audio;
      }
      const AVCodec *decoder = avcodec_find_decoder(parameters->codec_id);
      track.isDecodable = decoder != nullptr;
      track.codecName = decoder ? QString::fromLatin1(decoder->name) : QString();
      track.naturalTimeScale = naturalTimescale(stream);
      const int32_t timescale = track.naturalTimeScale > 0 ? track.naturalTimeScale : assetTimescale;
      if (track.mediaType == MediaType::Video) {
        track.naturalSize = QSizeF(std::max(parameters->width, 0), std::max(parameters->height, 0));
        const AVRational average = stream->avg_frame_rate;
        if (average.num > 0 && average.den > 0) {
          track.nominalFrameRate = static_cast<float>(av_q2d(average));
        }
        const AVRational base =
            stream->r_frame_rate.num > 0 && stream->r_frame_rate.den > 0 ? stream->r_frame_rate : average;
        // One frame at 30000/1001 per second in timescale 30000 gives 30000 * 1001 / 30000 = 1001
        // units.
        if (base.num > 0 && base.den > 0) {
          track.minFrameDuration = MediaTime::make(av_rescale(timescale, base.den, base.num), timescale);
        }
        const auto *matrix = reinterpret_cast<const int32_t *>(
            av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
        track.preferredTransform =
            transformFromDisplayMatrix(matrix, track.naturalSize, &track.preferredRotationDegrees);
      } else if (track.mediaType == MediaType::Audio) {
        track.sampleRate = parameters->sample_rate;
        track.channelCount = parameters->ch_layout.nb_channels;
      }
      int64_t durationValue = stream->duration;
      // A scan reads through the file for this one track, so it is done only on request and where
      // the stream states no usable duration.
      if ((durationValue == AV_NOPTS_VALUE || durationValue <= 0) &&
          _options.preferPreciseDurationAndTiming && track.mediaType != MediaType::Other) {
        const int64_t end = scanStreamEnd(context, static_cast<int>(i));
        // Timestamps need not begin at 0: an end of 95000 with a start of 5000 is a duration of
        // 90000.
        const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
        durationValue = end != AV_NOPTS_VALUE ? end - start : AV_NOPTS_VALUE;
        av_seek_frame(context, -1, 0, AVSEEK_FLAG_BACKWARD);
      }
      // The track's place on the file's timeline: a start offset (an empty first edit) puts its media
      // later than 0, and the asset lasts until the end of its latest track.
      const int64_t origin = libav::timelineOriginPts(context, stream);
      const int64_t startPts = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : origin;
      const MediaTime start =
          streamTime(std::max<int64_t>(startPts - origin, 0), stream->time_base, timescale);
      MediaTime duration = streamTime(durationValue, stream->time_base, timescale);
      // The container's duration is in microseconds and is taken to include the start offset,
      // which is therefore subtracted: 10 s with a track starting at 2 s leaves 8 s.
      if (!duration.isNumeric() && context->duration != AV_NOPTS_VALUE && context->duration > 0) {
        duration = MediaTime::make(av_rescale(context->duration, timescale, AV_TIME_BASE), timescale);
        if (duration > start) {
          duration = (duration - start).convertScale(timescale);
        }
      }
      track.timeRange = MediaTimeRange{start, duration.isNumeric() ? duration : MediaTime::zero()};
      // Streams typed Other and tracks of unknown length do not lengthen the asset. A track that
      // starts at 2 s and lasts 8 s counts as ending at 10 s.
      if (track.mediaType != MediaType::Other && duration.isNumeric()) {
        const MediaTime end = (start + duration).convertScale(assetTimescale);
        if (!longest.isValid() || end > longest) {
          longest = end;
        }
      }
      if (track.isDecodable && track.mediaType != MediaType::Other) {
        info->playable = true;
      }
      info->tracks.append(track);
    }
    // Indefinite says that the file opened but no track gave a length; an unreadable file keeps
    // the default value instead.
    info->duration = longest.isValid() ? longest : MediaTime::indefinite();
    if (const AVDictionaryEntry *entry = av_dict_get(context->metadata, "creation_time", nullptr, 0)) {
      QDateTime date = QDateTime::fromString(QString::fromUtf8(entry->value), Qt::ISODateWithMs);
      if (!date.isValid()) {
        date = QDateTime::fromString(QString::fromUtf8(entry->value), Qt::ISODate);
      }
      info->creationDate = date;
    }
    // readable stays true here, so the tracks and duration found remain available beside the
    // error.
    if (!info->playable) {
      info->error = libav::makeError(MediaErrorCode::NoDecodableTrack,
                                     QStringLiteral("The file “%1” has no track that can be played.")
                                         .arg(QFileInfo(filePath()).fileName()));
    }
    _info = std::move(info);
  });
  return *_info;
}

bool Asset::isPlayable() const {
  return info().playable;
}

bool Asset::isReadable() const {
  return info().readable;
}

Error Asset::loadError() const {
  return info().error;
}

MediaTime Asset::duration() const {
  return info().duration;
}

QList<AssetTrack> Asset::tracks() const {
  return info().tracks;
}

QList<AssetTrack> Asset::tracksWithMediaType(MediaType type) const {
  QList<AssetTrack> result;
  for (const AssetTrack &track : info().tracks) {
    if (track.mediaType == type) {
      result.append(track);
    }
  }
  return result;
}

// Streams typed Other, cover art among them, match neither characteristic.
QList<AssetTrack> Asset::tracksWithMediaCharacteristic(MediaCharacteristic characteristic) const {
  QList<AssetTrack> result;
  for (const AssetTrack &track : info().tracks) {
    if (track.hasMediaCharacteristic(characteristic)) {
      result.append(track);
    }
  }
  return result;
}

QDateTime Asset::creationDate() const {
  return info().creationDate;
}

// The captured shared pointer keeps the asset alive while the job is queued or running, so the
// asset must already be held by an AssetPtr. The completion is posted to the application's event
// loop, even when the file was probed before, and so needs that loop to be running.
void Asset::loadValuesAsynchronously(std::function<void()> completion) {
  AssetPtr self = shared_from_this();
  QThreadPool::globalInstance()->start([self, completion = std::move(completion)] {
    self->info();
    if (completion) {
      QMetaObject::invokeMethod(QCoreApplication::instance(), completion, Qt::QueuedConnection);
    }
  });
}
