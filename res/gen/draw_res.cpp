// Draws the interface's pictures: dvr-resgen OUTDIR [--sheet FILE]
// Everything is drawn from shapes here, so the pictures need no font and come
// out the same on every machine.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QString>
#include <QtMath>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// Paints each picture with QPainter on its own transparent QImage and writes it out as a PNG.
// Pictures() builds a table that pairs a file name with a function that draws the picture, and
// main runs through it once, saving each result and stopping at the first failure. The drawing
// functions share the colours, the round-ended pen and the stroke letters, and pick a variant from
// a number, flag or name given by the table. If a sheet is asked for, ContactSheet reuses the
// images already drawn and finds some of them by name, so table names serve as both file names and
// lookup keys.
const QColor kWhite(255, 255, 255);
const QColor kShadow(0, 0, 0, 150);
const QColor kGreyFill(128, 128, 128);
const QColor kGreyLine(205, 205, 205);
const QColor kCardBlue(0, 150, 230);
const QColor kCameraRed(225, 35, 35);
const QColor kRecRed(235, 20, 20);

// A tiny stroke font on a 4 x 6 grid, only the characters the pictures use.
const std::map<char, std::vector<std::vector<QPointF>>>& Glyphs() {
  // Built once, on the first call. Each character maps to a list of polylines, one for each time
  // the pen is set down; x runs 0 to 4 to the right and y runs 0 to 6 downwards, as in Qt. Text
  // passed to StrokeText may only use characters listed here if they are to be seen.
  static const std::map<char, std::vector<std::vector<QPointF>>> g = {
      {'1', {{{0.8, 1.4}, {2.2, 0}, {2.2, 6}}, {{0.8, 6}, {3.6, 6}}}},
      {'2', {{{0, 1.2}, {1, 0}, {3, 0}, {4, 1}, {4, 2.2}, {0, 6}, {4, 6}}}},
      {'A', {{{0, 6}, {2, 0}, {4, 6}}, {{0.7, 4}, {3.3, 4}}}},
      {'V', {{{0, 0}, {2, 6}, {4, 0}}}},
      {'I', {{{2, 0}, {2, 6}}, {{1, 0}, {3, 0}}, {{1, 6}, {3, 6}}}},
      {'J', {{{1, 0}, {4, 0}}, {{3.2, 0}, {3.2, 5}, {2.2, 6}, {1, 6}, {0, 5}}}},
      {'P', {{{0, 6}, {0, 0}, {3, 0}, {4, 1}, {4, 2}, {3, 3}, {0, 3}}}},
      {'G', {{{4, 1}, {3, 0}, {1, 0}, {0, 1}, {0, 5}, {1, 6}, {3, 6}, {4, 5}, {4, 3.2}, {2.2, 3.2}}}},
      {'M', {{{0, 6}, {0, 0}, {2, 3.4}, {4, 0}, {4, 6}}}},
      {'N', {{{0, 6}, {0, 0}, {4, 6}, {4, 0}}}},
      {'O', {{{1, 0}, {3, 0}, {4, 1}, {4, 5}, {3, 6}, {1, 6}, {0, 5}, {0, 1}, {1, 0}}}},
      {'S', {{{4, 1}, {3, 0}, {1, 0}, {0, 1}, {0, 2}, {1, 3}, {3, 3}, {4, 4}, {4, 5}, {3, 6}, {1, 6}, {0, 5}}}},
      {'L', {{{0, 0}, {0, 6}, {4, 6}}}},
      {'D', {{{0, 0}, {0, 6}, {2.4, 6}, {4, 4.4}, {4, 1.6}, {2.4, 0}, {0, 0}}}},
      {'R', {{{0, 6}, {0, 0}, {3, 0}, {4, 1}, {4, 2}, {3, 3}, {0, 3}}, {{2, 3}, {4, 6}}}},
      {'i', {{{2, 2.4}, {2, 6}}}},
  };
  return g;
}

// Draws text with its top-left corner at (x, y); h is the letter height.
void StrokeText(QPainter& p, qreal x, qreal y, qreal h, const char* text, const QColor& c, qreal width) {
  const qreal u = h / 6.0;
  p.save();
  p.setPen(QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  for (const char* s = text; *s; ++s) {
    // A character without a glyph, such as the space in "NO SIGNAL", draws nothing but still moves
    // x on below, which is what makes the gap between words.
    auto it = Glyphs().find(*s);
    if (it != Glyphs().end()) {
      for (const auto& line : it->second) {
        QPolygonF poly;
        for (const QPointF& pt : line) poly << QPointF(x + pt.x() * u, y + pt.y() * u);
        p.drawPolyline(poly);
      }
    }
    // Each character advances by the same amount: 4 units of letter and 2.2 of gap. At h = 14 a
    // unit is 2.33 pixels, so the next letter starts about 14.5 pixels on.
    x += 6.2 * u;
  }
  p.restore();
}

qreal TextWidth(qreal h, const char* text) { return (std::strlen(text) * 6.2 - 2.2) * h / 6.0; }

// A new QImage has undefined pixels, so the fill is what makes the background clear. The
// premultiplied format suits QPainter's blending; main converts it before saving.
QImage Canvas(int w, int h) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  return img;
}

// Leaves the painter active on img. Callers declare the painter after the image, so it is
// destroyed first, and that ends the painting.
void Begin(QPainter& p, QImage& img) {
  p.begin(&img);
  p.setRenderHint(QPainter::Antialiasing);
}

