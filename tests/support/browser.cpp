/*
 * Runs headless Chromium with its DevTools protocol on a pair of pipes, seen by the browser as
 * descriptors 3 and 4, and swaps NUL-terminated JSON messages with it. call sends a request with a
 * fresh id and reads messages until the answer with that id arrives, passing any events met on the
 * way to take_event, which records the load, the requests and the console lines. open makes a tab
 * and attaches a flat session, whose id every later page call carries; it then enables the event
 * domains, navigates and waits for the load event. The destructor asks the browser to close, kills
 * it if that fails, and reaps it.
 */
#include "support/browser.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <stdexcept>

// Declared so that posix_spawn can hand the browser this process's environment.
extern char** environ;

namespace sortwell::testing {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// browser_missing checks this same path before a test starts the browser.
constexpr const char* CHROMIUM = "/usr/bin/chromium";
// How long a page may take to answer before the browser is taken for hung: a guard against a
// test that never ends, not a measure of speed.
constexpr int ANSWER_SECONDS = 120;
// The tallest picture taken of a page, in pixels.
constexpr int MOST_HEIGHT = 16'000;

// Takes 6 bits per character and emits a byte whenever 8 are held. For "TQ==": T=19 and Q=16 give
// bits 1232 with 12 held, so (1232 >> 4) & 0xFF = 77 = 'M' is emitted, and the last 4 bits are
// dropped.
std::string decode_base64(const std::string& text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  unsigned bits = 0;
  int held = 0;
  for (char c : text) {
    int v = value(c);
    if (v < 0) continue;  // padding and line breaks
    // bits is never masked; older high bits shift off the top of the unsigned value, and only the
    // low held + 8 bits are ever read.
    bits = (bits << 6) | static_cast<unsigned>(v);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out += static_cast<char>((bits >> held) & 0xFF);
    }
  }
  return out;
}

}  // namespace

std::filesystem::path path_of_file_url(const std::string& url) {
  std::string path;
  for (std::size_t i = std::string("file://").size(); i < url.size(); ++i) {
    // Decodes only when both hex digits follow the '%'; a '%' in the last two places is kept as it
    // is.
    if (url[i] == '%' && i + 2 < url.size()) {
      path += static_cast<char>(std::stoi(url.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      path += url[i];
    }
  }
  return path;
}

std::string browser_missing() {
  // An empty string means the browser can be started.
  if (::access(CHROMIUM, X_OK) != 0) return std::string(CHROMIUM) + " is not installed";
  return "";
}

Browser::Browser(const fs::path& profile) {
  fs::create_directories(profile);
  int to[2], from[2];
  // O_CLOEXEC keeps the parent's pipe ends out of the child; the dup2 actions give the child its
  // own copies on 3 and 4, which do not carry the flag.
  if (::pipe2(to, O_CLOEXEC) != 0 || ::pipe2(from, O_CLOEXEC) != 0)
    throw std::runtime_error("cannot make the browser's pipes");
  // The protocol's pipe: the browser reads commands on descriptor 3 and answers on 4.
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, to[0], 3);
  ::posix_spawn_file_actions_adddup2(&actions, from[1], 4);
  ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The browser's standard output goes to browser.log in the profile, and its standard error is
  // duplicated onto the same file.
  const std::string log = (profile / "browser.log").string();
  ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  // --remote-debugging-pipe makes the browser take its protocol on descriptors 3 and 4 instead of
  // a port.
  std::vector<std::string> words = {CHROMIUM,
                                    "--headless",
                                    "--no-sandbox",
                                    "--disable-gpu",
                                    "--disable-quic",
                                    "--no-first-run",
                                    "--disable-background-networking",
                                    "--disable-component-update",
                                    "--disable-sync",
                                    "--disable-extensions",
                                    "--remote-debugging-pipe",
                                    "--user-data-dir=" + profile.string(),
                                    "about:blank"};
  std::vector<char*> argv;
  // The pointers point into words, which must stay alive until posix_spawn returns.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int error = ::posix_spawn(&pid_, CHROMIUM, &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(to[0]);
  ::close(from[1]);
  to_browser_ = to[1];
  from_browser_ = from[0];
  if (error != 0) {
    pid_ = -1;
    throw std::runtime_error(std::string("cannot start chromium: ") + std::strerror(error));
  }
  ::signal(SIGPIPE, SIG_IGN);
}

Browser::~Browser() {
  if (pid_ > 0) {
    try {
      // Sent to the browser itself rather than to the page session; if it fails, the process is
      // killed.
      call("Browser.close", json::object(), false);
    } catch (const std::exception&) {
      ::kill(pid_, SIGKILL);
    }
    // waitpid is retried when a signal interrupts it, so the browser process is always reaped.
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) continue;
  }
  if (to_browser_ >= 0) ::close(to_browser_);
  if (from_browser_ >= 0) ::close(from_browser_);
}

