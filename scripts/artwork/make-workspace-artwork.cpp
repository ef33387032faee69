// Draws the workspace's button, icon and slider images into resources/images/ (PNG).
// Build and run once after a change to the artwork:
//   g++ -std=c++20 -fPIC make-workspace-artwork.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/artwork
//   QT_QPA_PLATFORM=offscreen /tmp/artwork resources/images
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>
#include <functional>

namespace {

// Set once by main() before the first image is drawn; save() reads it for each file.
QString g_folder;

// Creates a transparent canvas, lets the callback draw on it and writes it as name.png. The
// painter is ended before saving so that the drawing is complete. The folder must already exist,
// since QImage::save() does not create it. A failed write is reported on stderr and the run
// continues with the next image.
void save(const QString &name, QSize size, const std::function<void(QPainter &)> &draw) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  draw(painter);
  painter.end();
  if (!image.save(g_folder + "/" + name + ".png")) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
  }
}

// Transport glyphs in a 30 x 22 button.
void glyph(QPainter &p, const QString &kind, const QColor &color) {
  // The shapes are filled without an outline, so they keep exactly the sizes given. A kind not
  // listed here leaves the path empty and draws nothing.
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  QPainterPath path;
  if (kind == "play") {
    path.moveTo(11, 5);
    path.lineTo(21, 11);
    path.lineTo(11, 17);
    path.closeSubpath();
  } else if (kind == "pause") {
    // The bars cover x = 10 to 13.5 and 16.5 to 20, which is symmetric about 15, the middle of the
    // 30-pixel button.
    path.addRoundedRect(QRectF(10, 5, 3.5, 12), 1, 1);
    path.addRoundedRect(QRectF(16.5, 5, 3.5, 12), 1, 1);
  } else if (kind == "back") {
    path.addRoundedRect(QRectF(8, 5, 2.5, 12), 1, 1);
    path.moveTo(21, 5);
    path.lineTo(12, 11);
    path.lineTo(21, 17);
    path.closeSubpath();
  } else if (kind == "forward") {
    // The mirror image of "back": each x is 30 minus its counterpart there, so the tip at 12
    // becomes 18 and the bar at 8 to 10.5 becomes 19.5 to 22. Change both together.
    path.addRoundedRect(QRectF(19.5, 5, 2.5, 12), 1, 1);
    path.moveTo(9, 5);
    path.lineTo(18, 11);
    path.lineTo(9, 17);
    path.closeSubpath();
  }
  p.drawPath(path);
}

// Draws four glyphs in four looks, 16 files in all. The name joins kind and suffix: "play" with
// "_alternate" gives movie_play_alternate.png, and the empty suffix gives movie_play.png.
void transport() {
  const QSize size(30, 22);
  struct Look {
    const char *suffix;
    QColor glyph;
    QColor plate;
  };
  const Look looks[] = {
      {"", QColor(60, 62, 68), QColor(0, 0, 0, 0)},
      {"_current_player", QColor(22, 110, 230), QColor(0, 0, 0, 0)},
      {"_alternate", QColor(25, 25, 28), QColor(0, 0, 0, 40)},
      {"_background", QColor(150, 152, 156), QColor(0, 0, 0, 0)},
  };
  for (const char *kind : {"back", "forward", "play", "pause"}) {
    for (const Look &look : looks) {
      save(QString("movie_%1%2").arg(kind, look.suffix), size, [&](QPainter &p) {
        // A plate with alpha 0 is skipped, so only the "_alternate" look gets one. It is drawn
        // first, to lie under the glyph. Capturing by reference is fine because save() calls the
        // lambda before it returns.
        if (look.plate.alpha() > 0) {
          p.setPen(Qt::NoPen);
          p.setBrush(look.plate);
          p.drawRoundedRect(QRectF(1, 1, 28, 20), 5, 5);
        }
        glyph(p, kind, look.glyph);
      });
    }
  }
}