QPen Pen(const QColor& c, qreal w) { return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// --- status bar: cards, cameras, record modes ---------------------------------

// An SD card with its number; grey when absent.
void DrawCard(QPainter& p, qreal ox, qreal oy, char number, bool present) {
  QPolygonF body;
  body << QPointF(ox + 5, oy + 2) << QPointF(ox + 20, oy + 2) << QPointF(ox + 27, oy + 9)
       << QPointF(ox + 27, oy + 30) << QPointF(ox + 5, oy + 30);
  p.setPen(Pen(present ? kWhite : kGreyLine, 1.6));
  p.setBrush(present ? kCardBlue : kGreyFill);
  p.drawPolygon(body);
  p.setPen(Qt::NoPen);
  p.setBrush(present ? QColor(255, 215, 0) : QColor(175, 175, 175));
  // The last contact ends at 8 + 3 * 3.6 + 2.2 = 21, just left of the cut corner, whose edge is at
  // 22.5 at the contacts' top.
  for (int i = 0; i < 4; ++i) p.drawRect(QRectF(ox + 8 + i * 3.6, oy + 4.5, 2.2, 5));
  // StrokeText reads up to a zero byte, so the single character needs a terminator.
  char t[2] = {number, 0};
  StrokeText(p, ox + 11.2, oy + 13.5, 13, t, present ? kWhite : QColor(225, 225, 225), 2.6);
}

// A video camera with its number; grey when it does not record.
void DrawCamera(QPainter& p, char number, bool on) {
  const QColor fill = on ? kCameraRed : kGreyFill;
  const QColor line = on ? kWhite : kGreyLine;
  p.setPen(Pen(line, 1.6));
  p.setBrush(fill);
  p.drawRoundedRect(QRectF(1.8, 8, 20.5, 17), 3, 3);
  QPolygonF lens;
  lens << QPointF(23.5, 14) << QPointF(30.2, 9.5) << QPointF(30.2, 23.5) << QPointF(23.5, 19);
  p.drawPolygon(lens);
  char t[2] = {number, 0};
  StrokeText(p, 8.6, 11.5, 10, t, on ? kWhite : QColor(225, 225, 225), 2.4);
}

QImage Card(char number, bool present) {
  QImage img = Canvas(32, 32);
  QPainter p;
  Begin(p, img);
  DrawCard(p, 0, 0, number, present);
  return img;
}

QImage Camera(char number, bool on) {
  QImage img = Canvas(32, 32);
  QPainter p;
  Begin(p, img);
  DrawCamera(p, number, on);
  return img;
}

// The frame over the status bar when card n is in use: a tab around that
// card's place and the capacity line below, with the card drawn in the tab
// (its own icon is hidden then). Clear over the other icons.
QImage CardFrame(char number) {
  QImage img = Canvas(168, 62);
  QPainter p;
  Begin(p, img);
  // Icons stand 34 pixels apart, which puts card 1 at 102 and card 2 at 136; ContactSheet places
  // the second card by the same number. Any number other than '1' is taken as card 2.
  const qreal x0 = number == '1' ? 102 : 136;
  // Card 1 gets a tab from 101.5 to 134.5. For card 2 the right edge would be 168.5, off the 168
  // pixel canvas, so it is held at 167, where the 2 pixel outline still fits whole.
  const qreal l = x0 - 0.5, r = qMin<qreal>(x0 + 32.5, 167);
  QPainterPath tab;
  tab.moveTo(1, 34);
  tab.lineTo(l, 34);
  tab.lineTo(l, 1);
  tab.lineTo(r, 1);
  tab.lineTo(r, 34);
  tab.lineTo(167, 34);
  tab.lineTo(167, 61);
  tab.lineTo(1, 61);
  tab.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 110));
  // The two translucent fills meet at y = 34 without overlapping; an overlap would show as a
  // darker strip. The outline is drawn afterwards as one path, so no line crosses the foot of the
  // tab.
  p.drawRect(QRectF(1, 34, 166, 27));
  p.setBrush(QColor(0, 150, 230, 70));
  p.drawRect(QRectF(l, 1, r - l, 33));
  p.setBrush(Qt::NoBrush);
  p.setPen(Pen(QColor(255, 200, 0), 2));
  p.drawPath(tab);
  // Drawn last, so that the blue tint of the tab lies under the card and does not dull its
  // colours.
  DrawCard(p, x0, 0, number, true);
  return img;
}

void Badge(QPainter& p, const QColor& c) {
  p.setPen(Pen(kWhite, 1.4));
  p.setBrush(c);
  p.drawRoundedRect(QRectF(1.5, 1.5, 29, 29), 6, 6);
}

// Both hands are fractions of r, so the face keeps its look at any size, but the line width w is
// not scaled. The pen and brush are left changed for the caller.
void ClockFace(QPainter& p, QPointF c, qreal r, const QColor& col, qreal w) {
  p.setPen(Pen(col, w));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(c, r, r);
  p.drawLine(c, c + QPointF(0, -r * 0.62));
  p.drawLine(c, c + QPointF(r * 0.5, r * 0.22));
}

// A running figure with speed lines; s scales a 40 x 40 drawing.
void Runner(QPainter& p, qreal ox, qreal oy, qreal s, const QColor& c, qreal w) {
  // Maps the 40 x 40 drawing to the canvas. RecMode uses s = 0.72 at offset 1.5, so the 40 units
  // become 28.8 pixels and end at 30.3, inside the badge; the tile uses s = 1 and fills its 40
  // pixels. The pen width w is in real pixels and must be chosen to suit s.
  auto P = [&](qreal x, qreal y) { return QPointF(ox + x * s, oy + y * s); };
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawEllipse(P(25, 6.5), 3.6 * s, 3.6 * s);
  p.setBrush(Qt::NoBrush);
  p.setPen(Pen(c, w));
  p.drawLine(P(23, 12), P(19, 23));                                        // body
  p.drawPolyline(QPolygonF() << P(22, 14) << P(28, 17) << P(32, 14));      // front arm
  p.drawPolyline(QPolygonF() << P(21.5, 14) << P(16, 16) << P(13, 21));    // back arm
  p.drawPolyline(QPolygonF() << P(19, 23) << P(25, 28) << P(24, 35));      // front leg
  p.drawPolyline(QPolygonF() << P(19, 23) << P(15, 29) << P(9, 31));       // back leg
  p.setPen(Pen(c, w * 0.75));
  p.drawLine(P(3, 15), P(10, 15));
  p.drawLine(P(1, 21), P(9, 21));
  p.drawLine(P(3, 27), P(8, 27));
}

