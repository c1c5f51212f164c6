// Draws icon 128 of the window: an antenna on its mast sending waves, and a
// download arrow landing on a flash chip. Usage: lorvane_draw_icon OUT.png
#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {
// The drawing functions use fixed coordinates for a 128-pixel canvas, so changing this value alone
// does not scale the picture.
constexpr int kSize = 128;

void DrawBackground(QPainter& p) {
  QLinearGradient sky(0, 8, 0, 120);
  sky.setColorAt(0.0, QColor(0x2a, 0x6f, 0xb8));
  sky.setColorAt(1.0, QColor(0x0b, 0x25, 0x45));
  p.setPen(Qt::NoPen);
  p.setBrush(sky);
  p.drawRoundedRect(QRectF(6, 6, 116, 116), 22, 22);
}

void DrawAntenna(QPainter& p) {
  const QPointF tip(42, 38);
  // Waves on both sides of the tip.
  for (int i = 0; i < 3; ++i) {
    // The radii are 13, 23 and 33 and the alpha values 230, 175 and 120, so the waves fade as they
    // spread.
    const double r = 13 + i * 10;
    QColor wave(255, 255, 255, 230 - i * 55);
    p.setPen(QPen(wave, 5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const QRectF box(tip.x() - r, tip.y() - r, 2 * r, 2 * r);
    // drawArc counts in sixteenths of a degree, counter-clockwise from three o'clock: this arc
    // spans -40 to 40 degrees, the next 140 to 220.
    p.drawArc(box, -40 * 16, 80 * 16);
    p.drawArc(box, 140 * 16, 80 * 16);
  }
  // Mast and its two legs.
  p.setPen(QPen(Qt::white, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawLine(tip, QPointF(42, 104));
  p.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(42, 70), QPointF(26, 104));
  p.drawLine(QPointF(42, 70), QPointF(58, 104));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xff, 0xb7, 0x03));
  // Drawn last, so the disc covers the mast's round end.
  p.drawEllipse(tip, 7, 7);
}

void DrawDownload(QPainter& p) {
  const QColor green(0x8a, 0xc9, 0x26);
  p.setPen(Qt::NoPen);
  p.setBrush(green);
  QPainterPath arrow;
  // The shaft is 14 wide and centred on x = 89, like the chip below; the point at y = 92 stops 5
  // above the chip.
  arrow.moveTo(82, 44);
  arrow.lineTo(96, 44);
  arrow.lineTo(96, 70);
  arrow.lineTo(108, 70);
  arrow.lineTo(89, 92);
  arrow.lineTo(70, 70);
  arrow.lineTo(82, 70);
  arrow.closeSubpath();
  p.drawPath(arrow);
  // The chip the image lands in, with its pins.
  p.setBrush(QColor(0x1b, 0x1b, 0x1e));
  p.setPen(QPen(QColor(0xd9, 0xd9, 0xd9), 2));
  p.drawRoundedRect(QRectF(70, 97, 38, 14), 3, 3);
  // Gives five pins, at 75, 82, 89, 96 and 103, symmetrical about the same centre.
  for (int x = 75; x <= 103; x += 7) {
    p.drawLine(QPointF(x, 111), QPointF(x, 115));
  }
}

// An .ico holding the one 128 x 128 picture, PNG-coded (the window system
// scales it to the sizes it draws).
bool SaveIco(const QImage& image, const char* path) {
  const int sizes[] = {kSize};
  QList<QByteArray> pictures;
  for (int size : sizes) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(&buffer, "PNG");
    pictures.append(png);
  }
  QByteArray ico;
  QDataStream out(&ico, QIODevice::WriteOnly);
  // QDataStream writes big-endian by default, while the ICO format is little-endian.
  out.setByteOrder(QDataStream::LittleEndian);
  out << quint16(0) << quint16(1) << quint16(pictures.size());  // reserved, type icon, count
  // Picture data starts after the 6-byte header and one 16-byte entry per picture: at 22 for a
  // single picture.
  quint32 offset = 6 + 16 * pictures.size();
  for (int i = 0; i < pictures.size(); ++i) {
    // The format stores a side of 256 as 0, since it does not fit in a byte.
    const quint8 side = sizes[i] >= 256 ? 0 : quint8(sizes[i]);
    out << side << side << quint8(0) << quint8(0) << quint16(1) << quint16(32) << quint32(pictures[i].size())
        << offset;
    offset += pictures[i].size();
  }
  // Raw writing matters: the stream operator would put a length before each picture and shift the
  // data away from its offset.
  for (const QByteArray& png : pictures) out.writeRawData(png.constData(), png.size());
  QFile file(QString::fromLocal8Bit(path));
  return file.open(QIODevice::WriteOnly) && file.write(ico) == ico.size();
}
}  // namespace

int main(int argc, char** argv) {
  // Created before the argument check because Qt removes its own options, such as -platform, from
  // argc and argv.
  QGuiApplication app(argc, argv);
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: lorvane_draw_icon OUT.png [OUT.ico]\n");
    return 2;
  }
  QImage image(kSize, kSize, QImage::Format_ARGB32);
  // A new QImage has undefined pixels; this also leaves the corners outside the rounded square
  // transparent.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  DrawBackground(painter);
  DrawAntenna(painter);
  DrawDownload(painter);
  // The painter must finish with the image before it is saved.
  painter.end();
  if (!image.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "lorvane_draw_icon: cannot write %s\n", argv[1]);
    return 1;
  }
  if (argc == 3 && !SaveIco(image, argv[2])) {
    std::fprintf(stderr, "lorvane_draw_icon: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
