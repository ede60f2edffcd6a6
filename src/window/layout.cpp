// The window's controls and where they stand: a banner over a grid of two columns (the fields
// and rows on the left, the "Browse" buttons on the right), each group of controls made by a
// function of its own, top to bottom. Widgets join the window's focus chain as they are made, so
// the order of the calls here is the order the user tabs through them.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "window/app.h"

namespace sortwell {

namespace {

// The grid's rows, top to bottom.
enum GridRow {
  SOURCE_LABEL_ROW,
  SOURCE_ROW,
  DESTINATION_LABEL_ROW,
  DESTINATION_ROW,
  DRY_ROW,
  REREAD_ROW,
  ARCHIVES_ROW,
  START_ROW,
  SEPARATOR_ROW,
  TOOLS_HEADING_ROW,
  TOOLS_ROW,
  PROGRESS_ROW,
  ETA_ROW,
  CURRENT_ROW,
  NOTE_ROW,
  LOG_ROW,
};

// A row of the grid: widgets side by side, with space above and below.
QHBoxLayout* row(int above, int below) {
  auto* layout = new QHBoxLayout;
  layout->setContentsMargins(0, above, 0, below);
  layout->setSpacing(0);
  return layout;
}

// A status line: plain text (a path may hold "<"), cut at the window's edge instead of widening
// the window.
QLabel* status_line(const char* name, const QString& text = {}) {
  auto* label = new QLabel(text);
  label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  return label;
}

}  // namespace

void App::lay_out() {
  const QPixmap picture = set_icons();

  auto* central = new QWidget;
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  setCentralWidget(central);
  column->addLayout(banner(picture));

  auto* grid = new QGridLayout;
  grid->setContentsMargins(12, 12, 12, 12);
  grid->setSpacing(0);
  grid->setColumnStretch(0, 1);
  grid->setRowStretch(LOG_ROW, 1);
  column->addLayout(grid, 1);

  folder_rows(grid);
  option_rows(grid);
  start_row(grid);
  tool_rows(grid);
  status_rows(grid);
  log_row(grid);

  set_controls(false);
}

QPixmap App::set_icons() {
  // The 256-pixel one first; for this window and every window opened later. The 64-pixel one
  // goes into the banner; none when the icons are missing.
  QPixmap icon_64(":/sortwell/icon_64.png"), icon_256(":/sortwell/icon_256.png");
  if (icon_64.isNull() || icon_256.isNull()) return QPixmap();
  QIcon icons;
  icons.addPixmap(icon_256);
  icons.addPixmap(icon_64);
  QApplication::setWindowIcon(icons);
  setWindowIcon(icons);
  return icon_64;
}

QHBoxLayout* App::banner(const QPixmap& picture) {
  // The icon, the name over the tagline, and "About" at the far right.
  auto* banner = new QHBoxLayout;
  banner->setContentsMargins(12, 10, 12, 0);
  banner->setSpacing(10);
  if (!picture.isNull()) {
    auto* icon = new QLabel;
    icon->setPixmap(picture);
    banner->addWidget(icon);
  }
  auto* title_lines = new QVBoxLayout;
  title_lines->setSpacing(0);
  auto* name = new QLabel(APP_NAME);
  QFont title_font = QApplication::font();
  title_font.setPointSize(20);
  title_font.setBold(true);
  name->setFont(title_font);
  title_lines->addStretch(1);
  title_lines->addWidget(name);
  title_lines->addWidget(new QLabel(TAGLINE));
  title_lines->addStretch(1);
  banner->addLayout(title_lines);
  banner->addStretch(1);
  auto* about = new QPushButton("About");
  connect(about, &QPushButton::clicked, this, [this] { later([this] { show_about(); }); });
  banner->addWidget(about, 0, Qt::AlignTop);
  return banner;
}

QHBoxLayout* App::labelled(QHBoxLayout* line, QWidget* widget, std::string_view help) {
  // A label (or check box) with its help button 6 pixels either side.
  line->addWidget(widget);
  line->addSpacing(6);
  line->addWidget(info_button(centralWidget(), help));
  line->addSpacing(6);
  line->addStretch(1);
  return line;
}

void App::folder_row(QGridLayout* grid, int at, QLineEdit*& field, QPushButton*& button,
                     QLabel* label) {
  // A folder field with its "Browse" button in column 1.
  field = new QLineEdit;
  label->setBuddy(field);  // screen readers name the field by its label
  QHBoxLayout* line = row(5, 5);
  line->addWidget(field);
  grid->addLayout(line, at, 0);
  button = new QPushButton("Browse");
  QHBoxLayout* beside = row(5, 5);
  beside->addSpacing(8);
  beside->addWidget(button);
  beside->addSpacing(8);
  grid->addLayout(beside, at, 1);
  QLineEdit* chosen = field;
  connect(button, &QPushButton::clicked, this,
          [this, chosen] { later([this, chosen] { browse(chosen); }); });
}

void App::folder_rows(QGridLayout* grid) {
  auto* source_label = new QLabel("Source folder (original files):");
  grid->addLayout(labelled(row(0, 0), source_label, "source"), SOURCE_LABEL_ROW, 0);
  folder_row(grid, SOURCE_ROW, source_field_, source_button_, source_label);

  auto* destination_label = new QLabel("Destination folder (the Clean folder):");
  grid->addLayout(labelled(row(0, 0), destination_label, "destination"), DESTINATION_LABEL_ROW, 0);
  folder_row(grid, DESTINATION_ROW, destination_field_, destination_button_, destination_label);
}

void App::option_rows(QGridLayout* grid) {
  dry_check_ = new QCheckBox("Dry run: check everything and write reports, but copy nothing");
  dry_check_->setChecked(true);
  grid->addLayout(labelled(row(10, 0), dry_check_, "dry"), DRY_ROW, 0);
  reread_check_ = new QCheckBox(
      "Re-read every file (ignore fingerprints remembered from earlier runs - slower)");
  grid->addLayout(labelled(row(2, 0), reread_check_, "reread"), REREAD_ROW, 0);
  archives_check_ = new QCheckBox(
      "Read every .zip and .tar archive as a folder (Takeout exports always are)");
  grid->addLayout(labelled(row(2, 8), archives_check_, "archives"), ARCHIVES_ROW, 0);
}

QPushButton* App::job_button(QHBoxLayout* line, const char* text, std::string_view help,
                             JobName job) {
  // A job button with its help button 4 pixels to its right.
  auto* button = new QPushButton(text);
  line->addWidget(button);
  line->addSpacing(4);
  line->addWidget(info_button(centralWidget(), help));
  connect(button, &QPushButton::clicked, this,
          [this, job] { later([this, job] { launch(job); }); });
  return button;
}

void App::start_row(QGridLayout* grid) {
  // The copy run's buttons: start it, stop it, and open what it left.
  QHBoxLayout* line = row(0, 0);
  start_button_ = job_button(line, "Start", "start", JobName::copy);
  line->addSpacing(10);
  stop_button_ = new QPushButton("Stop after current file");
  line->addWidget(stop_button_);
  line->addSpacing(10);
  // Placed on every system: Linux's file managers open folders as well as the others'.
  reports_button_ = new QPushButton("Open reports folder");
  reports_button_->setEnabled(false);
  line->addWidget(reports_button_);
  line->addSpacing(10);
  report_button_ = new QPushButton("Open report");
  report_button_->setEnabled(false);
  line->addWidget(report_button_);
  line->addStretch(1);
  grid->addLayout(line, START_ROW, 0, 1, 2);
  connect(stop_button_, &QPushButton::clicked, this, &App::request_stop);
  connect(reports_button_, &QPushButton::clicked, this, &App::open_reports);
  connect(report_button_, &QPushButton::clicked, this, &App::open_report);
}

void App::tool_rows(QGridLayout* grid) {
  // Below a line: the Clean-folder tools under their heading.
  auto* separator = new QFrame;
  separator->setFrameShape(QFrame::HLine);
  separator->setFrameShadow(QFrame::Sunken);
  QHBoxLayout* separator_row = row(10, 10);
  separator_row->addWidget(separator);
  grid->addLayout(separator_row, SEPARATOR_ROW, 0, 1, 2);

  grid->addWidget(new QLabel("Check or back up the Clean folder (uses the Destination box; never "
                             "changes or deletes anything in it):"),
                  TOOLS_HEADING_ROW, 0, 1, 2);
  QHBoxLayout* tools = row(5, 5);
  health_button_ = job_button(tools, "Health check", "health", JobName::health);
  tools->addSpacing(14);
  similar_button_ = job_button(tools, "Find similar photos", "similar", JobName::similar);
  tools->addSpacing(14);
  backup_button_ = job_button(tools, "Back up Clean folder...", "backup", JobName::backup);
  tools->addStretch(1);
  grid->addLayout(tools, TOOLS_ROW, 0, 1, 2);
}

void App::status_rows(QGridLayout* grid) {
  // The three status lines, and the note under them.
  progress_line_ = status_line("progress_line", "Ready");
  QHBoxLayout* progress_row = row(10, 0);
  progress_row->addWidget(progress_line_);
  grid->addLayout(progress_row, PROGRESS_ROW, 0, 1, 2);
  eta_line_ = status_line("eta_line");
  grid->addWidget(eta_line_, ETA_ROW, 0, 1, 2);
  current_line_ = status_line("current_line");
  grid->addWidget(current_line_, CURRENT_ROW, 0, 1, 2);

  // Written with this system's separator, as the user sees the folders.
  QHBoxLayout* note_row = row(6, 0);
  note_row->addWidget(new QLabel(QString("Photos and videos are filed into Year%1Year-Month "
                                         "folders by the date taken. Originals are never moved, "
                                         "changed or deleted.")
                                     .arg(QDir::separator())));
  grid->addLayout(note_row, NOTE_ROW, 0, 1, 2);
}

void App::log_row(QGridLayout* grid) {
  log_ = new QPlainTextEdit;
  log_->setObjectName("log");
  log_->setReadOnly(true);
  log_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  log_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  log_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Twelve lines high to start with; it grows with the window. Its scroll bar shows when the log
  // holds more than fits, so that earlier lines can be found.
  log_->setMinimumHeight(
      log_->fontMetrics().lineSpacing() * 12 +
      2 * (log_->frameWidth() + static_cast<int>(log_->document()->documentMargin())));
  QHBoxLayout* line = row(8, 8);
  line->addWidget(log_);
  grid->addLayout(line, LOG_ROW, 0, 1, 2);
}

}  // namespace sortwell
