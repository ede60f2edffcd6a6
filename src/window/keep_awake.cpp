#include "window/keep_awake.h"

#include <QtGlobal>

#if defined(Q_OS_LINUX)
#include <fcntl.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#endif

#include "platform/desktop.h"

namespace sortwell {

namespace {

#if defined(Q_OS_LINUX)
// How long the window waits for logind's answer before it goes on without the lock.
constexpr int INHIBIT_WAIT_MS = 2000;

// A "block" inhibitor lock on sleep from logind (org.freedesktop.login1.Manager.Inhibit): the
// system does not suspend, when idle or when asked, until every copy of the returned descriptor
// is closed, and logind drops it by itself when this program ends. Gives a descriptor of our own
// (the reply's copies close with it); absent where there is no system bus, no logind, or a bus
// that cannot pass descriptors.
std::optional<int> inhibit_sleep() {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected() ||
      !(bus.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing))
    return std::nullopt;
  QDBusMessage call =
      QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                     "org.freedesktop.login1.Manager", "Inhibit");
  call << QString(INHIBIT_WHAT) << QString(INHIBIT_WHO) << QString(INHIBIT_WHY)
       << QString(INHIBIT_MODE);
  QDBusReply<QDBusUnixFileDescriptor> reply = bus.call(call, QDBus::Block, INHIBIT_WAIT_MS);
  if (!reply.isValid() || !reply.value().isValid()) return std::nullopt;
  // Close-on-exec: the helper processes a job starts must not hold the lock after we let go.
  int own = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
  if (own < 0) return std::nullopt;
  return own;
}
#endif

}  // namespace

KeepAwake::KeepAwake() = default;

KeepAwake::~KeepAwake() {
  stop();
}

void KeepAwake::start() {
  if (!process_) process_ = start_caffeinate();
  if (set_system_required()) windows_ = true;
#if defined(Q_OS_LINUX)
  if (!inhibitor_) inhibitor_ = inhibit_sleep();
#endif
}

void KeepAwake::stop() {
  if (process_) {
    end_caffeinate(*process_);
    process_.reset();
  }
  // A failure to clear leaves the request marked as set, as it still is.
  if (windows_ && clear_system_required()) windows_ = false;
#if defined(Q_OS_LINUX)
  // Closing our descriptor releases the lock.
  if (inhibitor_) ::close(*inhibitor_);
#endif
  inhibitor_.reset();
}

}  // namespace sortwell