// The mode is matched by exact, case-sensitive text, and whatever is not one of the first three
// gets the runner; "Motion" arrives there. The badge is painted before the symbol in each branch
// because it is opaque and would hide it.
QImage RecMode(const char* mode) {
  QImage img = Canvas(32, 32);
  QPainter p;
  Begin(p, img);
  if (!std::strcmp(mode, "Manual")) {
    Badge(p, QColor(70, 90, 120));
    StrokeText(p, 9.8, 9, 14, "M", kWhite, 2.6);
  } else if (!std::strcmp(mode, "Auto")) {
    Badge(p, QColor(0, 150, 70));
    StrokeText(p, 9.8, 9, 14, "A", kWhite, 2.6);
  } else if (!std::strcmp(mode, "Time")) {
    Badge(p, QColor(230, 120, 0));
    ClockFace(p, QPointF(16, 16), 9.5, kWhite, 2.2);
  } else {
    Badge(p, QColor(140, 60, 170));
    Runner(p, 1.5, 1.5, 0.72, kWhite, 2.0);
  }
  return img;
}

// --- live view -----------------------------------------------------------------

QImage RecordDot() {
  QImage img = Canvas(32, 32);
  QPainter p;
  Begin(p, img);
  // The gradient's centre lies up and left of the disc's, which makes the dot look lit from there.
  // The far edge of the disc is 5 + 12 = 17 from it, beyond the radius of 14; Qt carries the last
  // colour on, so that rim is plain kRecRed.
  QRadialGradient g(QPointF(13, 12), 14);
  g.setColorAt(0, QColor(255, 110, 110));
  g.setColorAt(1, kRecRed);
  p.setPen(Pen(QColor(255, 255, 255, 220), 1.5));
  p.setBrush(g);
  p.drawEllipse(QPointF(16, 16), 12, 12);
  return img;
}

QImage Warning() {
  QImage img = Canvas(44, 30);
  QPainter p;
  Begin(p, img);
  QPolygonF tri;
  tri << QPointF(22, 1.5) << QPointF(39.5, 28.5) << QPointF(4.5, 28.5);
  p.setPen(Pen(QColor(60, 40, 0), 1.5));
  p.setBrush(QColor(255, 200, 0));
  p.drawPolygon(tri);
  // The round caps add 1.7 at each end, so the stroke covers 8.3 to 21.2. The dot starts at 22.3,
  // which leaves about a pixel of yellow between them.
  p.setPen(Pen(QColor(30, 30, 30), 3.4));
  p.drawLine(QPointF(22, 10), QPointF(22, 19.5));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(30, 30, 30));
  p.drawEllipse(QPointF(22, 24.2), 1.9, 1.9);
  return img;
}

// A still camera on a dark disc: shown for a second when a photo is taken.
void StillCamera(QPainter& p, QPointF c, qreal s, const QColor& col, const QColor& back) {
  auto R = [&](qreal x, qreal y, qreal w, qreal h) { return QRectF(c.x() + x * s, c.y() + y * s, w * s, h * s); };
  p.setPen(Qt::NoPen);
  p.setBrush(col);
  // The hump reaches down to -7 while the body starts at -9, so its rounded lower corners
  // disappear in the body and the two join cleanly.
  p.drawRoundedRect(R(-6, -12, 12, 5), 1.5 * s, 1.5 * s);
  p.drawRoundedRect(R(-16, -9, 32, 22), 4 * s, 4 * s);
  p.setBrush(back);
  p.drawEllipse(c + QPointF(0, 2 * s), 7.5 * s, 7.5 * s);
  p.setBrush(col);
  p.drawEllipse(c + QPointF(0, 2 * s), 4.6 * s, 4.6 * s);
  p.setBrush(back);
  p.drawEllipse(R(10, -6.5, 3.4, 3.4));
}

QImage Snapshot() {
  QImage img = Canvas(60, 60);
  QPainter p;
  Begin(p, img);
  p.setPen(Pen(QColor(255, 255, 255, 200), 1.5));
  p.setBrush(QColor(0, 0, 0, 120));
  p.drawEllipse(QPointF(30, 30), 28.5, 28.5);
  StillCamera(p, QPointF(30, 30), 1.15, kWhite, QColor(40, 40, 40));
  return img;
}

QImage NoSignal() {
  QImage img = Canvas(200, 32);
  QPainter p;
  Begin(p, img);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 150));
  p.drawRoundedRect(QRectF(0.5, 0.5, 199, 31), 7, 7);
  // A camera, struck through.
  p.setPen(Pen(QColor(220, 220, 220), 1.6));
  p.setBrush(QColor(110, 110, 110));
  p.drawRoundedRect(QRectF(9, 9, 18, 14), 2.5, 2.5);
  QPolygonF lens;
  lens << QPointF(28, 14) << QPointF(34, 10) << QPointF(34, 22) << QPointF(28, 18);
  p.drawPolygon(lens);
  p.setPen(Pen(QColor(255, 40, 40), 2.6));
  p.drawLine(QPointF(8, 27), QPointF(35, 5));
  const char* text = "NO SIGNAL";
  const qreal h = 14;
  // Centres the words in the 146 pixels from x = 46, right of the camera. The text is about 125
  // wide, so it starts near 56.5.
  StrokeText(p, 46 + (146 - TextWidth(h, text)) / 2, 9, h, text, kWhite, 2.2);
  return img;
}