json Browser::next_message() {
  for (;;) {
    // Messages end in a NUL byte. buffer_ keeps a partial message, or messages read beyond the
    // current one, for the next call.
    if (std::size_t end = buffer_.find('\0'); end != std::string::npos) {
      json message = json::parse(buffer_.substr(0, end));
      buffer_.erase(0, end + 1);
      return message;
    }
    pollfd ready{from_browser_, POLLIN, 0};
    // Waits at most 120 s (120 × 1000 ms); a result of 0 means the wait timed out.
    int n = ::poll(&ready, 1, ANSWER_SECONDS * 1000);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("the browser did not answer");
    char chunk[65536];
    ssize_t got = ::read(from_browser_, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) throw std::runtime_error("the browser closed its pipe");
    buffer_.append(chunk, static_cast<std::size_t>(got));
  }
}

void Browser::take_event(const json& event) {
  const std::string method = event.value("method", "");
  const json& params = event.contains("params") ? event["params"] : json::object();
  if (method == "Page.loadEventFired") {
    loaded_ = true;
  } else if (method == "Network.requestWillBeSent") {
    requests_.push_back(params["request"].value("url", ""));
  } else if (method == "Runtime.consoleAPICalled") {
    std::string text;
    for (const json& arg : params["args"])
      text += (text.empty() ? "" : " ") +
              (arg.contains("value") ? arg["value"].dump() : arg.value("description", ""));
    console_.push_back(params.value("type", "") + ": " + text);
  } else if (method == "Runtime.exceptionThrown") {
    console_.push_back("exception: " + params["exceptionDetails"].dump());
  } else if (method == "Log.entryAdded") {
    const json& entry = params["entry"];
    console_.push_back(entry.value("level", "") + ": " + entry.value("text", "") + " " +
                       entry.value("url", ""));
  }
}

json Browser::call(const std::string& method, json params, bool in_page) {
  // Ids start at 1 and rise with each call, so each answer can be matched to its own request.
  const int id = next_id_++;
  json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (in_page) message["sessionId"] = session_;
  std::string text = message.dump();
  text += '\0';
  // write may take only part of the text, so the loop keeps writing until every byte, the NUL
  // included, has gone.
  for (std::size_t done = 0; done < text.size();) {
    ssize_t n = ::write(to_browser_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error("cannot write to the browser");
    done += static_cast<std::size_t>(n);
  }
  for (;;) {
    json answer = next_message();
    // An answer to another id is dropped; messages with a "method" are events and are recorded.
    if (answer.contains("id") && answer["id"] == id) {
      if (answer.contains("error"))
        throw std::runtime_error(method + ": " + answer["error"].dump());
      return answer.value("result", json::object());
    }
    if (answer.contains("method")) take_event(answer);
  }
}

void Browser::open(const std::string& url) {
  // No session exists yet, so this call and the attach go to the browser itself.
  json target = call("Target.createTarget", {{"url", "about:blank"}}, false);
  json attached =
      call("Target.attachToTarget", {{"targetId", target["targetId"]}, {"flatten", true}}, false);
  session_ = attached["sessionId"];
  for (const char* domain : {"Page.enable", "Network.enable", "Runtime.enable", "Log.enable"})
    call(domain);
  // Reset before navigating, because the load event may already arrive while call waits for the
  // navigate answer, and call passes it to take_event.
  loaded_ = false;
  json navigated = call("Page.navigate", {{"url", url}});
  if (navigated.contains("errorText"))
    throw std::runtime_error("cannot open " + url + ": " + navigated["errorText"].dump());
  while (!loaded_) {
    json event = next_message();
    // Only events of this tab's session count toward the load.
    if (event.contains("method") && event.value("sessionId", "") == session_) take_event(event);
  }
}

json Browser::evaluate(const std::string& expression) {
  // returnByValue makes the result arrive as a JSON value instead of a reference to an object in
  // the page.
  json result = call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}});
  if (result.contains("exceptionDetails"))
    throw std::runtime_error("the page could not evaluate " + expression + ": " +
                             result["exceptionDetails"].dump());
  // An expression with no value, such as undefined, gives a null json.
  return result["result"].value("value", json());
}

void Browser::screenshot(const fs::path& png, int width, Scheme scheme, Media media) {
  call("Emulation.setEmulatedMedia",
       {{"media", media == Media::print ? "print" : "screen"},
        {"features", json::array({{{"name", "prefers-color-scheme"},
                                   {"value", scheme == Scheme::dark ? "dark" : "light"}}})}});
  // Lays the page out 800 pixels tall first, so that the content height can be measured.
  call("Emulation.setDeviceMetricsOverride",
       {{"width", width}, {"height", 800}, {"deviceScaleFactor", 1}, {"mobile", false}});
  json metrics = call("Page.getLayoutMetrics");
  int height = static_cast<int>(metrics["cssContentSize"].value("height", 800.0));
  // Keeps the height within 1 to 16000: 20000 becomes 16000, and 0 becomes 1.
  height = std::min(std::max(height, 1), MOST_HEIGHT);
  call("Emulation.setDeviceMetricsOverride",
       {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}});
  json shot = call("Page.captureScreenshot", {{"format", "png"}});
  // The image arrives as base64 text in "data"; an answer without it writes an empty file.
  std::ofstream(png, std::ios::binary) << decode_base64(shot.value("data", ""));
}

}  // namespace sortwell::testing
