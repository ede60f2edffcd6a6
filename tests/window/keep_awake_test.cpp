// Keeping awake on Linux: logind's sleep lock taken over the system bus while a job runs and
// released when it ends. The bus is a real dbus-daemon of the test's own, and logind is played by
// an object on it that hands out one end of a pipe as the lock's descriptor: when every copy of
// that end is closed, the other end reads as hung up, which is how logind sees a lock released.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QProcess>
#include <QThread>

#include <mutex>

#include "support/temp_folder.h"
#include "window/keep_awake.h"
#include "window_driver.h"

namespace sortwell {

// logind's Manager, as far as Inhibit goes. It lives on a thread of its own, since the window
// waits for the answer on its thread.
class StandInLogind : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

 public:
  ~StandInLogind() override {
    for (int fd : held_) ::close(fd);
  }

  // The arguments of each Inhibit call so far, and the read ends of the locks handed out.
  std::vector<QStringList> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<int> held() {
    std::lock_guard lock(mutex_);
    return held_;
  }

 public slots:
  QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                  const QString& mode) {
    int ends[2];
    if (::pipe(ends) != 0) return {};
    QDBusUnixFileDescriptor lock(ends[1]);  // takes a copy of the write end
    ::close(ends[1]);
    std::lock_guard guard(mutex_);
    calls_.push_back({what, who, why, mode});
    held_.push_back(ends[0]);
    return lock;
  }

 private:
  std::mutex mutex_;
  std::vector<QStringList> calls_;
  std::vector<int> held_;
};

namespace {

namespace fs = std::filesystem;
using namespace testing;

// Whether the holder of the lock whose read end is `fd` has let it go (all write ends closed).
bool released(int fd) {
  pollfd watch{fd, POLLIN, 0};
  return ::poll(&watch, 1, 0) == 1 && (watch.revents & POLLHUP);
}

// A message bus of our own, standing in for the system bus, gone with the test.
class OwnBus {
 public:
  explicit OwnBus(const TempFolder& temp) {
    write_file(temp / "bus.conf",
               "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\""
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>system</type><listen>unix:path=" +
                   (temp / "bus").string() +
                   "</listen><auth>EXTERNAL</auth>"
                   "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
                   "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/></policy>"
                   "</busconfig>\n");
    daemon_.start("dbus-daemon",
                  {"--config-file=" + q(temp / "bus.conf"), "--nofork", "--print-address"});
    if (daemon_.waitForReadyRead(10000)) address = daemon_.readLine().trimmed();
  }
  ~OwnBus() {
    daemon_.kill();
    daemon_.waitForFinished();
  }
  QString address;

 private:
  QProcess daemon_;
};

TEST(KeepAwake, HoldsLogindsSleepLockWhileAJobRunsAndLetsItGoAtTheEnd) {
  TempFolder temp;
  OwnBus bus(temp);
  ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
  qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address.toUtf8());

  QThread logind_thread;
  auto* logind = new StandInLogind;
  logind->moveToThread(&logind_thread);
  QObject::connect(&logind_thread, &QThread::finished, logind, &QObject::deleteLater);
  logind_thread.start();
  QDBusConnection service = QDBusConnection::connectToBus(bus.address, "logind");
  ASSERT_TRUE(
      service.registerObject("/org/freedesktop/login1", logind, QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(service.registerService("org.freedesktop.login1"));
  const QStringList asked = {"sleep", "Sortwell", "Copying and checking photos", "block"};

  {
    KeepAwake awake;
    awake.stop();  // nothing started: nothing happens
    EXPECT_TRUE(logind->calls().empty());
    awake.start();
    awake.start();  // one lock, however often it is started
    ASSERT_EQ(logind->calls().size(), 1u);
    EXPECT_EQ(logind->calls()[0], asked);
    const int lock = logind->held()[0];
    EXPECT_FALSE(released(lock));
    awake.stop();
    EXPECT_TRUE(wait_until([&] { return released(lock); }, 2000));
  }

  // The window holds it from a job's start to its "done".
  write_file(temp / "Source" / "a.txt", "a");
  App window;
  window.show();
  type(source_field(window), q(temp / "Source"));
  type(destination_field(window), q(temp / "Clean"));
  click(window, "Start");
  ASSERT_TRUE(wait_until([&] { return window.running(); }, 5000));
  ASSERT_EQ(logind->calls().size(), 2u);
  const int lock = logind->held()[1];
  EXPECT_FALSE(released(lock));
  ASSERT_TRUE(wait_until([&] { return !window.running(); }));
  EXPECT_EQ(current(window), "Finished");
  EXPECT_TRUE(wait_until([&] { return released(lock); }, 2000));

  QDBusConnection::disconnectFromBus("logind");
  logind_thread.quit();
  logind_thread.wait();
}

}  // namespace
}  // namespace sortwell

#include "keep_awake_test.moc"
