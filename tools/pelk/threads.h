// The thread count of the frame work (-j), handed to the library's reader
// and writer.
#ifndef PELK_THREADS_H
#define PELK_THREADS_H

namespace pelk {

// Threads for the frame work; 0 (the default) means one per core.
void set_worker_threads(unsigned threads);
unsigned worker_threads();

// The threads of the files of a batch worked on at once: each file's own
// share, on this thread (0: the count above).
void set_worker_threads_here(unsigned threads);

}  // namespace pelk

#endif  // PELK_THREADS_H