// Over the live picture for the first seconds: clear everywhere but a small
// mark in the middle, so the cameras show through as soon as they start.
QImage Logo() {
  QImage img = Canvas(800, 600);
  QPainter p;
  Begin(p, img);
  const QRectF plate(300, 255, 200, 90);
  p.setPen(Pen(QColor(255, 255, 255, 160), 1.5));
  p.setBrush(QColor(0, 0, 0, 120));
  p.drawRoundedRect(plate, 14, 14);
  // A lens with its record light.
  const QPointF c(345, 300);
  p.setPen(Pen(kWhite, 3));
  p.setBrush(QColor(20, 40, 80));
  // The lens is built from discs of shrinking radius, each covering the middle of the one before;
  // drawn in another order the small ones would vanish.
  p.drawEllipse(c, 27, 27);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 150, 230));
  p.drawEllipse(c, 15, 15);
  p.setBrush(QColor(10, 20, 40));
  p.drawEllipse(c, 7, 7);
  p.setBrush(QColor(255, 255, 255, 200));
  p.drawEllipse(c + QPointF(-5, -6), 3, 3);
  p.setBrush(kRecRed);
  p.drawEllipse(QPointF(372, 275), 5, 5);
  // At h = 30 a unit is 5 pixels and "DVR" is 82 wide, ending at 474 inside the plate's edge at
  // 500. If the text or its height changes, check this against the plate.
  StrokeText(p, 392, 285, 30, "DVR", kWhite, 4);
  return img;
}

// --- playback list and player ------------------------------------------------------

QImage Arrow(bool left) {
  QImage img = Canvas(24, 30);
  QPainter p;
  Begin(p, img);
  QPolygonF tri;
  if (left)
    tri << QPointF(4, 15) << QPointF(19, 5) << QPointF(19, 25);
  else
    tri << QPointF(20, 15) << QPointF(5, 5) << QPointF(5, 25);
  p.setPen(Pen(kShadow, 1.5));
  p.setBrush(kWhite);
  p.drawPolygon(tri);
  return img;
}

// Kinds are matched by exact text; the last branch takes "trash" and also any name not listed, so
// a misspelt kind yields a bin and no error.
QImage ListIcon(const char* kind) {
  QImage img = Canvas(24, 24);
  QPainter p;
  Begin(p, img);
  if (!std::strcmp(kind, "video")) {
    // A strip of film with a play mark.
    p.setPen(Pen(QColor(230, 230, 230), 1.2));
    p.setBrush(QColor(45, 45, 55));
    p.drawRoundedRect(QRectF(2, 3, 20, 18), 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(230, 230, 230));
    for (int i = 0; i < 4; ++i) {
      p.drawRect(QRectF(4 + i * 4.5, 4.5, 2.2, 2));
      p.drawRect(QRectF(4 + i * 4.5, 17.5, 2.2, 2));
    }
    p.setBrush(QColor(0, 190, 255));
    p.drawPolygon(QPolygonF() << QPointF(9.5, 8.5) << QPointF(16, 12) << QPointF(9.5, 15.5));
  } else if (!std::strcmp(kind, "picture")) {
    p.setPen(Pen(QColor(240, 240, 240), 1.4));
    p.setBrush(QColor(90, 170, 230));
    p.drawRoundedRect(QRectF(2, 4, 20, 16), 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 220, 60));
    p.drawEllipse(QPointF(16.5, 8.8), 2.2, 2.2);
    p.setBrush(QColor(40, 150, 60));
    p.drawPolygon(QPolygonF() << QPointF(3, 19) << QPointF(9, 10) << QPointF(13.5, 16) << QPointF(16, 13)
                              << QPointF(21, 19));
  } else if (!std::strcmp(kind, "folder")) {
    p.setPen(Pen(QColor(150, 100, 0), 1.2));
    p.setBrush(QColor(240, 180, 40));
    QPainterPath back;
    back.moveTo(2, 6);
    back.lineTo(9, 6);
    back.lineTo(11, 8);
    back.lineTo(22, 8);
    back.lineTo(22, 20);
    back.lineTo(2, 20);
    back.closeSubpath();
    p.drawPath(back);
    p.setBrush(QColor(255, 205, 80));
    // The front panel starts at 10.5, below the path's upper edge, so a strip of the darker back
    // and its tab stay visible above it.
    p.drawRect(QRectF(2, 10.5, 20, 9.5));
  } else {
    // A waste bin.
    p.setPen(Pen(QColor(60, 60, 60), 1.2));
    p.setBrush(QColor(190, 190, 195));
    p.drawPolygon(QPolygonF() << QPointF(5.5, 7) << QPointF(18.5, 7) << QPointF(17, 22) << QPointF(7, 22));
    p.drawRoundedRect(QRectF(3.5, 4, 17, 3), 1, 1);
    p.drawRect(QRectF(9.5, 2, 5, 2));
    p.setPen(Pen(QColor(90, 90, 90), 1.3));
    for (qreal x : {9.5, 12.0, 14.5}) p.drawLine(QPointF(x, 10), QPointF(x, 19.5));
  }
  return img;
}

