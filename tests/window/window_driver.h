// Driving the window as a user does: controls found by the text they show (or, for a field, by
// its label), clicks and typing through Qt Test, and the modal boxes read and answered as they
// come up. Everything here runs on the test's (the window's) thread.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "window/app.h"

namespace sortwell::testing {

// A modal message box as the user saw it.
struct Box {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  bool question = false;  // it offered Yes and No
};

// Watches for modal message boxes while the window runs and answers each as it shows: a question
// with the next queued answer (No when none is queued, and the test fails), any other box with
// its one button.
class Boxes : public QObject {
 public:
  Boxes() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { look(); });
    timer_.start();
  }

  void answer(QMessageBox::StandardButton button) { answers_.push_back(button); }

  // Waits for the box after the `seen` ones so far; the new box, or a failure.
  const Box& next(int timeout_ms = 5000) {
    std::size_t want = taken_ + 1;
    bool came = QTest::qWaitFor([&] { return seen.size() >= want; }, timeout_ms);
    if (!came) {
      ADD_FAILURE() << "no message box came";
      static const Box none;
      return none;
    }
    return seen[taken_++];
  }

  std::vector<Box> seen;

 private:
  void look() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    Box shown{box->windowTitle(), box->text(), box->icon(),
              box->button(QMessageBox::Yes) && box->button(QMessageBox::No)};
    seen.push_back(shown);
    if (shown.question) {
      QMessageBox::StandardButton reply = QMessageBox::No;
      if (answers_.empty()) {
        ADD_FAILURE() << "an unexpected question: " << shown.title.toStdString();
      } else {
        reply = answers_.front();
        answers_.pop_front();
      }
      box->button(reply)->click();
    } else {
      box->buttons().front()->click();
    }
  }

  QTimer timer_;
  std::deque<QMessageBox::StandardButton> answers_;
  std::size_t taken_ = 0;
};

// The folder chooser answered by the test: each call takes the next queued answer (absent:
// cancelled) and notes the title it was shown with.
struct Chooser {
  std::deque<std::optional<QString>> answers;
  std::vector<QString> titles;

  FolderChooser seam() {
    return [this](QWidget*, const QString& title) -> std::optional<QString> {
      titles.push_back(title);
      if (answers.empty()) {
        ADD_FAILURE() << "an unexpected folder chooser";
        return std::nullopt;
      }
      std::optional<QString> answer = answers.front();
      answers.pop_front();
      return answer;
    };
  }
};

inline QString q(const std::filesystem::path& path) {
  return QString::fromStdString(path.string());
}

// The one button showing `text`.
inline QAbstractButton* button(QWidget& window, const QString& text) {
  QAbstractButton* found = nullptr;
  for (QAbstractButton* candidate : window.findChildren<QAbstractButton*>()) {
    if (candidate->text() != text) continue;
    EXPECT_EQ(found, nullptr) << "two buttons show " << text.toStdString();
    found = candidate;
  }
  EXPECT_NE(found, nullptr) << "no button shows " << text.toStdString();
  return found;
}

// The field that the label showing `label` names.
inline QLineEdit* field(QWidget& window, const QString& label) {
  for (QLabel* candidate : window.findChildren<QLabel*>())
    if (candidate->text() == label) return qobject_cast<QLineEdit*>(candidate->buddy());
  ADD_FAILURE() << "no label " << label.toStdString();
  return nullptr;
}

inline QLineEdit* source_field(QWidget& window) {
  return field(window, "Source folder (original files):");
}
inline QLineEdit* destination_field(QWidget& window) {
  return field(window, "Destination folder (the Clean folder):");
}

// Replaces a field's text by typing, as a user who selects all of it first. A character beyond
// ASCII comes as a keyboard layout gives it: text with no key code of its own.
inline void type(QLineEdit* into, const QString& text) {
  into->setFocus();
  into->selectAll();
  QTest::keyClick(into, Qt::Key_Backspace);
  for (QChar c : text) {
    if (c.unicode() < 0x80)
      QTest::keyClick(into, c.toLatin1());
    else
      QTest::sendKeyEvent(QTest::Click, into, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
}

inline void click(QWidget& window, const QString& text) {
  QTest::mouseClick(button(window, text), Qt::LeftButton);
}

// The status lines and the log as shown.
inline QString line(QWidget& window, const char* name) {
  return window.findChild<QLabel*>(name)->text();
}
inline QString progress(QWidget& window) {
  return line(window, "progress_line");
}
inline QString eta(QWidget& window) {
  return line(window, "eta_line");
}
inline QString current(QWidget& window) {
  return line(window, "current_line");
}
// The log's lines: each written line ends with a line break, so an empty log has none and a
// log of one empty line has one.
inline QStringList log_lines(QWidget& window) {
  QString text = window.findChild<QPlainTextEdit*>("log")->toPlainText();
  QStringList lines = text.split('\n');
  lines.removeLast();  // what follows the last line break
  return lines;
}

// Lets the window run until `ready` holds; false when it did not within `timeout_ms`.
template <typename Ready>
bool wait_until(Ready ready, int timeout_ms = 60000) {
  return QTest::qWaitFor(ready, timeout_ms);
}

// Runs the program's event loop as its main does: true when the loop ended by itself (the last
// window closed) within `timeout_ms`.
inline bool program_ends(int timeout_ms = 5000) {
  QTimer give_up;
  give_up.setSingleShot(true);
  QObject::connect(&give_up, &QTimer::timeout, [] { QApplication::exit(99); });
  give_up.start(timeout_ms);
  return QApplication::exec() == 0;
}

// Lets the window's deferred work and a poll or two run.
inline void settle() {
  QTest::qWait(250);
}

}  // namespace sortwell::testing
