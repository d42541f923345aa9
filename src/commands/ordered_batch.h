// The work of a command over many tables: each path a walk gives (table_walk.h) judged on
// its own, several at once, and each judgement taken, in the walk's order, by one taker at a
// time; a progress line on stderr where asked; an interrupt (Ctrl+C) ending the run once the
// judgements under way are taken.
//
// The threads are the system's (run_together): every one of them takes the next path from
// the walk, judges it with no lock held, and then hands over, in order, whatever judgements
// are ready. No thread is set apart to walk or to print, so that a system that runs the
// threads one after another (the in-memory machine) runs the same work in the same order.
// At most k_batch_window judgements a thread wait for one before them: the memory held stays
// flat however many tables there are.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>

#include "commands/command_system.h"
#include "commands/table_walk.h"

// The most tables judged at once (`-j`).
inline constexpr unsigned k_most_jobs = 256;
// Judgements held for each thread, at most, behind the one the taker waits for.
inline constexpr std::uint64_t k_batch_window = 8;
// The least time between two redraws of the progress line.
inline constexpr std::uint64_t k_progress_every_ms = 200;

struct BatchProgress {
    std::ostream* err;  // where the line goes; none: no progress line
    std::uint64_t started_ms;
    std::uint64_t drawn_ms;
    bool shown;  // the line stands on the terminal now
};

// "\r" and the erase to the end of the line: the progress line taken off before anything
// else is written, as every terminal in use understands it (ECMA-48 EL).
inline constexpr const char* k_erase_line = "\r\033[K";

// How the batch ended: every path taken, or an interrupt.
enum class BatchEnd { walked, interrupted };

// Takes the line off the terminal where it stands.
void batch_progress_erase(BatchProgress& progress);
// Draws "hdrmend: D of F tables done, R a second" where the last redraw is long enough ago.
void batch_progress_draw(BatchProgress& progress, std::uint64_t done, std::uint64_t found,
                         const char* noun);
// The progress of a run that draws it on `err` only where standard error is a terminal.
BatchProgress batch_progress_start(std::ostream& err);

// The threads for -j N, or none given: the processors the program may use, at most
// k_most_jobs.
unsigned batch_jobs(std::optional<unsigned> jobs);

template <class Judgement>
struct OrderedBatch {
    TableWalk* walk;
    std::function<Judgement(const WalkedPath&)> judge;
    std::function<bool(Judgement&)> take;  // false: stop the run (the output is gone)
    BatchProgress* progress;
    const char* noun;      // of what is done, for the progress line: "tables"
    std::uint64_t window;  // the most paths given and not yet taken

    std::mutex lock;
    std::condition_variable taken;
    bool stopped = false;
    bool interrupted = false;
    std::uint64_t given = 0;                   // paths taken from the walk
    std::uint64_t handed = 0;                  // judgements taken, in order
    std::map<std::uint64_t, Judgement> ready;  // judged, not yet taken
    std::exception_ptr failure;                // the first failure a thread met; the run then stops
};

template <class Judgement>
void ordered_batch_work(void* context) {
    auto& batch = *static_cast<OrderedBatch<Judgement>*>(context);
    std::unique_lock<std::mutex> held(batch.lock);
    try {
        for (;;) {
            while (!batch.stopped && batch.given - batch.handed >= batch.window) {
                batch.taken.wait(held);
            }
            if (batch.stopped) break;
            if (g_command_system->interrupted()) {
                batch.stopped = batch.interrupted = true;
                break;
            }
            std::optional<WalkedPath> path = table_walk_next(*batch.walk);
            if (!path) {
                batch.stopped = true;
                break;
            }
            const std::uint64_t place = batch.given++;
            held.unlock();
            Judgement judgement = batch.judge(*path);
            held.lock();
            batch.ready.emplace(place, std::move(judgement));
            for (auto next = batch.ready.find(batch.handed); next != batch.ready.end();
                 next = batch.ready.find(batch.handed)) {
                if (batch.progress) batch_progress_erase(*batch.progress);
                const bool go_on = batch.take(next->second);
                batch.ready.erase(next);
                ++batch.handed;
                if (!go_on) {
                    batch.stopped = true;
                    break;
                }
            }
            if (batch.progress) {
                batch_progress_draw(*batch.progress, batch.handed, batch.walk->found, batch.noun);
            }
            batch.taken.notify_all();
        }
    } catch (...) {
        if (!batch.failure) batch.failure = std::current_exception();
        batch.stopped = true;
    }
    batch.taken.notify_all();
}

// Judges every path of `walk` on `jobs` threads and hands each judgement to `take` in the
// walk's order. A failure thrown by `judge` or `take` stops the run and is thrown again here;
// `take` returning false stops it too, once the judgements under way are done.
template <class Judgement>
BatchEnd run_ordered_batch(TableWalk& walk, unsigned jobs,
                           std::function<Judgement(const WalkedPath&)> judge,
                           std::function<bool(Judgement&)> take, BatchProgress* progress,
                           const char* noun) {
    OrderedBatch<Judgement> batch;
    batch.walk = &walk;
    batch.judge = std::move(judge);
    batch.take = std::move(take);
    batch.progress = progress;
    batch.noun = noun;
    batch.window = k_batch_window * jobs;
    g_command_system->run_together(jobs, ordered_batch_work<Judgement>, &batch);
    if (progress) batch_progress_erase(*progress);
    if (batch.failure) std::rethrow_exception(batch.failure);
    return batch.interrupted ? BatchEnd::interrupted : BatchEnd::walked;
}
