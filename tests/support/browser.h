// A page opened in headless Chromium (Debian's /usr/bin/chromium), driven through its DevTools
// protocol on a pipe: every request the page made, everything it said on its console, values
// read from its document, and pictures of it in a light or dark scheme, on screen or on paper.
// One browser per object, with a fresh profile in a folder the test owns; it is ended when the
// object goes. Used on the test's own thread.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace sortwell::testing {

// The path a "file://" URL names, its percent-escapes decoded to the bytes they stand for.
std::filesystem::path path_of_file_url(const std::string& url);

// Whether Chromium can be started here; the reason when it cannot.
std::string browser_missing();

class Browser {
 public:
  // Starts the browser with `profile` (made when missing) as its user-data folder. Throws
  // std::runtime_error when it cannot.
  explicit Browser(const std::filesystem::path& profile);
  ~Browser();
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  // Opens the page at `url` in a new tab and waits until it has loaded.
  void open(const std::string& url);
  // The value of a JavaScript expression in the page (its JSON form).
  nlohmann::json evaluate(const std::string& expression);

  enum class Scheme { light, dark };
  enum class Media { screen, print };
  // A PNG of the whole page, `width` pixels wide, as the scheme and medium show it.
  void screenshot(const std::filesystem::path& png, int width, Scheme scheme, Media media);

  // Every URL the page asked for, itself included, in order.
  const std::vector<std::string>& requests() const { return requests_; }
  // Console messages, uncaught exceptions and the browser's own log entries about the page
  // (blocked requests, refused content), each as "level: text".
  const std::vector<std::string>& console() const { return console_; }

 private:
  nlohmann::json call(const std::string& method, nlohmann::json params = nlohmann::json::object(),
                      bool in_page = true);
  nlohmann::json next_message();
  void take_event(const nlohmann::json& event);

  pid_t pid_ = -1;
  int to_browser_ = -1, from_browser_ = -1;
  std::string buffer_;
  int next_id_ = 1;
  std::string session_;
  bool loaded_ = false;
  std::vector<std::string> requests_, console_;
};

}  // namespace sortwell::testing
