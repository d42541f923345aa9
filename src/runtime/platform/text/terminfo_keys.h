// The keys a terminfo entry describes: which of its string capabilities name a key the
// program reads, and the PC keystroke each one is, and the key decoder taught them.
//
// Pure. Does not: decode bytes (key_decoder.h does) or read the entry (terminfo_entry.h).
// An entry's key strings are checked by the decoder before its own common forms, because
// TERM may be right where the common forms are not; a string the decoder cannot take as an
// escape sequence of its own (kbs's ^H, say) is left to those forms.
#pragma once

#include <cstddef>
#include <iterator>

#include "runtime/platform/platform.h"
#include "runtime/platform/text/key_decoder.h"
#include "runtime/platform/text/terminfo_entry.h"

// A key capability: a standard string by its place, or an extended one by name.
struct TerminfoKey {
    TerminfoString standard;
    const char* extended;  // nullptr for a standard capability
    Keystroke key;
};

// In the order they are added: a string with the bytes of one before it takes its place.
inline constexpr TerminfoKey k_terminfo_keys[] = {
    {TerminfoString::khome, nullptr, {0, 0x47}},
    {TerminfoString::kend, nullptr, {0, 0x4F}},
    {TerminfoString::kich1, nullptr, {0, 0x52}},
    {TerminfoString::kdch1, nullptr, {0, 0x53}},
    {TerminfoString::kpp, nullptr, {0, 0x49}},
    {TerminfoString::knp, nullptr, {0, 0x51}},
    {TerminfoString::kcuu1, nullptr, {0, 0x48}},
    {TerminfoString::kcud1, nullptr, {0, 0x50}},
    {TerminfoString::kcub1, nullptr, {0, 0x4B}},
    {TerminfoString::kcuf1, nullptr, {0, 0x4D}},
    {{}, "kLFT5", {0, 0x73}},
    {{}, "kRIT5", {0, 0x74}},
    {{}, "kHOM5", {0, 0x77}},
    {{}, "kEND5", {0, 0x75}},
    {{}, "kNXT5", {0, 0x76}},
    {{}, "kPRV5", {0, 0x84}},
    {TerminfoString::kf1, nullptr, {0, 0x3B}},
    {TerminfoString::kf2, nullptr, {0, 0x3C}},
    {TerminfoString::kf3, nullptr, {0, 0x3D}},
    {TerminfoString::kf4, nullptr, {0, 0x3E}},
    {TerminfoString::kf5, nullptr, {0, 0x3F}},
    {TerminfoString::kf6, nullptr, {0, 0x40}},
    {TerminfoString::kf7, nullptr, {0, 0x41}},
    {TerminfoString::kf8, nullptr, {0, 0x42}},
    {TerminfoString::kf9, nullptr, {0, 0x43}},
    {TerminfoString::kf10, nullptr, {0, 0x44}},
    {TerminfoString::kf11, nullptr, {0, 0x85}},
    {TerminfoString::kf12, nullptr, {0, 0x86}},
};

inline constexpr std::size_t k_terminfo_key_count = std::size(k_terminfo_keys);

// The key capability's string in the entry; absent where the entry lacks it.
TerminfoValue terminfo_key_string(const TerminfoEntry& entry, const TerminfoKey& key);

// Adds the entry's key strings to the decoder, in the order of k_terminfo_keys; what became
// of each is written to `additions` (k_terminfo_key_count places) when it is given.
void terminfo_add_keys(const TerminfoEntry& entry, KeyDecoder& decoder,
                       KeySequenceAddition* additions = nullptr);
