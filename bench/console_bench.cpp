// Figures for the console's output path over the in-memory machine: the cost the run-time
// itself adds per printed character, apart from the terminal.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "runtime/console/console_state.h"
#include "runtime/console/print_steps.h"
#include "runtime/core/run_state.h"
#include "runtime/platform/doubles/memory_platform.h"

namespace {

void start_console() {
    memory_platform_reset(80, 25);
    g_platform = &memory_platform();
    run_state_reset();
    g_platform->set_display_mode(80);
    console_state_reset(80);
}

// One banner-sized line printed and ended, over and over: scrolling included.
void bm_print_line_79(benchmark::State& state) {
    start_console();
    const std::string rule(79, '-');
    const StringValue text = {static_cast<std::uint16_t>(rule.size()),
                              reinterpret_cast<const std::uint8_t*>(rule.data())};
    for (auto _ : state) print_line(text);
    state.SetItemsProcessed(state.iterations() * 80);
}
BENCHMARK(bm_print_line_79);

// Integer items, the other kind of print step.
void bm_print_int_line(benchmark::State& state) {
    start_console();
    std::int16_t value = -32768;
    for (auto _ : state) print_int_line(value++);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(bm_print_int_line);

}  // namespace
