// `window_screenshot SOURCE CLEAN OUT.png`: opens the window on an Xvfb display of its own, types
// the two folders, runs a dry run to its end as a user would, and saves what the display server
// shows of the window; then opens the About box and saves it beside, as OUT_about.png. Run by
// scripts/screenshot.sh, for a person to look at.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include "window/app.h"
#include "xvfb.h"

namespace {

QAbstractButton* button(QWidget& window, const QString& text) {
  for (QAbstractButton* b : window.findChildren<QAbstractButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

QLineEdit* field(QWidget& window, const QString& label) {
  for (QLabel* l : window.findChildren<QLabel*>())
    if (l->text() == label) return qobject_cast<QLineEdit*>(l->buddy());
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "Usage: window_screenshot SOURCE CLEAN OUT.png\n");
    return 2;
  }
  sortwell::testing::Xvfb display;
  ::setenv("DISPLAY", display.display.c_str(), 1);
  ::unsetenv("WAYLAND_DISPLAY");
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  QApplication application(argc, argv);
  sortwell::App window;
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;

  QTest::keyClicks(field(window, "Source folder (original files):"),
                   QString::fromLocal8Bit(argv[1]));
  QTest::keyClicks(field(window, "Destination folder (the Clean folder):"),
                   QString::fromLocal8Bit(argv[2]));
  QTest::mouseClick(button(window, "Start"), Qt::LeftButton);
  if (!QTest::qWaitFor([&] { return window.running(); }, 10000)) return 1;
  if (!QTest::qWaitFor([&] { return !window.running(); }, 300000)) return 1;
  QTest::qWait(300);

  QImage shot = window.screen()->grabWindow(window.winId()).toImage();
  if (!shot.save(QString::fromLocal8Bit(argv[3]), "PNG")) return 1;
  std::printf("%s: %dx%d, result: %s\n", argv[3], shot.width(), shot.height(),
              window.findChild<QLabel*>("current_line")->text().toLocal8Bit().constData());

  // The box runs a loop of its own: it is seen, shot and closed from a timer inside that loop.
  QString about_path = QString::fromLocal8Bit(argv[3]);
  if (about_path.endsWith(".png")) about_path.chop(4);
  about_path += "_about.png";
  bool about_saved = false;
  QTimer look;
  look.setInterval(50);
  QObject::connect(&look, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !QTest::qWaitForWindowExposed(box) || about_saved) return;
    QTest::qWait(300);
    about_saved = box->screen()->grabWindow(box->winId()).toImage().save(about_path, "PNG");
    box->accept();
  });
  look.start();
  QTest::mouseClick(button(window, "About"), Qt::LeftButton);
  if (!QTest::qWaitFor([&] { return about_saved; }, 10000)) return 1;
  std::printf("%s\n", about_path.toLocal8Bit().constData());
  return 0;
}
