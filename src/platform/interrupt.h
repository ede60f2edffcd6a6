// A stop that cannot wait for the file in hand: asked for by a second Ctrl-C (or SIGTERM) while
// a long file is being copied or read. The long loops of the platform layer (copying, reading a
// file for its fingerprint) test it between blocks and throw Interrupted; the job then ends as
// stopped by the user, its temporary copy removed and its summary written.
// Safe to ask from a signal handler and to test on any thread.
#pragma once

#include "base/errors.h"

namespace sortwell {

class Interrupted : public JobStop {
 public:
  Interrupted() : JobStop("Stopped at once by the user") {}
};

void request_immediate_stop();
// Forgets an immediate stop asked for an earlier job: a new job starts with none.
void clear_immediate_stop();
bool immediate_stop_requested();
// Throws Interrupted when an immediate stop has been asked for.
void check_interrupt();

}  // namespace sortwell