// A page with a folded corner and the file kind on a band.
QImage FileIcon(bool video) {
  QImage img = Canvas(40, 48);
  QPainter p;
  Begin(p, img);
  QPolygonF page;
  page << QPointF(4, 2) << QPointF(27, 2) << QPointF(36, 11) << QPointF(36, 46) << QPointF(4, 46);
  p.setPen(Pen(QColor(120, 120, 120), 1.4));
  p.setBrush(QColor(250, 250, 250));
  p.drawPolygon(page);
  p.setBrush(QColor(215, 215, 215));
  p.drawPolygon(QPolygonF() << QPointF(27, 2) << QPointF(27, 11) << QPointF(36, 11));
  const QColor band = video ? QColor(0, 120, 215) : QColor(0, 150, 70);
  p.setPen(Qt::NoPen);
  p.setBrush(band);
  // The band runs from 4.7 to 35.3, which is the page edge at 4 and 36 less half the 1.4 pen, so
  // it touches the outline without covering it.
  p.drawRect(QRectF(4.7, 30, 30.6, 13));
  // "AVI" is measured for both labels; three characters always have the same width here, so "JPG"
  // is centred too.
  StrokeText(p, 20 - TextWidth(8, "AVI") / 2, 32.5, 8, video ? "AVI" : "JPG", kWhite, 1.6);
  if (video) {
    // Painted with the band's brush and no pen, which StrokeText has restored.
    p.drawPolygon(QPolygonF() << QPointF(15, 12) << QPointF(25, 18) << QPointF(15, 24));
  } else {
    p.setBrush(QColor(240, 170, 0));
    p.drawEllipse(QPointF(25, 14), 3, 3);
    p.setBrush(band);
    p.drawPolygon(QPolygonF() << QPointF(8, 27) << QPointF(15, 16) << QPointF(20, 23) << QPointF(23, 20)
                              << QPointF(32, 27));
  }
  return img;
}

// The disc is common to all kinds, and the white brush without a pen set here is what each branch
// draws with. Rewind is the last branch and also takes unknown names; it is "ff" mirrored about x
// = 24, so 11 becomes 37.
QImage PlayerIcon(const char* kind) {
  QImage img = Canvas(48, 48);
  QPainter p;
  Begin(p, img);
  p.setPen(Pen(QColor(255, 255, 255, 200), 1.5));
  p.setBrush(QColor(0, 0, 0, 120));
  p.drawEllipse(QPointF(24, 24), 22.5, 22.5);
  p.setPen(Qt::NoPen);
  p.setBrush(kWhite);
  if (!std::strcmp(kind, "play")) {
    // A triangle looks centred when its centroid is, not its box: (18 + 18 + 35) / 3 is about
    // 23.7, close to the disc's centre at 24.
    p.drawPolygon(QPolygonF() << QPointF(18, 13) << QPointF(35, 24) << QPointF(18, 35));
  } else if (!std::strcmp(kind, "pause")) {
    p.drawRoundedRect(QRectF(15, 13, 6.5, 22), 1.5, 1.5);
    p.drawRoundedRect(QRectF(26.5, 13, 6.5, 22), 1.5, 1.5);
  } else if (!std::strcmp(kind, "stop")) {
    p.drawRoundedRect(QRectF(15, 15, 18, 18), 2, 2);
  } else if (!std::strcmp(kind, "ff")) {
    p.drawPolygon(QPolygonF() << QPointF(11, 15) << QPointF(24, 24) << QPointF(11, 33));
    p.drawPolygon(QPolygonF() << QPointF(24, 15) << QPointF(37, 24) << QPointF(24, 33));
  } else {
    p.drawPolygon(QPolygonF() << QPointF(37, 15) << QPointF(24, 24) << QPointF(37, 33));
    p.drawPolygon(QPolygonF() << QPointF(24, 15) << QPointF(11, 24) << QPointF(24, 33));
  }
  return img;
}

// --- menu tiles: white symbols on the tile's own colour --------------------------

void Gear(QPainter& p, QPointF c, qreal r) {
  QPainterPath gear;
  const int teeth = 8;
  // Four points make one tooth: two on the outer radius, then two on the inner. The step is 11.25
  // degrees, and the half-step shift puts the first two points at -5.6 and +5.6 degrees, so a
  // tooth points straight to the right.
  for (int i = 0; i < teeth * 4; ++i) {
    const qreal a = (i - 0.5) * M_PI / (teeth * 2);
    const qreal rr = (i % 4 < 2) ? r : r * 0.76;
    QPointF pt = c + QPointF(rr * qCos(a), rr * qSin(a));
    if (i == 0) gear.moveTo(pt); else gear.lineTo(pt);
  }
  gear.closeSubpath();
  gear.addEllipse(c, r * 0.33, r * 0.33);
  // The hub circle lies inside the outline, so the odd-even rule counts it as outside and leaves a
  // clear hole through which the tile's colour shows.
  gear.setFillRule(Qt::OddEvenFill);
  p.setPen(Qt::NoPen);
  p.setBrush(kWhite);
  p.drawPath(gear);
}

