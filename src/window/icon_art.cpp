// The window's icon, drawn at build time: two photos, one lying on the other, on a blue tile,
// with a green check mark for the one verified copy. Run as `sortwell_icon_art FOLDER`, it writes
// icon_64.png and icon_256.png (8 bits per channel with alpha) into FOLDER, and the build puts
// both into the program's resources. Shapes only, no text, so no fonts are needed.
#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <cstdio>

namespace {

// The artwork is drawn on a 256-unit canvas and scaled to the image.
constexpr double CANVAS = 256.0;

void draw_tile(QPainter& p) {
  QLinearGradient fill(0, 8, 0, 248);
  fill.setColorAt(0, QColor(0x3b, 0x8e, 0xea));
  fill.setColorAt(1, QColor(0x1d, 0x4e, 0x9e));
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(QRectF(8, 8, 240, 240), 52, 52);
}

// A photo print: a white card with a landscape in it, centred on the origin.
void draw_photo(QPainter& p, bool front) {
  const QRectF card(-74, -58, 148, 116);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 60));
  p.drawRoundedRect(card.translated(0, 5), 9, 9);  // its shadow
  p.setBrush(front ? QColor(Qt::white) : QColor(0xdd, 0xe7, 0xf5));
  p.drawRoundedRect(card, 9, 9);
  if (!front) return;

  const QRectF picture = card.adjusted(11, 11, -11, -11);
  p.save();
  p.setClipRect(picture);
  QLinearGradient sky(0, picture.top(), 0, picture.bottom());
  sky.setColorAt(0, QColor(0x8f, 0xd3, 0xff));
  sky.setColorAt(1, QColor(0xd8, 0xf0, 0xff));
  p.fillRect(picture, sky);
  p.setBrush(QColor(0xff, 0xc8, 0x3d));
  p.drawEllipse(QPointF(picture.right() - 28, picture.top() + 24), 13, 13);  // the sun
  QPainterPath far_hill;
  far_hill.moveTo(picture.left() - 4, picture.bottom());
  far_hill.lineTo(picture.left() + 40, picture.top() + 34);
  far_hill.lineTo(picture.left() + 92, picture.bottom());
  p.setBrush(QColor(0x4f, 0xb2, 0x86));
  p.drawPath(far_hill);
  QPainterPath near_hill;
  near_hill.moveTo(picture.left() + 30, picture.bottom());
  near_hill.lineTo(picture.left() + 82, picture.top() + 46);
  near_hill.lineTo(picture.right() + 10, picture.bottom());
  p.setBrush(QColor(0x2e, 0x8b, 0x63));
  p.drawPath(near_hill);
  p.restore();
}

void draw_check(QPainter& p) {
  const QPointF centre(186, 186);
  p.setPen(QPen(Qt::white, 9));
  p.setBrush(QColor(0x22, 0xa8, 0x5a));
  p.drawEllipse(centre, 46, 46);
  QPainterPath tick;
  tick.moveTo(centre + QPointF(-22, 1));
  tick.lineTo(centre + QPointF(-6, 17));
  tick.lineTo(centre + QPointF(23, -14));
  p.setPen(QPen(Qt::white, 13, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(tick);
}

QImage icon(int size) {
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / CANVAS, size / CANVAS);
  draw_tile(p);
  p.save();
  p.translate(118, 112);
  p.rotate(-11);
  draw_photo(p, false);
  p.restore();
  p.save();
  p.translate(128, 126);
  p.rotate(5);
  draw_photo(p, true);
  p.restore();
  draw_check(p);
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: sortwell_icon_art FOLDER\n");
    return 2;
  }
  for (int size : {64, 256}) {
    QString path = QString::fromLocal8Bit(argv[1]) + "/icon_" + QString::number(size) + ".png";
    if (!icon(size).save(path, "PNG")) {
      std::fprintf(stderr, "Cannot write %s\n", path.toLocal8Bit().constData());
      return 1;
    }
  }
  return 0;
}
