// The progress line and the number of threads of a batch; see ordered_batch.h.
#include "commands/ordered_batch.h"

#include <algorithm>

void batch_progress_erase(BatchProgress& progress) {
    if (!progress.shown) return;
    *progress.err << k_erase_line;
    progress.err->flush();
    progress.shown = false;
}

void batch_progress_draw(BatchProgress& progress, std::uint64_t done, std::uint64_t found,
                         const char* noun) {
    if (progress.err == nullptr) return;
    const std::uint64_t now = g_command_system->clock_ms();
    if (now - progress.drawn_ms < k_progress_every_ms) return;
    progress.drawn_ms = now;
    const std::uint64_t elapsed = std::max<std::uint64_t>(now - progress.started_ms, 1);
    // The line is written whole each time, so that it never wraps the cursor onto another.
    *progress.err << k_erase_line << "hdrmend: " << done << " of " << found << " " << noun
                  << " done, " << done * 1000 / elapsed << " a second";
    progress.err->flush();
    progress.shown = true;
}

BatchProgress batch_progress_start(std::ostream& err) {
    const std::uint64_t now = g_command_system->clock_ms();
    const bool terminal = g_command_system->standard_is_terminal(StandardStream::error);
    return {terminal ? &err : nullptr, now, now, false};
}

unsigned batch_jobs(std::optional<unsigned> jobs) {
    if (jobs) return std::clamp(*jobs, 1u, k_most_jobs);
    return std::clamp(g_command_system->processor_count(), 1u, k_most_jobs);
}
