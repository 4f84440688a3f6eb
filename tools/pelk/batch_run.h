// Running the files of a batch: several at once when threads are free, so
// that a folder of files uses every core (each file's threads get a share
// of -j), with the same output bytes for every -j. Each file's messages
// are held and printed whole in the batch's order; its notes begin "file k
// of N: ". A stop (Ctrl-C) lets no new file start, ends those in hand
// (nothing of them is left), says what finished and what was left, and
// ends pelk by the signal.
#ifndef PELK_BATCH_RUN_H
#define PELK_BATCH_RUN_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "batch.h"
#include "summary.h"

namespace pelk {

// work(k, summary) does input k into targets[k], counting what it did in
// summary (its own; the batch adds them up in order) and reporting its own
// failures; Interrupted passes through it. Files with the same target run
// one after the other; an empty target is none (test writes nothing). An input found in a subfolder gets its target's
// folder made first. Returns the exit status.
int run_batch(const std::vector<BatchInput> &inputs, const std::vector<std::string> &targets, const std::string &verb,
              const std::function<void(std::size_t, Summary &)> &work);

}  // namespace pelk

#endif  // PELK_BATCH_RUN_H
