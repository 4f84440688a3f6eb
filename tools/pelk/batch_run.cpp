#include "batch_run.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "os/cleanup.h"
#include "os/folders.h"
#include "os/identity.h"
#include "paths.h"
#include "progress.h"
#include "report.h"
#include "threads.h"

namespace pelk {
namespace {

enum class State { waiting, running, done, stopped };

struct Slot {
    State state = State::waiting;
    std::string messages;
    Summary summary;
};

// Which file a target is: its folder's identity and its name, so that two
// spellings of one folder are one; the name itself while the folder is not there yet.
std::string target_key(const std::string &target) {
    if (target == "-") return "-";
    os::FileId id;
    if (!os::file_id(folder_of(target), id)) return "path:" + target;
    return std::to_string(id.device) + ":" + std::to_string(id.inode) + "/" + base_of(target);
}

// One file, its messages held.
void run_one(std::size_t k, std::size_t n, const BatchInput &input, const std::string &target,
             const std::function<void(std::size_t, Summary &)> &work, Slot &slot) {
    // One file is no batch: its messages as they come.
    std::unique_ptr<HeldMessages> held;
    if (n > 1) held = std::make_unique<HeldMessages>("file " + std::to_string(k + 1) + " of " + std::to_string(n) + ": ");
    slot.summary.files = 1;
    try {
        if (os::stop_requested()) throw Interrupted();
        if (!input.error.empty()) throw Failure(input.error);
        if (!input.subfolder.empty() && !target.empty() && target != "-") {
            const std::string folder = folder_of(target);
            if (const int error = os::make_folders(folder))
                throw Failure("cannot make the folder " + folder + ": " + system_error_text(error));
        }
        work(k, slot.summary);
        slot.state = State::done;
    } catch (const Interrupted &) {
        slot.state = State::stopped;
    } catch (const Failure &e) {
        // A failure once the stop was asked for may be the stop's own (a read
        // or an open cut short by the signal): the file is stopped, not failed.
        if (os::stop_requested()) {
            slot.state = State::stopped;
            if (held) slot.messages = held->take();
            return;
        }
        report_error(display_name(input.path), e.what());
        slot.summary.fail(input.path);
        slot.state = State::done;
    }
    if (held) slot.messages = held->take();
}

}  // namespace

int run_batch(const std::vector<BatchInput> &inputs, const std::vector<std::string> &targets, const std::string &verb,
              const std::function<void(std::size_t, Summary &)> &work) {
    const std::size_t n = inputs.size();
    Summary total;
    if (n == 0) return 0;  // folders that held no file to take (each was named)
    if (n == 1) {
        // A stop ends pelk at once.
        Slot slot;
        run_one(0, 1, inputs[0], targets[0], work, slot);
        print_held(slot.messages);
        total.add(slot.summary);
        return total.exit_status();
    }

    const auto began = std::chrono::steady_clock::now();
    std::vector<Slot> slots(n);
    std::vector<std::string> keys(n);
    // A file without an output (test) has no fellow to wait for.
    for (std::size_t k = 0; k < n; ++k) keys[k] = targets[k].empty() ? "#" + std::to_string(k) : target_key(targets[k]);
    const unsigned threads = worker_threads();
    // At most 32 files at once, whatever -j: each holds descriptors, buffers
    // and a slot among the temporary names.
    constexpr std::size_t most_at_once = 32;
    const std::size_t at_once = std::min<std::size_t>({threads, n, most_at_once});
    os::set_graceful_stop(true);

    std::mutex lock;
    std::condition_variable changed;
    std::size_t first_waiting = 0, first_unfinished = 0;
    std::size_t printed = 0;
    // The next file that may start: the first waiting one whose target no
    // earlier file still has in hand; n when none is left.
    const auto next = [&](std::size_t &k) {
        const auto finished = [&](std::size_t j) { return slots[j].state == State::done || slots[j].state == State::stopped; };
        while (first_waiting < n && slots[first_waiting].state != State::waiting) ++first_waiting;
        while (first_unfinished < n && finished(first_unfinished)) ++first_unfinished;
        for (k = first_waiting; k < n; ++k) {
            if (slots[k].state != State::waiting) continue;
            bool free = true;
            for (std::size_t j = first_unfinished; free && j < k; ++j)
                free = keys[j] != keys[k] || finished(j);
            if (free) return true;
        }
        return false;
    };
    const auto print_ready = [&] {
        while (printed < n && (slots[printed].state == State::done || slots[printed].state == State::stopped)) {
            print_held(slots[printed].messages);
            slots[printed].messages.clear();
            ++printed;
        }
    };

    if (at_once == 1) {
        for (std::size_t k = 0; k < n && !os::stop_requested(); ++k) {
            slots[k].state = State::running;
            run_one(k, n, inputs[k], targets[k], work, slots[k]);
            print_ready();
        }
    } else {
        const unsigned share = std::max(1u, threads / unsigned(at_once));
        std::size_t running = 0;
        const auto worker = [&] {
            set_worker_threads_here(share);
            show_progress_here(false);
            std::unique_lock<std::mutex> held(lock);
            for (;;) {
                std::size_t k = 0;
                if (os::stop_requested()) break;
                if (!next(k)) {
                    if (first_waiting >= n) break;
                    changed.wait(held);  // a file with the same target is in hand
                    continue;
                }
                slots[k].state = State::running;
                ++running;
                held.unlock();
                Slot result;
                run_one(k, n, inputs[k], targets[k], work, result);
                held.lock();
                slots[k] = std::move(result);
                --running;
                changed.notify_all();
            }
        };
        std::vector<std::thread> pool;
        for (std::size_t i = 0; i < at_once; ++i) pool.emplace_back(worker);
        {
            std::unique_lock<std::mutex> held(lock);
            for (;;) {
                print_ready();
                if (printed == n) break;
                if (os::stop_requested()) {
                    changed.notify_all();
                    if (running == 0) break;
                }
                // Where a bar would be drawn: which files are at work.
                std::size_t finished = 0;
                std::string at_work;
                for (std::size_t k = 0; k < n; ++k) {
                    finished += slots[k].state == State::done || slots[k].state == State::stopped;
                    if (slots[k].state == State::running) at_work += " " + base_of(inputs[k].path);
                }
                const std::string status =
                    std::to_string(finished) + " of " + std::to_string(n) + " files done; at work:" + at_work;
                progress_status(status);
                changed.wait_for(held, std::chrono::milliseconds(250));
            }
        }
        for (std::thread &t : pool) t.join();
    }

    std::vector<std::string> stopped, not_started;
    for (std::size_t k = 0; k < n; ++k) {
        if (slots[k].state == State::done) {
            // Printed in order up to the first file that did not finish; the rest now.
            if (k >= printed) print_held(slots[k].messages);
            total.add(slots[k].summary);
        } else if (slots[k].state == State::stopped) {
            stopped.push_back(display_name(inputs[k].path));
        } else {
            not_started.push_back(display_name(inputs[k].path));
        }
    }
    if (os::stop_requested()) {
        total.print_interrupted(verb, stopped, not_started);
        os::end_by_stop_signal();
    }
    os::set_graceful_stop(false);
    // The speed of the batch is its own, files at once counted once.
    total.work_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    total.print(verb);
    return total.exit_status();
}

}  // namespace pelk
