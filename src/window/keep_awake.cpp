#include "window/keep_awake.h"

#include <QtGlobal>

#if defined(Q_OS_LINUX)
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#endif
#include <QDBusUnixFileDescriptor>

#include "platform/desktop.h"

namespace sortwell {

namespace {

#if defined(Q_OS_LINUX)
// How long the window waits for logind's answer before it goes on without the lock.
constexpr int INHIBIT_WAIT_MS = 2000;

// A "block" inhibitor lock on sleep from logind (org.freedesktop.login1.Manager.Inhibit): the
// system does not suspend, when idle or when asked, until the returned descriptor is closed,
// and logind drops it by itself when this program ends. Absent where there is no system bus, no
// logind, or a bus that cannot pass descriptors.
std::unique_ptr<QDBusUnixFileDescriptor> inhibit_sleep() {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected() ||
      !(bus.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing))
    return nullptr;
  QDBusMessage call =
      QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                     "org.freedesktop.login1.Manager", "Inhibit");
  call << QString(INHIBIT_WHAT) << QString(INHIBIT_WHO) << QString(INHIBIT_WHY)
       << QString(INHIBIT_MODE);
  QDBusReply<QDBusUnixFileDescriptor> reply = bus.call(call, QDBus::Block, INHIBIT_WAIT_MS);
  if (!reply.isValid() || !reply.value().isValid()) return nullptr;
  return std::make_unique<QDBusUnixFileDescriptor>(reply.value());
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
  // Closing our copy of the descriptor releases the lock.
  inhibitor_.reset();
}

}  // namespace sortwell