// The background stays clear; the colours in Pictures() are used only for the contact sheet. A
// number without a case returns an empty 40 x 40 picture, so a new number in tileColour needs a
// case here as well.
QImage Tile(int n) {
  const int size = n == 1 ? 0 : (n == 6 ? 100 : 40);
  // Tile 1 is the only one that is not square, so size goes unused for it; tile 6 is 100 x 100 and
  // the rest are 40 x 40.
  QImage img = n == 1 ? Canvas(410, 200) : Canvas(size, size);
  QPainter p;
  Begin(p, img);
  const QPen line = Pen(kWhite, 2.6);
  switch (n) {
    case 1: {  // recordings: a screen of film with a play mark
      p.setPen(Pen(kWhite, 5));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(QRectF(120, 20, 170, 120), 12, 12);
      p.setPen(Qt::NoPen);
      p.setBrush(kWhite);
      // Seven holes at 22.3 apart end at 132 + 6 * 22.3 + 12 = 277.8, which leaves about 12 pixels
      // to the frame on each side.
      for (int i = 0; i < 7; ++i) {
        p.drawRoundedRect(QRectF(132 + i * 22.3, 29, 12, 9), 2, 2);
        p.drawRoundedRect(QRectF(132 + i * 22.3, 122, 12, 9), 2, 2);
      }
      p.drawPolygon(QPolygonF() << QPointF(186, 56) << QPointF(232, 80) << QPointF(186, 104));
      break;
    }
    case 2: {  // photos: a framed landscape
      p.setPen(line);
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(QRectF(3, 6, 34, 28), 3, 3);
      p.setPen(Qt::NoPen);
      p.setBrush(kWhite);
      p.drawEllipse(QPointF(28, 14), 3.2, 3.2);
      p.drawPolygon(QPolygonF() << QPointF(6, 31) << QPointF(15, 17) << QPointF(22, 26) << QPointF(26, 21)
                                << QPointF(34, 31));
      break;
    }
    case 4: {  // image settings: brightness and contrast
      p.setPen(Pen(kWhite, 2.4));
      for (int i = 0; i < 8; ++i) {
        const qreal a = i * M_PI / 4;
        p.drawLine(QPointF(20 + 13 * qCos(a), 20 + 13 * qSin(a)), QPointF(20 + 18 * qCos(a), 20 + 18 * qSin(a)));
      }
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QPointF(20, 20), 9.5, 9.5);
      p.setPen(Qt::NoPen);
      p.setBrush(kWhite);
      QPainterPath half;
      half.moveTo(20, 10.5);
      // Qt counts angles anticlockwise from the right, so 90 plus a sweep of 180 runs from the top
      // over the left to the bottom and fills the left half. The path starts at the top of the
      // circle, where the arc begins, so no extra line is added.
      half.arcTo(QRectF(10.5, 10.5, 19, 19), 90, 180);
      half.closeSubpath();
      p.drawPath(half);
      break;
    }
    case 5:  // system settings: a gear
      Gear(p, QPointF(20, 20), 17);
      break;
    case 6: {  // record settings: a video camera with its record light
      p.setPen(Qt::NoPen);
      p.setBrush(kWhite);
      p.drawRoundedRect(QRectF(8, 30, 58, 44), 8, 8);
      p.drawPolygon(QPolygonF() << QPointF(69, 46) << QPointF(92, 32) << QPointF(92, 72) << QPointF(69, 58));
      p.setPen(Pen(kWhite, 3));
      p.setBrush(kRecRed);
      p.drawEllipse(QPointF(26, 52), 9, 9);
      // The same colour as tile 6 has in tileColour, which makes the slots look cut through the
      // camera body. Change the two together.
      p.setBrush(QColor(250, 0, 130));
      p.setPen(Qt::NoPen);
      p.drawRoundedRect(QRectF(42, 44, 16, 4), 2, 2);
      p.drawRoundedRect(QRectF(42, 56, 16, 4), 2, 2);
      break;
    }
    case 7: {  // language: a globe
      p.setPen(line);
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QPointF(20, 20), 16, 16);
      p.drawEllipse(QPointF(20, 20), 7, 16);
      p.drawLine(QPointF(20, 4), QPointF(20, 36));
      p.drawLine(QPointF(4, 20), QPointF(36, 20));
      p.setPen(Pen(kWhite, 2));
      // At 8.5 above the centre the globe is 13.6 wide to each side. The line reaches 12.5 and its
      // round cap adds 1, so it just meets the circle without sticking out.
      p.drawLine(QPointF(7.5, 11.5), QPointF(32.5, 11.5));
      p.drawLine(QPointF(7.5, 28.5), QPointF(32.5, 28.5));
      break;
    }
    case 8: {  // information
      p.setPen(line);
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QPointF(20, 20), 16, 16);
      p.setPen(Pen(kWhite, 4));
      p.drawLine(QPointF(20, 17.5), QPointF(20, 29));
      p.setPen(Qt::NoPen);
      p.setBrush(kWhite);
      p.drawEllipse(QPointF(20, 11.5), 2.6, 2.6);
      break;
    }
    case 9: {  // on-screen texts: a screen with lines of text in its corners
      p.setPen(line);
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(QRectF(3, 6, 34, 23), 2.5, 2.5);
      p.drawLine(QPointF(14, 35), QPointF(26, 35));
      p.drawLine(QPointF(20, 29), QPointF(20, 35));
      p.setPen(Pen(kWhite, 2.4));
      p.drawLine(QPointF(8, 11.5), QPointF(19, 11.5));
      p.drawLine(QPointF(8, 16.5), QPointF(14, 16.5));
      p.drawLine(QPointF(24, 23.5), QPointF(32, 23.5));
      break;
    }
    case 10: {  // date and time: a calendar page
      p.setPen(line);
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(QRectF(4, 7, 32, 29), 3, 3);
      p.setPen(Qt::NoPen);
      p.setBrush(kWhite);
      p.drawRect(QRectF(4, 7, 32, 7));
      // Four columns end at 8 + 3 * 6.8 + 3.6 = 32, the same 4 pixels from the page's edge as on
      // the left.
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) p.drawRect(QRectF(8 + c * 6.8, 17 + r * 5.8, 3.6, 3.4));
      p.setPen(Pen(kWhite, 3));
      p.drawLine(QPointF(12, 3.5), QPointF(12, 9));
      p.drawLine(QPointF(28, 3.5), QPointF(28, 9));
      break;
    }
    case 11: {  // cards: an SD card
      QPolygonF card;
      card << QPointF(9, 3) << QPointF(25, 3) << QPointF(32, 10) << QPointF(32, 37) << QPointF(9, 37);
      p.setPen(line);
      p.setBrush(Qt::NoBrush);
      p.drawPolygon(card);
      p.setPen(Pen(kWhite, 2.6));
      for (int i = 0; i < 4; ++i) p.drawLine(QPointF(13.5 + i * 4, 7.5), QPointF(13.5 + i * 4, 13));
      p.setPen(Qt::NoPen);
      p.setBrush(kWhite);
      p.drawRoundedRect(QRectF(13, 22, 15, 10), 1.5, 1.5);
      break;
    }
    case 12: {  // factory settings: a turning-back arrow
      p.setPen(Pen(kWhite, 3.2));
      p.setBrush(Qt::NoBrush);
      // drawArc takes sixteenths of a degree. The arc starts at 120 degrees and runs 290
      // anticlockwise to 50, leaving a gap at the top.
      p.drawArc(QRectF(6, 6, 28, 28), 120 * 16, 290 * 16);
      p.setPen(Qt::NoPen);
      p.setBrush(kWhite);
      // The point where the arc starts, about (13, 7.9), which the arrowhead is built around. The
      // sine is subtracted because y grows downwards while the angles run anticlockwise.
      const QPointF tip(20 + 14 * qCos(120 * M_PI / 180), 20 - 14 * qSin(120 * M_PI / 180));
      p.drawPolygon(QPolygonF() << tip + QPointF(-7, -3) << tip + QPointF(5, -6) << tip + QPointF(1.5, 7));
      break;
    }
    case 16: {  // timed recording: a clock with a record light
      ClockFace(p, QPointF(18, 21), 14, kWhite, 2.6);
      p.setPen(Pen(kWhite, 1.8));
      p.setBrush(kRecRed);
      p.drawEllipse(QPointF(32, 8), 5.5, 5.5);
      break;
    }
    case 17:  // motion detection: a running figure
      Runner(p, 0, 0, 1.0, kWhite, 3.0);
      break;
    case 18: {  // login: a padlock
      p.setPen(Pen(kWhite, 3.4));
      p.setBrush(Qt::NoBrush);
      // The upper half of an ellipse centred at y = 14, so its ends at x = 11 and 29 meet the two
      // straight legs below, which run on into the body that starts at 17.
      p.drawArc(QRectF(11, 4, 18, 20), 0, 180 * 16);
      p.drawLine(QPointF(11, 14), QPointF(11, 18));
      p.drawLine(QPointF(29, 14), QPointF(29, 18));
      p.setPen(Qt::NoPen);
      p.setBrush(kWhite);
      p.drawRoundedRect(QRectF(6, 17, 28, 20), 3, 3);
      // The same colour as tile 18 has in tileColour, so the keyhole looks like an opening in the
      // lock.
      p.setBrush(QColor(250, 0, 130));
      p.drawEllipse(QPointF(20, 25), 3, 3);
      p.drawRect(QRectF(18.8, 25, 2.4, 7));
      break;
    }
  }
  return img;
}

