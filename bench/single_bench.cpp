// Figures for the Single operations: one addition and one multiplication per call, over
// operands that need aligning and rounding, and the program's pause loop (25000 additions
// and comparisons) as a whole.
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>

#include "runtime/values/single.h"

namespace {

// Operands with full significands and exponents a few steps apart, so every call aligns,
// rounds and packs. Built by the run-time's own operations: no host floating point.
std::array<Single, 8> mixed_operands() {
    std::array<Single, 8> operands{};
    Single value = single_from_int16(-12345);
    const Single step = multiply_singles(single_from_int16(-25173), k_single_one_thirty_second);
    for (Single& operand : operands) {
        operand = value;
        value = multiply_singles(value, step);
        value = multiply_singles(value, k_single_one_thirty_second);
    }
    return operands;
}

void bm_add_singles(benchmark::State& state) {
    const std::array<Single, 8> operands = mixed_operands();
    std::size_t i = 0;
    for (auto _ : state) {
        const Single sum = add_singles(operands[i % 8], operands[(i + 3) % 8]);
        benchmark::DoNotOptimize(sum);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(bm_add_singles);

void bm_multiply_singles(benchmark::State& state) {
    const std::array<Single, 8> operands = mixed_operands();
    std::size_t i = 0;
    for (auto _ : state) {
        const Single product = multiply_singles(operands[i % 8], operands[(i + 5) % 8]);
        benchmark::DoNotOptimize(product);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(bm_multiply_singles);

// The program's pause: count from 1 past 25000 in steps of 1.
void bm_pause_loop(benchmark::State& state) {
    for (auto _ : state) {
        Single counter = k_single_one;
        while (compare_singles(counter, k_single_25000) != SingleOrder::greater) {
            counter = add_singles(counter, k_single_one);
        }
        benchmark::DoNotOptimize(counter);
    }
    state.SetItemsProcessed(state.iterations() * 25000);
}
BENCHMARK(bm_pause_loop);

}  // namespace
