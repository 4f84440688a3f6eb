// Frames on several threads: each frame of a TTA stream is coded and decoded
// on its own, so workers take whole frames from a fixed window while the
// calling thread reads the input and delivers the results in frame order.
// The bytes produced are the same for every thread count.
#ifndef PELK_PARALLEL_H
#define PELK_PARALLEL_H

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "decode_core.h"
#include "input_stream.h"
#include "progress.h"
#include "tta_container.h"

namespace pelk {


// Threads for the frame work; 0 (the default) means one per core.
void set_worker_threads(unsigned threads);
unsigned worker_threads();

// Memory the window of frames in flight may take, whatever the file's length.
constexpr std::size_t window_budget_bytes = 20u << 20;

// How many frames may be in flight for frames of this many bytes (input
// and output together), and how many workers that feeds.
struct WindowSize {
    std::uint32_t slots;
    unsigned workers;
};
WindowSize window_for(std::size_t frame_bytes, unsigned threads);

// Runs count items through a window of `slots` places. produce(i, place)
// and consume(i, place) run on the calling thread, in item order; work(worker,
// place) runs on one of `workers` threads (worker numbers from 0). An
// exception from work is rethrown on the calling thread when that item's turn
// to be consumed comes; any exception ends the run after the workers stop.
void run_window(std::uint32_t count, std::uint32_t slots, unsigned workers,
                const std::function<void(std::uint32_t item, std::uint32_t place)> &produce,
                const std::function<void(unsigned worker, std::uint32_t place)> &work,
                const std::function<void(std::uint32_t item, std::uint32_t place)> &consume);


}  // namespace pelk

#endif  // PELK_PARALLEL_H
