#include "window/app.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTextCursor>
#include <QUrl>
#include <QVBoxLayout>

#include <stdexcept>
#include <system_error>

#include "base/text.h"
#include "platform/desktop.h"
#include "platform/platform.h"
#include "run/copy_run.h"
#include "run/report_page.h"
#include "tools/backup.h"
#include "tools/backup_room.h"
#include "tools/check_run.h"
#include "tools/health_check.h"
#include "tools/similar_photos.h"
#include "window/help_texts.h"

namespace sortwell {

namespace fs = std::filesystem;

namespace {

constexpr int POLL_MS = 100;
constexpr int LATER_MS = 10;

// The title the tools write into their summaries is the window's title too.
constexpr bool title_is_name_and_version() {
  std::string_view title = APP_TITLE, name = APP_NAME, version = APP_VERSION;
  return title.size() == name.size() + 1 + version.size() && title.starts_with(name) &&
         title[name.size()] == ' ' && title.ends_with(version);
}
static_assert(title_is_name_and_version());

constexpr const char* TAGLINE = "One checked copy of every photo and video, filed by date.";
constexpr const char* CHOOSE_DESTINATION = "Choose the destination (Clean) folder first.";
constexpr const char* NOT_FILLED_WINDOW =
    "This folder has not been filled by Sortwell yet. Put the Clean folder itself in the "
    "Destination box.";
constexpr const char* STOP_REQUESTED = "Stop requested. Finishing the current file...";
constexpr const char* BACKUP_CHOOSER_TITLE = "Choose where to put the backup (another drive)";

QString qs(const std::string& text) {
  return QString::fromStdString(text);
}

// A path from the text of a field or a chooser. UTF-16 in, so that Windows gets its wide path
// and other systems UTF-8.
fs::path path_from(const QString& text) {
  return fs::path(text.toStdU16String());
}

// A folder as the user typed it: absolute against the working folder, with links resolved as far
// as it exists.
fs::path resolved(const QString& text) {
  return fs::weakly_canonical(fs::absolute(path_from(text)));
}

// A refusal to start, in the words the user reads.
class Refused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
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

FolderChooser system_folder_chooser() {
  return [](QWidget* parent, const QString& title) -> std::optional<QString> {
    QString folder = QFileDialog::getExistingDirectory(parent, title);
    if (folder.isEmpty()) return std::nullopt;
    return QDir::toNativeSeparators(folder);
  };
}

App::App(const std::vector<std::string>& arguments, FolderChooser choose_folder)
    : choose_folder_(std::move(choose_folder)), index_checks_(std::make_unique<IndexChecks>()) {
  setWindowTitle(APP_TITLE);
  resize(860, 700);
  lay_out();

  if (!arguments.empty()) {
    std::error_code error;
    if (followed_status(long_path(fs::path(arguments[0])), error).is_folder)
      source_field_->setText(qs(arguments[0]));
  }

  poll_job_.setSingleShot(true);
  connect(&poll_job_, &QTimer::timeout, this, &App::poll);
  poll_job_.start(POLL_MS);
}

App::~App() {
  // Only a test drops a window while its job runs; the job is asked to stop and ends after the
  // file in hand, before the queue and the flag it uses are gone. Nothing polls the queue now:
  // closed, it lets the job's last events go rather than wait for room.
  if (job_thread_.joinable()) {
    if (running_) stop_event_ = true;
    events_.close();
    job_thread_.join();
  }
}

void App::lay_out() {
  // Icons: the 256-pixel one first; for this window and every window opened later.
  QPixmap icon_64(":/sortwell/icon_64.png"), icon_256(":/sortwell/icon_256.png");
  QIcon icons;
  if (!icon_64.isNull() && !icon_256.isNull()) {
    icons.addPixmap(icon_256);
    icons.addPixmap(icon_64);
    QApplication::setWindowIcon(icons);
    setWindowIcon(icons);
  }

  auto* central = new QWidget;
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  setCentralWidget(central);

  // Banner.
  auto* banner = new QHBoxLayout;
  banner->setContentsMargins(12, 10, 12, 0);
  banner->setSpacing(10);
  if (!icons.isNull()) {
    auto* picture = new QLabel;
    picture->setPixmap(icon_64);
    banner->addWidget(picture);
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
  column->addLayout(banner);

  // Main area.
  auto* grid = new QGridLayout;
  grid->setContentsMargins(12, 12, 12, 12);
  grid->setSpacing(0);
  grid->setColumnStretch(0, 1);
  grid->setRowStretch(14, 1);
  column->addLayout(grid, 1);

  // A label (or check box) with its help button 6 pixels either side.
  auto labelled = [this, central](QHBoxLayout* line, QWidget* widget, std::string_view help) {
    line->addWidget(widget);
    line->addSpacing(6);
    line->addWidget(info_button(central, help));
    line->addSpacing(6);
    line->addStretch(1);
    return line;
  };
  // A folder field with its "Browse" button in column 1.
  auto folder_row = [this, grid](int at, QLineEdit*& field, QPushButton*& button, QLabel* label) {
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
  };

  auto* source_label = new QLabel("Source folder (original files):");
  grid->addLayout(labelled(row(0, 0), source_label, "source"), 0, 0);
  folder_row(1, source_field_, source_button_, source_label);

  auto* destination_label = new QLabel("Destination folder (the Clean folder):");
  grid->addLayout(labelled(row(0, 0), destination_label, "destination"), 2, 0);
  folder_row(3, destination_field_, destination_button_, destination_label);

  dry_check_ = new QCheckBox("Dry run: check everything and write reports, but copy nothing");
  dry_check_->setChecked(true);
  grid->addLayout(labelled(row(10, 0), dry_check_, "dry"), 4, 0);
  reread_check_ = new QCheckBox(
      "Re-read every file (ignore fingerprints remembered from earlier runs - slower)");
  grid->addLayout(labelled(row(2, 8), reread_check_, "reread"), 5, 0);

  // A job button with its help button 4 pixels to its right.
  auto job_button = [this, central](QHBoxLayout* line, const char* text, std::string_view help,
                                    JobName job) {
    auto* button = new QPushButton(text);
    line->addWidget(button);
    line->addSpacing(4);
    line->addWidget(info_button(central, help));
    connect(button, &QPushButton::clicked, this,
            [this, job] { later([this, job] { launch(job); }); });
    return button;
  };

  QHBoxLayout* start_row = row(0, 0);
  start_button_ = job_button(start_row, "Start", "start", JobName::copy);
  start_row->addSpacing(10);
  stop_button_ = new QPushButton("Stop after current file");
  start_row->addWidget(stop_button_);
  start_row->addSpacing(10);
  // Placed on every system: Linux's file managers open folders as well as the others'.
  reports_button_ = new QPushButton("Open reports folder");
  reports_button_->setEnabled(false);
  start_row->addWidget(reports_button_);
  start_row->addSpacing(10);
  report_button_ = new QPushButton("Open report");
  report_button_->setEnabled(false);
  start_row->addWidget(report_button_);
  start_row->addStretch(1);
  grid->addLayout(start_row, 6, 0, 1, 2);
  connect(stop_button_, &QPushButton::clicked, this, &App::request_stop);
  connect(reports_button_, &QPushButton::clicked, this, &App::open_reports);
  connect(report_button_, &QPushButton::clicked, this, &App::open_report);

  auto* separator = new QFrame;
  separator->setFrameShape(QFrame::HLine);
  separator->setFrameShadow(QFrame::Sunken);
  QHBoxLayout* separator_row = row(10, 10);
  separator_row->addWidget(separator);
  grid->addLayout(separator_row, 7, 0, 1, 2);

  grid->addWidget(new QLabel("Check or back up the Clean folder (uses the Destination box; never "
                             "changes or deletes anything in it):"),
                  8, 0, 1, 2);
  QHBoxLayout* tools_row = row(5, 5);
  health_button_ = job_button(tools_row, "Health check", "health", JobName::health);
  tools_row->addSpacing(14);
  similar_button_ = job_button(tools_row, "Find similar photos", "similar", JobName::similar);
  tools_row->addSpacing(14);
  backup_button_ = job_button(tools_row, "Back up Clean folder...", "backup", JobName::backup);
  tools_row->addStretch(1);
  grid->addLayout(tools_row, 9, 0, 1, 2);

  progress_line_ = status_line("progress_line", "Ready");
  QHBoxLayout* progress_row = row(10, 0);
  progress_row->addWidget(progress_line_);
  grid->addLayout(progress_row, 10, 0, 1, 2);
  eta_line_ = status_line("eta_line");
  grid->addWidget(eta_line_, 11, 0, 1, 2);
  current_line_ = status_line("current_line");
  grid->addWidget(current_line_, 12, 0, 1, 2);

  // Written with this system's separator, as the user sees the folders.
  QHBoxLayout* note_row = row(6, 0);
  note_row->addWidget(new QLabel(QString("Photos and videos are filed into Year%1Year-Month "
                                         "folders by the date taken. Originals are never moved, "
                                         "changed or deleted.")
                                     .arg(QDir::separator())));
  grid->addLayout(note_row, 13, 0, 1, 2);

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
  QHBoxLayout* log_row = row(8, 8);
  log_row->addWidget(log_);
  grid->addLayout(log_row, 14, 0, 1, 2);

  set_controls(false);
}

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

void App::later(std::function<void()> work) {
  QTimer::singleShot(LATER_MS, this, std::move(work));
}

void App::browse(QLineEdit* field) {
  std::optional<QString> folder = choose_folder_(this, QString());
  if (folder && !folder->isEmpty()) field->setText(*folder);
}

void App::write_log(const QString& text) {
  // The text and its line break at the end, so that an empty text is an empty line of its own.
  // The user cannot type into the log; only this writes to it.
  QTextCursor end(log_->document());
  end.movePosition(QTextCursor::End);
  end.insertText(text + '\n');
  log_->moveCursor(QTextCursor::End);
  log_->ensureCursorVisible();
}

void App::set_controls(bool running) {
  for (QWidget* control :
       {static_cast<QWidget*>(start_button_), static_cast<QWidget*>(source_button_),
        static_cast<QWidget*>(destination_button_), static_cast<QWidget*>(dry_check_),
        static_cast<QWidget*>(reread_check_), static_cast<QWidget*>(health_button_),
        static_cast<QWidget*>(similar_button_), static_cast<QWidget*>(backup_button_)})
    control->setEnabled(!running);
  stop_button_->setEnabled(running);
}

std::optional<std::function<void()>> App::prepared(JobName job) {
  auto ask = [this](const char* title, const QString& text) {
    return QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
  };
  const QString destination_text = destination_field_->text();
  if (destination_text.isEmpty()) throw Refused(CHOOSE_DESTINATION);
  const fs::path destination = resolved(destination_text);

  if (job == JobName::copy) {
    const QString source_text = source_field_->text();
    const fs::path source = source_text.isEmpty() ? fs::path() : resolved(source_text);
    if (auto refusal = copy_refusal(source, destination, *index_checks_)) throw Refused(*refusal);
    const RunMode mode = dry_check_->isChecked() ? RunMode::dry_run : RunMode::copy;
    if (mode == RunMode::copy && !ask("Start copying?",
                                      "Unique files will be copied and verified.\n"
                                      "Originals will remain untouched.\n\n"
                                      "Start the copy?"))
      return std::nullopt;
    fs::create_directories(long_path(destination));
    if (auto refusal = unwritable_refusal(destination)) throw Refused(*refusal);
    const Reread reread = reread_check_->isChecked() ? Reread::yes : Reread::no;
    return [this, source, destination, mode, reread] {
      run_job(source, destination, mode, events_, stop_event_, *index_checks_, reread);
    };
  }

  if (not_filled_yet(destination)) throw Refused(NOT_FILLED_WINDOW);
  switch (job) {
    case JobName::health:
      if (!ask("Start health check?",
               "This re-reads every file in the Clean folder and compares it with its "
               "fingerprint. On a big archive it can take as long as the original copy.\n\n"
               "Nothing will be changed. Start?"))
        return std::nullopt;
      return [this, destination] { run_health_check(destination, events_, stop_event_); };
    case JobName::backup: {
      std::optional<QString> chosen = choose_folder_(this, BACKUP_CHOOSER_TITLE);
      if (!chosen || chosen->isEmpty()) return std::nullopt;
      const fs::path backup = backup_target(resolved(*chosen), destination);
      if (auto refusal = backup_refusal(destination, backup)) throw Refused(*refusal);
      if (!ask("Start backup?",
               "The Clean folder will be backed up to:\n" + qs(shown(backup)) +
                   qs(backup_room_text(destination, backup)) +
                   "\n\nIt checks there is enough room first. Every file is copied and read back "
                   "to check it. Files already in the backup are skipped. Nothing is deleted "
                   "from either folder.\n\nStart?"))
        return std::nullopt;
      return [this, destination, backup] { run_backup(destination, backup, events_, stop_event_); };
    }
    case JobName::similar:
      return [this, destination] { run_similar_photos(destination, events_, stop_event_); };
    case JobName::copy:
      break;
  }
  return std::nullopt;
}

void App::launch(JobName job) {
  std::optional<std::function<void()>> work;
  try {
    work = prepared(job);
  } catch (const std::exception& error) {
    show_cannot_start(explain(error));
    return;
  }
  if (work) start_job(std::move(*work));
}

void App::start_job(std::function<void()> job) {
  // The last job sent its "done" before the window went idle: its thread is ending, if not gone.
  if (job_thread_.joinable()) job_thread_.join();
  running_ = true;
  stop_event_ = false;
  set_controls(true);
  reports_button_->setEnabled(false);
  report_button_->setEnabled(false);
  report_page_.reset();
  progress_line_->setText("Starting...");
  eta_line_->clear();
  write_log("");
  awake_.start();
  try {
    job_thread_ = std::thread(std::move(job));
  } catch (const std::system_error& error) {
    running_ = false;
    awake_.stop();
    set_controls(false);
    progress_line_->setText("Ready");
    show_cannot_start(explain(error));
  }
}

void App::show_cannot_start(const std::string& message) {
  QMessageBox::critical(this, "Cannot start", qs(message));
}

void App::request_stop() {
  if (!stop_event_.exchange(true)) write_log(STOP_REQUESTED);
  stop_button_->setEnabled(false);
}

namespace {

// Hands a folder or a page to the system, as a double-click would; the system's error, or
// `none` when no program took it.
std::optional<std::string> open_in_system(const fs::path& path, const std::string& none) {
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
  (void)none;
  return open_in_desktop(path);
#else
  // Qt decodes a file name from its bytes its own way.
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QFile::decodeName(path.c_str()))))
    return none;
  return std::nullopt;
#endif
}

}  // namespace

