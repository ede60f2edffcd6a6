// What differs between two runs of a job and nothing else, masked in its printed text and its
// reports, so that two runs can be compared byte for byte: run ids, the times a job started and
// ended and how long it took, the temporary folder's path, the backup drive's free space, and the
// sums of sizes a backup copies: they take in the index, whose size moves with when its writes
// were committed (the counts of files stay).
#pragma once

#include <regex>
#include <string>
#include <utility>

namespace sortwell::testing {

class Masked {
 public:
  // `temp`: the temporary folder's path as the job shows it, masked as "<temp>".
  explicit Masked(std::string temp) : temp_(std::move(temp)) {}

  std::string operator()(std::string text) const {
    for (std::size_t at = 0; (at = text.find(temp_, at)) != std::string::npos;)
      text.replace(at, temp_.size(), "<temp>");
    static const std::regex RUN_ID("[0-9]{8}_[0-9]{6}_[0-9a-f]{6}");
    static const std::regex WHEN("(Started: |Ended: |Time taken: )[^<\r\n]*");
    static const std::regex FREE("(Free space on that drive: |the backup drive had )[^<\r\n]*");
    text = std::regex_replace(text, RUN_ID, "<run id>");
    text = std::regex_replace(text, WHEN, "$1<masked>");
    text = std::regex_replace(text, FREE, "$1<masked>");
    static const std::regex BACKED_UP(
        "((?:Backing up|Copied and checked this time:) [0-9,]+(?: files)? \\()[^)]*"
        "|(files to copy take about )[^;]*");
    text = std::regex_replace(text, BACKED_UP, "$1$2<size>");
    return text;
  }

 private:
  std::string temp_;
};

}  // namespace sortwell::testing
