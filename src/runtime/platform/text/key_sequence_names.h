// The PC keys that escape sequences name (the cursor block, F1-F12, keypad Enter), and what
// the xterm modifiers make of each: the plain key, its Ctrl form, or a refused key.
//
// Holds: the table of those keys and the mapping of CSI and SS3 numbers and letters to them.
// Does not: read sequences (key_decoder.cpp does).
#pragma once

#include <cstdint>
#include <optional>

#include "runtime/platform/platform.h"

// The keys that escape sequences name.
// clang-format off
enum class NamedKey : std::uint8_t {
    up, down, right, left, home, end, insert, del, page_up, page_down,
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, keypad_enter,
    none,
};
// clang-format on

// Modifier bits: the xterm parameter m less one.
enum KeyModifierBits : std::uint8_t {
    k_modifier_shift = 1,
    k_modifier_alt = 2,
    k_modifier_ctrl = 4,
    k_modifier_meta = 8,
};

// The keystroke of `name` with the modifier bits `modifiers` (-1: a modifier no key takes);
// none where the line editor's PC has no such key, which the decoder refuses.
std::optional<Keystroke> named_key_keystroke(NamedKey name, int modifiers);

// The modifier bits of the xterm parameter m (1 to 16), or -1 for any other value.
int modifiers_of_parameter(int parameter);

// The key of CSI n ~ (and of rxvt's n ^, n $, n @).
NamedKey tilde_key(int number);

// The key of a letter that ends CSI or SS3 (arrows, Home, End; F1-F4 and keypad Enter after
// SS3 only).
NamedKey letter_key(std::uint8_t letter, std::uint8_t introducer);

// rxvt's lower-case arrows: a b c d are Up Down Right Left.
NamedKey lower_arrow_key(std::uint8_t letter);