void App::open_reports() {
  if (!report_folder_) return;
  if (std::optional<std::string> error =
          open_in_system(*report_folder_,
                         "No program was found to show the folder " + shown(*report_folder_) + "."))
    QMessageBox::critical(this, "Cannot open folder", qs(*error));
}

void App::open_report() {
  if (!report_page_) return;
  if (std::optional<std::string> error = open_in_system(
          *report_page_, "No program was found to open the report " + shown(*report_page_) + "."))
    QMessageBox::critical(this, "Cannot open report", qs(*error));
}

void App::poll() {
  while (std::optional<JobEvent> event = events_.try_take()) {
    switch (event->kind) {
      case JobEvent::Kind::message:
        write_log(qs(event->text));
        break;
      case JobEvent::Kind::report_folder:
        report_folder_ = event->folder;
        reports_button_->setEnabled(true);
        break;
      case JobEvent::Kind::progress:
        progress_line_->setText(qs(progress_line(event->progress)));
        eta_line_->setText(qs(event->progress.eta_text));
        current_line_->setText(qs(current_file_line(event->progress.current)));
        break;
      case JobEvent::Kind::done:
        running_ = false;
        awake_.stop();
        set_controls(false);
        current_line_->setText(qs(event->text));
        // Only a copy run leaves a page, and only once it has written it.
        if (report_folder_) {
          fs::path page = *report_folder_ / REPORT_PAGE;
          std::error_code error;
          if (fs::is_regular_file(long_path(page), error)) {
            report_page_ = page;
            report_button_->setEnabled(true);
          }
        }
        break;
    }
  }
  poll_job_.start(POLL_MS);
}

void App::close() {
  if (running_) {
    request_stop();
    QMessageBox::information(this, "Stopping",
                             "Please wait for the current file to finish, then close the window "
                             "again.");
    return;
  }
  awake_.stop();
  poll_job_.stop();
  closing_ = true;
  QMainWindow::close();
}

void App::closeEvent(QCloseEvent* event) {
  if (closing_) {
    event->accept();
    return;
  }
  // The close box (and on macOS the Quit command, which closes every window first) does its
  // work after the click's own handling has returned. Refusing the event here keeps the window
  // open until `close` decides.
  event->ignore();
  later([this] { close(); });
}

}  // namespace sortwell