void overlayIcons() {
  const QColor white(255, 255, 255);
  QPen pen(white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  // Returns a drawing function for save(). The inner lambda copies what it uses, because the
  // parameter is gone by the time the drawing runs.
  auto rotate = [&](bool clockwise) {
    return [=](QPainter &p) {
      p.setPen(pen);
      p.setBrush(Qt::NoBrush);
      const QRectF circle(4, 4, 12, 12);
      // Qt measures arcs in sixteenths of a degree, from three o'clock, with positive angles
      // counter-clockwise. One arc runs from 120 degrees down to -150 and the other from 60 up to
      // 330, so each leaves a quarter of the circle open.
      p.drawArc(circle, clockwise ? 120 * 16 : 60 * 16, clockwise ? -270 * 16 : 270 * 16);
      // Arrow head at the end of the arc.
      p.setPen(Qt::NoPen);
      p.setBrush(white);
      QPainterPath head;
      if (clockwise) {
        head.moveTo(5.2, 1.5);
        head.lineTo(9.5, 5.8);
        head.lineTo(3.5, 7.2);
      } else {
        // Mirrors the other head about the centre line of the 20-pixel icon: 5.2 becomes 14.8, 9.5
        // becomes 10.5 and 3.5 becomes 16.5.
        head.moveTo(14.8, 1.5);
        head.lineTo(10.5, 5.8);
        head.lineTo(16.5, 7.2);
      }
      head.closeSubpath();
      p.drawPath(head);
    };
  };
  save("overlay_rotate_cw", QSize(20, 20), rotate(true));
  save("overlay_rotate_ccw", QSize(20, 20), rotate(false));
  auto speaker = [&](int waves) {
    return [=](QPainter &p) {
      p.setPen(Qt::NoPen);
      p.setBrush(white);
      QPainterPath body;
      body.moveTo(2, 6);
      body.lineTo(5, 6);
      body.lineTo(9, 2.5);
      body.lineTo(9, 13.5);
      body.lineTo(5, 10);
      body.lineTo(2, 10);
      body.closeSubpath();
      p.drawPath(body);
      p.setPen(QPen(white, 1.4, Qt::SolidLine, Qt::RoundCap));
      p.setBrush(Qt::NoBrush);
      // The waves are quarter arcs facing right around the point (9, 8), with radii 3.0 and 5.6
      // for two waves. With zero waves the loop does not run and only the speaker remains.
      for (int i = 0; i < waves; ++i) {
        const double r = 3.0 + 2.6 * i;
        p.drawArc(QRectF(9 - r, 8 - r, 2 * r, 2 * r), -45 * 16, 90 * 16);
      }
    };
  };
  save("overlay_volume_min", QSize(16, 16), speaker(0));
  save("overlay_volume_max", QSize(16, 16), speaker(2));
  auto magnifier = [&](bool plus) {
    return [=](QPainter &p) {
      p.setPen(QPen(white, 1.6, Qt::SolidLine, Qt::RoundCap));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QRectF(2, 2, 9, 9));
      p.drawLine(QPointF(10, 10), QPointF(14, 14));
      // The horizontal stroke belongs to both icons; the vertical one turns the minus into a plus.
      // They cross at (6.5, 6.5), the centre of the lens.
      p.drawLine(QPointF(4.5, 6.5), QPointF(8.5, 6.5));
      if (plus) {
        p.drawLine(QPointF(6.5, 4.5), QPointF(6.5, 8.5));
      }
    };
  };
  save("overlay_zoom_min", QSize(16, 16), magnifier(false));
  save("overlay_zoom_max", QSize(16, 16), magnifier(true));
  save("overlay_loop", QSize(20, 20), [&](QPainter &p) {
    p.setPen(QPen(white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // The corner radius is half the height of 9, so the short sides become half circles. The arrow
    // head is centred on the top edge at y = 5.5.
    p.drawRoundedRect(QRectF(3, 5.5, 14, 9), 4.5, 4.5);
    p.setPen(Qt::NoPen);
    p.setBrush(white);
    QPainterPath head;
    head.moveTo(9, 2.5);
    head.lineTo(13, 5.5);
    head.lineTo(9, 8.5);
    head.closeSubpath();
    p.drawPath(head);
  });
}

void slider() {
  auto knob = [](QColor fill, QColor rim) {
    return [=](QPainter &p) {
      p.setPen(QPen(rim, 1.0));
      p.setBrush(fill);
      // The circle reaches from 1.5 to 14.5. The one-pixel rim adds half a pixel on either side,
      // so it ends at 1 and 15 and is not cut off by the 16-pixel image.
      p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    };
  };
  save("SliderKnob", QSize(16, 16), knob(QColor(250, 250, 252), QColor(120, 122, 128)));
  save("SliderKnobInUse", QSize(16, 16), knob(QColor(215, 225, 245), QColor(22, 110, 230)));
  save("SliderKnobInactive", QSize(16, 16), knob(QColor(225, 225, 225), QColor(165, 165, 165)));
  // Kind 0 is the left end, 1 the middle piece and 2 the right end. The middle piece is one pixel
  // wide and has no rounding.
  auto track = [](QColor color, int kind) {
    return [=](QPainter &p) {
      p.setPen(Qt::NoPen);
      p.setBrush(color);
      if (kind == 1) {
        p.drawRect(QRectF(0, 0, 1, 4));
      } else {
        QPainterPath cap;
        // Each end is half of a 6-pixel rounded bar cut to the 3-pixel image. Starting at 0 keeps
        // the rounded left half; starting at -3 moves the right half to 0 to 3.
        cap.addRoundedRect(QRectF(kind == 0 ? 0 : -3, 0, 6, 4), 2, 2);
        QPainterPath clip;
        clip.addRect(QRectF(0, 0, 3, 4));
        p.drawPath(cap.intersected(clip));
      }
    };
  };
  const QColor active(95, 98, 106);
  const QColor inactive(170, 170, 170);
  save("SliderTrackLeft", QSize(3, 4), track(active, 0));
  save("SliderTrackFill", QSize(1, 4), track(active, 1));
  save("SliderTrackRight", QSize(3, 4), track(active, 2));
  save("SliderTrackLeftInactive", QSize(3, 4), track(inactive, 0));
  save("SliderTrackFillInactive", QSize(1, 4), track(inactive, 1));
  save("SliderTrackRightInactive", QSize(3, 4), track(inactive, 2));
}

// The dimple in the middle of the Video B | Video A divider: a small recess, 4 x 4 points drawn at twice
// the density (8 x 8 pixels).
void dimple() {
  save("dimple", QSize(8, 8), [](QPainter &p) {
    // The darkest point lies up and to the left of the circle's centre at (4, 4), so the shading
    // is uneven and the spot looks hollow.
    QRadialGradient shade(QPointF(3.2, 3.2), 3.6);
    shade.setColorAt(0, QColor(40, 42, 46, 235));
    shade.setColorAt(1, QColor(95, 98, 106, 220));
    p.setPen(Qt::NoPen);
    p.setBrush(shade);
    p.drawEllipse(QRectF(1, 1, 6, 6));
    // Light catches the lower edge of the recess.
    p.setPen(QPen(QColor(255, 255, 255, 150), 0.8));
    p.setBrush(Qt::NoBrush);
    // From 200 to 340 degrees the arc passes through 270, the lowest point of the circle.
    p.drawArc(QRectF(1.2, 1.2, 5.6, 5.6), 200 * 16, 140 * 16);
  });
}

} // namespace

int main(int argc, char **argv) {
  QGuiApplication app(argc, argv);
  // Without an argument the images go into the current directory. This has to come before the
  // drawing calls, which all write through save().
  g_folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
  transport();
  overlayIcons();
  slider();
  dimple();
  return 0;
}
