// Fuzz target: the key decoder. Any byte stream, fed byte by byte with gaps shorter than the
// wait that tells a lone Esc from a sequence, gives the same keys as the same bytes fed at
// once; and every Ctrl+C byte gives exactly one break key, whatever surrounds it.
//
// Input: the first half-byte of each of the first bytes chooses the gaps; the rest is the
// stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "runtime/platform/text/key_decoder.h"

namespace {

// Feeds `bytes`, the i-th after a gap of gaps[i % gaps.size()] ms, then waits long enough for
// anything pending to resolve; the keys in order.
std::vector<Keystroke> keys_of(const std::uint8_t* bytes, std::size_t size,
                               const std::vector<int>& gaps) {
    static KeyDecoder decoder;
    key_decoder_reset(decoder);
    std::vector<Keystroke> keys;
    KeyOutput out = {};
    std::uint64_t now = 1000;
    const auto take = [&] {
        keys.insert(keys.end(), out.keys, out.keys + out.count);
        out.count = 0;
    };
    for (std::size_t i = 0; i < size; ++i) {
        if (!gaps.empty()) {
            now += static_cast<std::uint64_t>(gaps[i % gaps.size()]);
            key_decoder_flush_if_stale(decoder, now, out);
            take();
        }
        key_decoder_feed(decoder, bytes[i], now, out);
        take();
    }
    for (int round = 0; round < 4; ++round) {
        now += static_cast<std::uint64_t>(key_decoder_sequence_wait(decoder));
        key_decoder_flush_if_stale(decoder, now, out);
        take();
    }
    return keys;
}

bool same_keys(const std::vector<Keystroke>& a, const std::vector<Keystroke>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].character_code != b[i].character_code || a[i].scan_code != b[i].scan_code) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t gap_count = size > 0 ? data[0] % 8 : 0;
    if (gap_count + 1 > size) gap_count = 0;
    std::vector<int> gaps;
    for (std::size_t i = 0; i < gap_count; ++i) {
        gaps.push_back(data[1 + i] % k_key_sequence_wait_default_ms);  // always below the wait
    }
    const std::uint8_t* stream = data + (size > 0 ? 1 + gap_count : 0);
    const std::size_t stream_size = size > 0 ? size - 1 - gap_count : 0;

    const std::vector<Keystroke> whole = keys_of(stream, stream_size, {});
    const std::vector<Keystroke> split =
        keys_of(stream, stream_size, gaps.empty() ? std::vector<int>{0} : gaps);
    if (!same_keys(whole, split)) std::abort();

    std::size_t breaks_typed = 0;
    for (std::size_t i = 0; i < stream_size; ++i) breaks_typed += stream[i] == 3 ? 1 : 0;
    std::size_t breaks_decoded = 0;
    for (const Keystroke& key : whole) {
        breaks_decoded += key.character_code == 3 && key.scan_code == 0 ? 1 : 0;
    }
    if (breaks_typed != breaks_decoded) std::abort();
    return 0;
}