struct Picture {
  // The file name without ".png". It must be unique, since a second picture of the same name would
  // overwrite the first.
  std::string name;
  std::function<QImage()> draw;
  QColor sheetBack;  // what it lies on in the product, for the contact sheet
};

std::vector<Picture> Pictures() {
  const QColor video(60, 70, 60);  // a stand-in for a camera picture
  const QColor dialog(47, 49, 139);
  std::vector<Picture> v;
  const std::map<int, QColor> tileColour = {
      {1, QColor(0, 162, 223)},  {2, QColor(240, 133, 25)}, {4, QColor(0, 155, 76)},
      {5, QColor(176, 75, 135)}, {6, QColor(250, 0, 130)},  {7, QColor(0, 162, 223)},
      {8, QColor(0, 162, 223)},  {9, QColor(240, 133, 25)}, {10, QColor(0, 155, 76)},
      {11, QColor(0, 155, 76)},  {12, QColor(176, 75, 135)}, {16, QColor(240, 133, 25)},
      {17, QColor(176, 75, 135)}, {18, QColor(250, 0, 130)}};
  for (const auto& [n, c] : tileColour) {
    // A structured binding cannot be captured by a lambda before C++20, hence the plain copy. The
    // lambda runs long after this loop has ended, so it must hold the value and not a reference.
    const int k = n;
    v.push_back({std::to_string(n), [k] { return Tile(k); }, c});
  }
  v.push_back({"logo", Logo, video});
  v.push_back({"warning", Warning, QColor(20, 20, 40)});
  v.push_back({"icon_rec", RecordDot, video});
  v.push_back({"osd_snap", Snapshot, video});
  v.push_back({"camera_nc", NoSignal, QColor(0, 0, 0)});
  for (char n : {'1', '2'}) {
    // Makes a string of one character; adding the char straight to the literal "sdcard" would move
    // the pointer instead of joining text.
    const std::string d(1, n);
    v.push_back({"sdcard" + d + "_n", [n] { return Card(n, false); }, video});
    v.push_back({"sdcard" + d + "_y", [n] { return Card(n, true); }, video});
    v.push_back({"sdcard" + d + "_frame", [n] { return CardFrame(n); }, video});
    v.push_back({"camera" + d + "_n", [n] { return Camera(n, false); }, video});
    v.push_back({"camera" + d + "_y", [n] { return Camera(n, true); }, video});
  }
  for (const char* m : {"Manual", "Auto", "Time", "Motion"})
    v.push_back({std::string("RecMode") + m, [m] { return RecMode(m); }, video});
  v.push_back({"left", [] { return Arrow(true); }, dialog});
  v.push_back({"right", [] { return Arrow(false); }, dialog});
  // The lambdas keep only the pointer, which stays valid because string literals live as long as
  // the program.
  for (const char* k : {"video", "picture", "folder", "trash"})
    v.push_back({k, [k] { return ListIcon(k); }, dialog});
  v.push_back({"fileIconAvi", [] { return FileIcon(true); }, video});
  v.push_back({"fileIconJpg", [] { return FileIcon(false); }, video});
  for (const char* k : {"play", "pause", "stop", "ff", "rew"})
    v.push_back({std::string("player_") + k, [k] { return PlayerIcon(k); }, video});
  return v;
}

