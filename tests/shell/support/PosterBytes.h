#pragma once

// Poster files for the library check's tests: small PNGs, and TIFF data written by hand in either
// byte order, as older versions stored under a PNG name.

#include "tests/support/PngBytes.h"

#include <QByteArray>
#include <QColor>

namespace store_test {

// An 8 x 6 PNG of one colour (a colour a poster, so that posters differ by contents).
inline QByteArray pngBytes(QColor color = Qt::red) {
  return test_images::pngBytes(QSize(8, 6), color);
}

// A TIFF of 2 x 1 RGB pixels written by hand in either byte order ("MM": big-endian, "II": little).
inline QByteArray tiffBytes(bool bigEndian) {
  QByteArray out;
  auto put16 = [&](quint16 v) {
    bigEndian ? (out.append(char(v >> 8)), out.append(char(v & 0xff)))
              : (out.append(char(v & 0xff)), out.append(char(v >> 8)));
  };
  auto put32 = [&](quint32 v) {
    if (bigEndian) {
      put16(quint16(v >> 16));
      put16(quint16(v & 0xffff));
    } else {
      put16(quint16(v & 0xffff));
      put16(quint16(v >> 16));
    }
  };
  out.append(bigEndian ? "MM" : "II");
  put16(42);
  put32(8);
  const quint16 entries = 9;
  const quint32 afterIfd = 8 + 2 + entries * 12 + 4;
  const quint32 bitsOffset = afterIfd;       // three SHORTs
  const quint32 pixelsOffset = afterIfd + 6; // 2 x 1 x 3 bytes
  put16(entries);
  auto entry = [&](quint16 tag, quint16 type, quint32 count, quint32 value) {
    put16(tag);
    put16(type);
    put32(count);
    if (type == 3 && count == 1) {
      put16(quint16(value));
      put16(0);
    } else {
      put32(value);
    }
  };
  entry(256, 3, 1, 2);            // width
  entry(257, 3, 1, 1);            // height
  entry(258, 3, 3, bitsOffset);   // 8 bits per sample
  entry(259, 3, 1, 1);            // no compression
  entry(262, 3, 1, 2);            // RGB
  entry(273, 4, 1, pixelsOffset); // strip offset
  entry(277, 3, 1, 3);            // samples per pixel
  entry(278, 3, 1, 1);            // rows per strip
  entry(279, 4, 1, 6);            // strip bytes
  put32(0);
  put16(8);
  put16(8);
  put16(8);
  out.append(QByteArray("\x00\x00\xff\xff\x00\x00", 6));
  return out;
}

} // namespace store_test
