#include "platform/open_files.h"

#include <sys/resource.h>

#include <algorithm>

namespace sortwell {

bool allow_open_files(std::size_t wanted) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  const rlim_t want = static_cast<rlim_t>(wanted);
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= want) return true;
  // The ceiling may be "infinite"; macOS still refuses more than its per-process maximum, which
  // is far above what is asked here.
  rlimit raised = limit;
  raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? want : std::min(want, limit.rlim_max);
  if (setrlimit(RLIMIT_NOFILE, &raised) != 0) return false;
  return raised.rlim_cur >= want;
}

}  // namespace sortwell
