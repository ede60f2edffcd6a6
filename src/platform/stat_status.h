// The file status the POSIX systems give (struct stat) in the platform layer's own form; shared
// by the calls that take a status and the folder listing. POSIX only.
#pragma once

#include <sys/stat.h>

#include "platform/platform.h"

namespace sortwell {

FileStatus status_of_stat(const struct stat& st);

}  // namespace sortwell
