// The window on a real X display server (Xvfb), seen from the server's side through X's own
// protocol: `sortwell` with no arguments opens it, it maps, it shows "Ready", and its close box
// (the window manager's WM_DELETE_WINDOW message) ends the program cleanly.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "window/app.h"
#include "xvfb.h"

namespace sortwell {
namespace {

// A client connection of the test's own to the display.
class X {
 public:
  X() : connection_(xcb_connect(nullptr, nullptr)) {}
  ~X() { xcb_disconnect(connection_); }
  bool ok() const { return !xcb_connection_has_error(connection_); }

  xcb_atom_t atom(const char* name) {
    auto* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, std::strlen(name), name), nullptr);
    xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
  }

  std::string text_property(xcb_window_t window, const char* name) {
    auto* reply = xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
        nullptr);
    std::string text;
    if (reply)
      text.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                  xcb_get_property_value_length(reply));
    std::free(reply);
    return text;
  }

  std::optional<std::uint32_t> cardinal_property(xcb_window_t window, const char* name) {
    auto* reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, atom(name), XCB_ATOM_CARDINAL, 0, 1),
        nullptr);
    std::optional<std::uint32_t> value;
    if (reply && xcb_get_property_value_length(reply) == 4)
      value = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    std::free(reply);
    return value;
  }

  bool viewable(xcb_window_t window) {
    auto* reply = xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, window), nullptr);
    bool mapped = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return mapped;
  }

  // The top-level window that process `pid` shows, if it is there yet.
  std::optional<xcb_window_t> window_of(std::uint32_t pid) {
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    auto* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root), nullptr);
    std::optional<xcb_window_t> found;
    if (!tree) return found;
    xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
      if (cardinal_property(children[i], "_NET_WM_PID") == pid && viewable(children[i]))
        found = children[i];
    std::free(tree);
    return found;
  }

  // What a window manager sends when the user clicks the close box.
  void close_box(xcb_window_t window) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection_);
  }

 private:
  xcb_connection_t* connection_;
};

TEST(Display, SortwellWithoutArgumentsOpensTheWindowAndItsCloseBoxEndsIt) {
  X x;
  ASSERT_TRUE(x.ok());
  QProcess sortwell;
  sortwell.start(SORTWELL_BINARY, {});
  ASSERT_TRUE(sortwell.waitForStarted());
  std::optional<xcb_window_t> shown;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (shown = x.window_of(sortwell.processId())).has_value(); }, 20000))
      << "no window came up";
  EXPECT_EQ(x.text_property(*shown, "_NET_WM_NAME"), "Sortwell 1.0");
  x.close_box(*shown);
  ASSERT_TRUE(sortwell.waitForFinished(10000));
  EXPECT_EQ(sortwell.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(sortwell.exitCode(), 0);
  EXPECT_EQ(sortwell.readAllStandardError(), "");
}

TEST(Display, MapsShowsReadyAndClosesCleanly) {
  X x;
  ASSERT_TRUE(x.ok());
  App window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const xcb_window_t id = window.winId();
  EXPECT_TRUE(x.viewable(id));
  EXPECT_EQ(x.text_property(id, "_NET_WM_NAME"), "Sortwell 1.0");

  // What the server holds where the progress line is: "Ready" as the window drew it, not blank.
  auto* line = window.findChild<QLabel*>("progress_line");
  ASSERT_EQ(line->text(), "Ready");
  ASSERT_TRUE(line->isVisible());
  QTest::qWait(200);  // the first frame has reached the server
  QRect where(line->mapTo(&window, QPoint(0, 0)), line->size());
  QImage on_screen = window.screen()
                         ->grabWindow(id, where.x(), where.y(), where.width(), where.height())
                         .toImage()
                         .convertToFormat(QImage::Format_RGB32);
  QImage drawn = window.grab(where).toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(on_screen, drawn);
  bool ink = false;
  for (int y = 0; y < drawn.height() && !ink; ++y)
    for (int x_ = 1; x_ < drawn.width() && !ink; ++x_)
      ink = drawn.pixel(x_, y) != drawn.pixel(0, y);
  EXPECT_TRUE(ink) << "the progress line is blank";

  // The close box: the program's event loop ends by itself, with status 0.
  QTimer::singleShot(0, [&] { x.close_box(id); });
  QTimer::singleShot(10000, [] { QApplication::exit(99); });
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_FALSE(window.isVisible());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !x.viewable(id); }, 2000));
}

}  // namespace
}  // namespace sortwell

int main(int argc, char** argv) {
  sortwell::testing::Xvfb display;
  ::setenv("DISPLAY", display.display.c_str(), 1);
  ::unsetenv("WAYLAND_DISPLAY");
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  // A session's runtime folder, as a desktop login gives one; without it the toolkit warns on
  // standard error, which the first test reads for anything the program says.
  char runtime[] = "/tmp/sortwell-runtime-XXXXXX";
  if (!::mkdtemp(runtime)) return 1;
  ::setenv("XDG_RUNTIME_DIR", runtime, 1);
  int result = 0;
  {
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    result = RUN_ALL_TESTS();
  }
  std::error_code error;
  std::filesystem::remove_all(runtime, error);
  return result;
}