// Every picture on the background it is shown on, enlarged and outlined, so a
// person can look them all over at once.
QImage ContactSheet(const std::vector<std::pair<const Picture*, QImage>>& all) {
  const int cell = 230, cols = 6;
  // Rounds up to whole rows: 46 pictures give (46 + 5) / 6 = 8. The logo is counted although it
  // takes no cell.
  const int rows = int(all.size() + cols - 1) / cols;
  QImage sheet(cols * cell, rows * cell + 160, QImage::Format_ARGB32_Premultiplied);
  sheet.fill(QColor(200, 200, 200));
  QPainter p(&sheet);
  int i = 0;
  int logoIndex = -1;
  for (const auto& [pic, img] : all) {
    if (pic->name == "logo") {
      // i still equals the position in all here, because nothing has been skipped before the logo.
      // The continue then leaves i as it is, so the next picture takes the cell and the grid has
      // no hole.
      logoIndex = i;
      continue;
    }
    const int x = (i % cols) * cell, y = (i / cols) * cell;
    // Enlarges at most three times, and shrinks what would not fit in 210 pixels: a 32 pixel icon
    // becomes 96, while the 410 x 200 tile is scaled by 0.51 to 210 x 102.
    const qreal scale = qMin(3.0, qreal(cell - 20) / qMax(img.width(), img.height()));
    const QSizeF s(img.width() * scale, img.height() * scale);
    const QRectF r(x + (cell - s.width()) / 2, y + (cell - s.height()) / 2, s.width(), s.height());
    p.fillRect(r.adjusted(-4, -4, 4, 4), pic->sheetBack);
    p.drawImage(r, img);
    p.setPen(QColor(255, 255, 0, 120));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r);
    ++i;
  }
  // The status bar as the live view puts it together with card 1 in use.
  auto find = [&](const char* name) {
    for (const auto& [pic, img] : all)
      if (pic->name == name) return img;
    // A name that is not in the list gives a null image, and drawing that paints nothing, so a
    // renamed picture drops out of the bar without an error.
    return QImage();
  };
  const QRectF bar(20, rows * cell + 10, 168 * 2, 64 * 2);
  p.fillRect(bar, QColor(60, 70, 60));
  p.save();
  p.translate(bar.topLeft());
  // From here to the restore, positions are in the bar's own pixels, as if it were 168 x 64, and
  // come out doubled.
  p.scale(2, 2);
  p.drawImage(QPointF(0, 0), find("RecModeAuto"));
  p.drawImage(QPointF(34, 0), find("camera1_y"));
  p.drawImage(QPointF(68, 0), find("camera2_n"));
  p.drawImage(QPointF(136, 0), find("sdcard2_n"));
  // The frame spans the whole bar, so it goes at the origin and over the other icons. Card 1's own
  // icon is left out at 102 because the frame brings its card along.
  p.drawImage(QPointF(0, 0), find("sdcard1_frame"));
  p.restore();
  if (logoIndex >= 0) {
    const QImage& logo = all[logoIndex].second;
    // Half size, in the bottom right corner. It begins 150 pixels above the end of the grid and so
    // reaches into the last row; with 45 cells filled, only the first three of that row are taken
    // and it covers none. Adding pictures can bring one underneath it.
    const QRectF lr(cols * cell - 420, rows * cell - 150, 400, 300);
    QLinearGradient g(lr.topLeft(), lr.bottomRight());
    g.setColorAt(0, QColor(40, 90, 40));
    g.setColorAt(1, QColor(90, 110, 140));
    p.fillRect(lr, g);
    p.drawImage(lr, logo);
  }
  return sheet;
}

}  // namespace

// Returns 2 for a missing folder argument and 1 when a picture or the sheet cannot be written. No
// QGuiApplication is made: painting shapes on a QImage works without one, but drawing text with a
// QFont would need it.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTDIR [--sheet FILE]\n", argv[0]);
    return 2;
  }
  const QString dir = QString::fromLocal8Bit(argv[1]);
  // The option counts only directly after OUTDIR and with a file name behind it; otherwise the
  // pointer stays null and no sheet is made.
  const char* sheetPath = argc >= 4 && !std::strcmp(argv[2], "--sheet") ? argv[3] : nullptr;
  // drawn keeps pointers to these elements, so the vector must stay unchanged until the sheet is
  // done.
  std::vector<Picture> pics = Pictures();
  std::vector<std::pair<const Picture*, QImage>> drawn;
  for (const Picture& pic : pics) {
    // PNG stores colours that are not multiplied by their alpha, so the painting format is
    // converted first.
    QImage img = pic.draw().convertToFormat(QImage::Format_ARGB32);
    const QString path = dir + "/" + QString::fromStdString(pic.name) + ".png";
    // Fails when the folder does not exist, as nothing here creates it. Pictures written before
    // the failure stay on disk.
    if (!img.save(path, "PNG")) {
      std::fprintf(stderr, "dvr-resgen: cannot write %s\n", qPrintable(path));
      return 1;
    }
    drawn.emplace_back(&pic, img);
  }
  if (sheetPath && !ContactSheet(drawn).save(QString::fromLocal8Bit(sheetPath), "PNG")) {
    std::fprintf(stderr, "dvr-resgen: cannot write %s\n", sheetPath);
    return 1;
  }
  return 0;
}
