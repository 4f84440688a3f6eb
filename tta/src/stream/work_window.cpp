#include "stream/work_window.h"

#include <utility>

namespace tta {

unsigned processor_count() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores ? cores : 1;
}

unsigned thread_count_for(unsigned requested) {
    const unsigned threads = requested ? requested : processor_count();
    return threads < TTA_MAX_THREADS ? threads : TTA_MAX_THREADS;
}

work_window::work_window(unsigned workers, std::size_t max_bytes)
    : max_bytes_(max_bytes),
      // Two units a worker keep every worker busy while the caller takes
      // and submits; without workers one unit is in flight at a time.
      max_units_(workers ? 2 * std::size_t{workers} + 1 : 1) {
    try {
        pool_.reserve(workers);
        for (unsigned w = 0; w < workers; ++w) pool_.emplace_back([this] { worker_loop(); });
    } catch (...) {
        stop();
        throw;
    }
}

work_window::~work_window() {
    clear();
    stop();
}

void work_window::stop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        closing_ = true;
    }
    to_workers_.notify_all();
    for (std::thread &t : pool_) t.join();
    pool_.clear();
}

bool work_window::has_room(std::size_t bytes) const {
    std::lock_guard<std::mutex> guard(lock_);
    if (order_.empty()) return true;
    return order_.size() < max_units_ && bytes <= max_bytes_ && bytes_in_flight_ <= max_bytes_ - bytes;
}

void work_window::submit(std::unique_ptr<work_unit> unit, std::size_t bytes) {
    work_unit *raw = unit.get();
    raw->failure_ = nullptr;
    raw->done_ = false;
    raw->bytes_ = bytes;
    {
        std::lock_guard<std::mutex> guard(lock_);
        order_.push_back(std::move(unit));
        bytes_in_flight_ += bytes;
        if (!pool_.empty()) queue_.push_back(raw);
    }
    if (!pool_.empty()) to_workers_.notify_one();
}

std::unique_ptr<work_unit> work_window::take() {
    std::unique_ptr<work_unit> unit;
    {
        std::unique_lock<std::mutex> guard(lock_);
        to_caller_.wait(guard, [&] { return pool_.empty() || order_.front()->done_; });
        unit = std::move(order_.front());
        order_.pop_front();
        bytes_in_flight_ -= unit->bytes_;
    }
    if (!unit->done_) {
        // No workers: the unit runs here.
        try {
            unit->run();
        } catch (...) {
            unit->failure_ = std::current_exception();
        }
        unit->done_ = true;
    }
    if (unit->failure_) std::rethrow_exception(unit->failure_);
    return unit;
}

void work_window::clear() {
    std::unique_lock<std::mutex> guard(lock_);
    // Units no worker has started are dropped; those being run are waited for.
    queue_.clear();
    to_caller_.wait(guard, [&] { return running_ == 0; });
    order_.clear();
    bytes_in_flight_ = 0;
}

void work_window::worker_loop() {
    for (;;) {
        work_unit *unit;
        {
            std::unique_lock<std::mutex> guard(lock_);
            to_workers_.wait(guard, [&] { return closing_ || !queue_.empty(); });
            if (queue_.empty()) return;
            unit = queue_.front();
            queue_.pop_front();
            ++running_;
        }
        std::exception_ptr failure;
        try {
            unit->run();
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> guard(lock_);
            // Moved, so that the worker keeps no reference to the exception once
            // the caller may take it.
            unit->failure_ = std::move(failure);
            unit->done_ = true;
            --running_;
        }
        to_caller_.notify_all();
    }
}

}  // namespace tta
