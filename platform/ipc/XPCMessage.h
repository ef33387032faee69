#pragma once

#include <QByteArray>
#include <QCborArray>
#include <QString>

#include <optional>

// One message on a service connection. Every frame on the socket is a 4-byte big-endian length
// followed by that many bytes of CBOR: a map with the keys below.
struct XPCMessage {
  enum class Kind : qint64 {
    Call = 1,     // client -> service: callId, selector, arguments
    Reply = 2,    // service -> client: callId, arguments
    Progress = 3, // service -> client: callId, total and completed unit counts
    Cancel = 4,   // client -> service: callId
  };

  Kind kind = Kind::Call;
  qint64 callId = 0;
  QString selector;
  QCborArray arguments;
  qint64 totalUnitCount = 0;
  qint64 completedUnitCount = 0;

  // The frame: length prefix and CBOR payload.
  QByteArray encodeFrame() const;
  // Parses one payload; no value when it is not a well-formed message of a known kind.
  static std::optional<XPCMessage> decodePayload(const QByteArray &payload);
};

// Largest payload accepted on a connection; a longer frame is a protocol violation.
inline constexpr quint32 XPCMaximumPayloadSize = 1u << 20;

// Cuts a byte stream into frame payloads.
class XPCFrameReader {
public:
  enum class Result { NeedMoreData, Frame, Invalid };

  void append(const QByteArray &data) { _buffer.append(data); }
  void append(const char *data, qsizetype size) { _buffer.append(data, size); }
  // Frame: *payload holds the next payload. Invalid: the stream announced an oversized or empty frame.
  Result next(QByteArray *payload);

private:
  QByteArray _buffer;
};
