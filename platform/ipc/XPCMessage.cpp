/*
 * Converts messages to and from length-prefixed CBOR frames. The sender calls encodeFrame(); the
 * receiver appends raw socket bytes to an XPCFrameReader, takes payloads from next() and passes
 * each to decodePayload(). Checks are split between the two: the reader judges only the announced
 * length, the decoder judges the content.
 */
#include "platform/ipc/XPCMessage.h"

#include <QCborMap>
#include <QCborParserError>
#include <QCborStreamReader>
#include <QCborValue>

#include <algorithm>
#include <vector>

namespace {

const QString kKind = QStringLiteral("k");
const QString kCallId = QStringLiteral("i");
const QString kSelector = QStringLiteral("s");
const QString kArguments = QStringLiteral("a");
const QString kTotal = QStringLiteral("t");
const QString kCompleted = QStringLiteral("c");

// Whether any map inside `value` names one key twice (the decoder keeps both, and a lookup would
// see only one of them).
bool hasDuplicateKeys(const QCborValue &value) {
  if (value.isArray()) {
    const QCborArray array = value.toArray();
    return std::any_of(array.begin(), array.end(),
                       [](const QCborValue &item) { return hasDuplicateKeys(item); });
  }
  if (value.isTag()) {
    // A tag only wraps another value, so a map inside it is searched as well.
    return hasDuplicateKeys(value.taggedValue());
  }
  if (!value.isMap()) {
    return false;
  }
  const QCborMap map = value.toMap();
  std::vector<QCborValue> keys;
  keys.reserve(static_cast<size_t>(map.size()));
  for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
    if (hasDuplicateKeys(it.key()) || hasDuplicateKeys(it.value())) {
      return true;
    }
    keys.push_back(it.key());
  }
  // Sorting puts equal keys next to each other, so one pass over neighbours finds them: k, a, k
  // becomes a, k, k.
  std::sort(keys.begin(), keys.end(),
            [](const QCborValue &a, const QCborValue &b) { return a.compare(b) < 0; });
  return std::adjacent_find(keys.begin(), keys.end(), [](const QCborValue &a, const QCborValue &b) {
           return a.compare(b) == 0;
         }) != keys.end();
}

} // namespace

QByteArray XPCMessage::encodeFrame() const {
  QCborMap map;
  // The enum's number goes on the wire, so renumbering Kind would break peers built with the old
  // values.
  map.insert(kKind, static_cast<qint64>(kind));
  map.insert(kCallId, callId);
  switch (kind) {
  case Kind::Call:
    map.insert(kSelector, selector);
    map.insert(kArguments, arguments);
    break;
  case Kind::Reply:
    map.insert(kArguments, arguments);
    break;
  case Kind::Progress:
    map.insert(kTotal, totalUnitCount);
    map.insert(kCompleted, completedUnitCount);
    break;
  case Kind::Cancel:
    break;
  }
  const QByteArray payload = map.toCborValue().toCbor();
  QByteArray frame;
  frame.reserve(payload.size() + 4);
  // Most significant byte first: a payload of 300 bytes (0x12c) gets the prefix 00 00 01 2c.
  const auto size = static_cast<quint32>(payload.size());
  frame.append(static_cast<char>((size >> 24) & 0xff));
  frame.append(static_cast<char>((size >> 16) & 0xff));
  frame.append(static_cast<char>((size >> 8) & 0xff));
  frame.append(static_cast<char>(size & 0xff));
  frame.append(payload);
  return frame;
}

std::optional<XPCMessage> XPCMessage::decodePayload(const QByteArray &payload) {
  // Exactly one well-formed item: bytes after it, or a key given twice, make the frame malformed.
  QCborStreamReader reader(payload);
  const QCborValue value = QCborValue::fromCbor(reader);
  // The offset shows where the item ended: a 9-byte item in a 10-byte payload is refused.
  if (reader.lastError() != QCborError::NoError || reader.currentOffset() != payload.size() ||
      !value.isMap() || hasDuplicateKeys(value)) {
    return std::nullopt;
  }
  const QCborMap map = value.toMap();
  const QCborValue kindValue = map.value(kKind);
  const QCborValue idValue = map.value(kCallId);
  // A missing key yields an undefined value, which fails the type test like a wrong type does.
  // Call ids start at 1, so 0 and negative ids are refused.
  if (!kindValue.isInteger() || !idValue.isInteger() || idValue.toInteger() <= 0) {
    return std::nullopt;
  }
  XPCMessage message;
  message.callId = idValue.toInteger();
  // Switches on the raw integer instead of casting it to Kind first, so an unknown number ends in
  // the default case.
  switch (kindValue.toInteger()) {
  case static_cast<qint64>(Kind::Call): {
    const QCborValue selector = map.value(kSelector);
    const QCborValue arguments = map.value(kArguments);
    if (!selector.isString() || selector.toString().isEmpty() || !arguments.isArray()) {
      return std::nullopt;
    }
    message.kind = Kind::Call;
    message.selector = selector.toString();
    message.arguments = arguments.toArray();
    return message;
  }
  case static_cast<qint64>(Kind::Reply): {
    const QCborValue arguments = map.value(kArguments);
    if (!arguments.isArray()) {
      return std::nullopt;
    }
    message.kind = Kind::Reply;
    message.arguments = arguments.toArray();
    return message;
  }
  case static_cast<qint64>(Kind::Progress): {
    const QCborValue total = map.value(kTotal);
    const QCborValue completed = map.value(kCompleted);
    if (!total.isInteger() || !completed.isInteger()) {
      return std::nullopt;
    }
    message.kind = Kind::Progress;
    message.totalUnitCount = total.toInteger();
    message.completedUnitCount = completed.toInteger();
    return message;
  }
  case static_cast<qint64>(Kind::Cancel):
    message.kind = Kind::Cancel;
    return message;
  default:
    return std::nullopt;
  }
}

// Takes at most one frame per call. One append may bring several frames or part of one, so call it
// until it stops returning Frame.
XPCFrameReader::Result XPCFrameReader::next(QByteArray *payload) {
  if (_buffer.size() < 4) {
    return Result::NeedMoreData;
  }
  // Read as unsigned, since a signed char of 0x80 or more would turn negative and spoil the sum.
  const auto *bytes = reinterpret_cast<const unsigned char *>(_buffer.constData());
  const quint32 size =
      (quint32(bytes[0]) << 24) | (quint32(bytes[1]) << 16) | (quint32(bytes[2]) << 8) | quint32(bytes[3]);
  // Judged before the payload arrives, so an oversized frame is not buffered first. The bytes stay
  // in the buffer, so later calls return Invalid again: the stream has no point to resume from.
  if (size == 0 || size > XPCMaximumPayloadSize) {
    return Result::Invalid;
  }
  if (static_cast<quint64>(_buffer.size()) < 4ull + size) {
    return Result::NeedMoreData;
  }
  *payload = _buffer.mid(4, size);
  // Drops prefix and payload together, so the next frame's prefix is at index 0.
  _buffer.remove(0, 4 + size);
  return Result::Frame;
}
