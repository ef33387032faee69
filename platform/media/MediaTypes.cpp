/*
 * Sorts local files into pictures and movies or sounds by MIME type. A file is turned into a type
 * name through Qt's MIME database, and that name is then looked up in one of two lists: what Qt's
 * image readers report, or what the linked libav demuxers can read. Both lists are built at their
 * first use and then stay unchanged, so the references handed out remain valid.
 */
#include "platform/media/MediaTypes.h"

#include "platform/media/LibavSupport.h"

#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>

namespace MediaTypes {

namespace {

// Content types of movie and sound files, each with the demuxer that reads it.
struct KnownType {
  const char *mimeType;
  // A short demuxer name. av_find_input_format also matches it inside a comma-separated list of
  // names, so "mov" finds the demuxer that goes by mov, mp4 and m4a.
  const char *demuxer;
};
constexpr KnownType kKnownTypes[] = {
    {"video/quicktime", "mov"}, {"video/mp4", "mov"},
    {"video/x-m4v", "mov"},     {"video/3gpp", "mov"},
    {"video/3gpp2", "mov"},     {"audio/mp4", "mov"},
    {"audio/x-m4a", "mov"},     {"audio/aac", "aac"},
    {"audio/x-aac", "aac"},     {"video/x-msvideo", "avi"},
    {"video/avi", "avi"},       {"video/x-matroska", "matroska"},
    {"video/webm", "matroska"}, {"audio/x-matroska", "matroska"},
    {"audio/webm", "matroska"}, {"video/mpeg", "mpeg"},
    {"video/mp2t", "mpegts"},   {"video/x-flv", "flv"},
    {"video/x-ms-wmv", "asf"},  {"video/x-ms-asf", "asf"},
    {"audio/x-ms-wma", "asf"},  {"video/ogg", "ogg"},
    {"audio/ogg", "ogg"},       {"audio/x-vorbis+ogg", "ogg"},
    {"audio/mpeg", "mp3"},      {"audio/x-wav", "wav"},
    {"audio/wav", "wav"},       {"audio/vnd.wave", "wav"},
    {"audio/x-aiff", "aiff"},   {"audio/aiff", "aiff"},
    {"audio/flac", "flac"},     {"audio/x-flac", "flac"},
    {"video/x-dv", "dv"},       {"audio/x-caf", "caf"},
    {"audio/ac3", "ac3"},       {"audio/amr", "amr"},
};

// Tries the exact name first, then the database's main name for it, then the aliases. An empty
// type matches nothing; one unknown to the database can match by its exact name alone.
bool listContains(const QStringList &list, const QString &type) {
  if (type.isEmpty()) {
    return false;
  }
  if (list.contains(type)) {
    return true;
  }
  // The same type under another of its names (audio/x-wav and audio/vnd.wave are one type).
  const QMimeType mime = QMimeDatabase().mimeTypeForName(type);
  if (!mime.isValid()) {
    return false;
  }
  if (list.contains(mime.name())) {
    return true;
  }
  for (const QString &alias : mime.aliases()) {
    if (list.contains(alias)) {
      return true;
    }
  }
  return false;
}

} // namespace

QString typeIdentifierForURL(const QUrl &url) {
  if (!url.isValid() || !url.isLocalFile()) {
    return {};
  }
  const QFileInfo info(url.toLocalFile());
  if (!info.exists() || !info.isFile() || !info.isReadable()) {
    return {};
  }
  const QMimeType mime = QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchDefault);
  // The default type is application/octet-stream, the database's answer when it recognises
  // nothing, so it counts as no type.
  if (!mime.isValid() || mime.isDefault()) {
    return {};
  }
  return mime.name();
}

const QStringList &imageTypes() {
  static const QStringList types = [] {
    QStringList result;
    for (const QByteArray &type : QImageReader::supportedMimeTypes()) {
      result.append(QString::fromLatin1(type));
    }
    return result;
  }();
  return types;
}

const QStringList &audiovisualTypes() {
  static const QStringList types = [] {
    libav::initialize();
    QStringList result;
    for (const KnownType &known : kKnownTypes) {
      // A libav build may leave demuxers out, and a type whose demuxer is absent must not be
      // offered.
      if (av_find_input_format(known.demuxer)) {
        result.append(QString::fromLatin1(known.mimeType));
      }
    }
    // Types the demuxers declare themselves.
    void *opaque = nullptr;
    while (const AVInputFormat *format = av_demuxer_iterate(&opaque)) {
      if (!format->mime_type) {
        continue;
      }
      // A demuxer may declare several types separated by commas, some of them already taken from
      // the table.
      for (const QString &type :
           QString::fromLatin1(format->mime_type).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString trimmed = type.trimmed();
        if ((trimmed.startsWith(QLatin1String("video/")) || trimmed.startsWith(QLatin1String("audio/"))) &&
            !result.contains(trimmed)) {
          result.append(trimmed);
        }
      }
    }
    return result;
  }();
  return types;
}

bool isImageType(const QString &typeIdentifier) {
  return listContains(imageTypes(), typeIdentifier);
}

bool isAudiovisualType(const QString &typeIdentifier) {
  return listContains(audiovisualTypes(), typeIdentifier);
}

} // namespace MediaTypes
