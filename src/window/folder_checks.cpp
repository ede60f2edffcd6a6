// The folders a job works on: the choosers that fill the fields, and what each job checks and
// asks before it starts, with the same checks as the command line's. A refusal is thrown as
// `Refused`, in the words the user reads; the user's "No" gives no job.
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>

#include <stdexcept>

#include "base/text.h"
#include "platform/platform.h"
#include "run/copy_run.h"
#include "tools/backup.h"
#include "tools/backup_room.h"
#include "tools/check_run.h"
#include "tools/health_check.h"
#include "tools/similar_photos.h"
#include "window/app.h"
#include "window/qt_text.h"

namespace sortwell {

namespace fs = std::filesystem;

namespace {

constexpr const char* CHOOSE_DESTINATION = "Choose the destination (Clean) folder first.";
constexpr const char* NOT_FILLED_WINDOW =
    "This folder has not been filled by Sortwell yet. Put the Clean folder itself in the "
    "Destination box.";
constexpr const char* BACKUP_CHOOSER_TITLE = "Choose where to put the backup (another drive)";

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

}  // namespace

FolderChooser system_folder_chooser() {
  return [](QWidget* parent, const QString& title) -> std::optional<QString> {
    QString folder = QFileDialog::getExistingDirectory(parent, title);
    if (folder.isEmpty()) return std::nullopt;
    return QDir::toNativeSeparators(folder);
  };
}

void App::browse(QLineEdit* field) {
  std::optional<QString> folder = choose_folder_(this, QString());
  if (folder && !folder->isEmpty()) field->setText(*folder);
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
    const OpenArchives archives =
        archives_check_->isChecked() ? OpenArchives::every : OpenArchives::takeout;
    return [this, source, destination, mode, reread, archives] {
      run_job(source, destination, mode, events_, stop_event_, *index_checks_, reread,
              ReadAheadMode::threads, archives);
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

}  // namespace sortwell
