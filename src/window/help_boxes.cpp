// The help buttons beside the controls, the help box each one opens, and the About box.
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>

#include "window/app.h"
#include "window/help_texts.h"
#include "window/qt_text.h"

namespace sortwell {

QPushButton* App::info_button(QWidget* parent, std::string_view name) {
  const HelpEntry& entry = help_entry(name);
  auto* button = new QPushButton(QString::fromUtf8(INFO_ICON), parent);
  button->setObjectName(QString("help_%1").arg(qs(std::string(name))));
  button->setToolTip(qs(std::string(entry.title)));
  // Two characters wide, with the button's own margins.
  int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
  button->setFixedWidth(button->fontMetrics().horizontalAdvance("00") + 2 * margin);
  std::string key(name);
  connect(button, &QPushButton::clicked, this,
          [this, key] { later([this, key] { show_info(key); }); });
  return button;
}

void App::show_info(std::string_view name) {
  const HelpEntry& entry = help_entry(name);
  QMessageBox::information(this, qs(std::string(entry.title)), qs(entry.text));
}

void App::show_about() {
  QMessageBox::about(this, QString("About ") + APP_NAME,
                     qs(version_line()) + "\n\n" + TAGLINE + "\n\nQt " + qVersion());
}

}  // namespace sortwell
