// The icons, rendered at build time from the one drawing of them, packaging/sortwell.svg. Run
// as `sortwell_icon_art SVG FOLDER SIZE...`, it writes FOLDER/icon_SIZE.png for each size (8
// bits per channel with alpha): the build puts the 64- and 256-pixel ones into the window's
// resources, and installs every size into the icon theme beside the SVG itself. The window thus
// needs no SVG renderer of its own.
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "Usage: sortwell_icon_art SVG FOLDER SIZE...\n");
    return 2;
  }
  QSvgRenderer drawing(QString::fromLocal8Bit(argv[1]));
  if (!drawing.isValid()) {
    std::fprintf(stderr, "Cannot read the drawing %s\n", argv[1]);
    return 1;
  }
  for (int i = 3; i < argc; ++i) {
    int size = QString::fromLocal8Bit(argv[i]).toInt();
    if (size <= 0) {
      std::fprintf(stderr, "Not a size: %s\n", argv[i]);
      return 2;
    }
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    drawing.render(&painter);
    painter.end();
    QString path = QString::fromLocal8Bit(argv[2]) + "/icon_" + QString::number(size) + ".png";
    if (!image.save(path, "PNG")) {
      std::fprintf(stderr, "Cannot write %s\n", path.toLocal8Bit().constData());
      return 1;
    }
  }
  return 0;
}
