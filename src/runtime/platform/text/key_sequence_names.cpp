// The PC keys that escape sequences name; see key_sequence_names.h.
#include "runtime/platform/text/key_sequence_names.h"

#include <cstddef>

namespace {

// How a key takes Shift: the cursor block ignores it, as the PC does; other keys refuse it.
enum class ShiftRule : std::uint8_t { ignored, refused };

// One row of the table below. named_key_keystroke indexes the rows by NamedKey value, so they must
// stand in the order of that enum; the static_assert compares only the number of rows, and two
// swapped rows would still compile.
struct NamedKeyForms {
    Keystroke plain;
    std::optional<Keystroke> with_ctrl;  // none when the line editor's PC has none
    ShiftRule shift;
};

// clang-format off
constexpr NamedKeyForms k_named_keys[] = {
    {{0, 0x48}, std::nullopt, ShiftRule::ignored},        // up
    {{0, 0x50}, std::nullopt, ShiftRule::ignored},        // down
    {{0, 0x4D}, Keystroke{0, 0x74}, ShiftRule::ignored},  // right
    {{0, 0x4B}, Keystroke{0, 0x73}, ShiftRule::ignored},  // left
    {{0, 0x47}, Keystroke{0, 0x77}, ShiftRule::ignored},  // home
    {{0, 0x4F}, Keystroke{0, 0x75}, ShiftRule::ignored},  // end
    {{0, 0x52}, std::nullopt, ShiftRule::ignored},        // insert
    {{0, 0x53}, std::nullopt, ShiftRule::ignored},        // delete
    {{0, 0x49}, Keystroke{0, 0x84}, ShiftRule::ignored},  // page up
    {{0, 0x51}, Keystroke{0, 0x76}, ShiftRule::ignored},  // page down
    {{0, 0x3B}, std::nullopt, ShiftRule::refused},        // F1
    {{0, 0x3C}, std::nullopt, ShiftRule::refused},
    {{0, 0x3D}, std::nullopt, ShiftRule::refused},
    {{0, 0x3E}, std::nullopt, ShiftRule::refused},
    {{0, 0x3F}, std::nullopt, ShiftRule::refused},
    {{0, 0x40}, std::nullopt, ShiftRule::refused},
    {{0, 0x41}, std::nullopt, ShiftRule::refused},
    {{0, 0x42}, std::nullopt, ShiftRule::refused},
    {{0, 0x43}, std::nullopt, ShiftRule::refused},
    {{0, 0x44}, std::nullopt, ShiftRule::refused},        // F10
    {{0, 0x85}, std::nullopt, ShiftRule::refused},        // F11
    {{0, 0x86}, std::nullopt, ShiftRule::refused},        // F12
    {{13, 0x1C}, std::nullopt, ShiftRule::refused},       // keypad Enter
};
// clang-format on
static_assert(sizeof(k_named_keys) / sizeof(k_named_keys[0]) ==
              static_cast<std::size_t>(NamedKey::none));

}  // namespace

// The order of the tests settles combinations: Alt or Meta refuses the key whatever else is held,
// and Ctrl is looked at before Shift. Ctrl+Shift+Left (modifiers 5) therefore gives the Ctrl form
// {0, 0x73}, while Ctrl+Alt+Left (6) gives none.
std::optional<Keystroke> named_key_keystroke(NamedKey name, int modifiers) {
    // NamedKey::none equals the number of rows, so it would index one past the end of the table.
    if (name == NamedKey::none || modifiers < 0) return std::nullopt;
    const NamedKeyForms& forms = k_named_keys[static_cast<std::size_t>(name)];
    if (modifiers & (k_modifier_alt | k_modifier_meta)) return std::nullopt;
    // An empty with_ctrl is returned as it is: Ctrl+Up becomes no key rather than falling back to
    // the plain arrow.
    if (modifiers & k_modifier_ctrl) return forms.with_ctrl;
    // Reached with Shift as the only bit that can still matter: Shift+F1 stops here, Shift+Up goes
    // on to the plain form.
    if ((modifiers & k_modifier_shift) && forms.shift == ShiftRule::refused) return std::nullopt;
    return forms.plain;
}

// Taking 1 away leaves the bits themselves: 1 gives 0 (no modifier), 5 gives 4 (Ctrl), 16 gives 15
// (all four).
int modifiers_of_parameter(int parameter) {
    if (parameter < 1 || parameter > 16) return -1;
    return parameter - 1;
}

// The numbering has gaps (16 and 22 name no key here, so F5 is 15 but F6 is 17), which is why each
// number is listed instead of computed from an offset.
NamedKey tilde_key(int number) {
    switch (number) {
        case 1:
        case 7: return NamedKey::home;
        case 2: return NamedKey::insert;
        case 3: return NamedKey::del;
        case 4:
        case 8: return NamedKey::end;
        case 5: return NamedKey::page_up;
        case 6: return NamedKey::page_down;
        case 11: return NamedKey::f1;
        case 12: return NamedKey::f2;
        case 13: return NamedKey::f3;
        case 14: return NamedKey::f4;
        case 15: return NamedKey::f5;
        case 17: return NamedKey::f6;
        case 18: return NamedKey::f7;
        case 19: return NamedKey::f8;
        case 20: return NamedKey::f9;
        case 21: return NamedKey::f10;
        case 23: return NamedKey::f11;
        case 24: return NamedKey::f12;
        default: return NamedKey::none;
    }
}

NamedKey letter_key(std::uint8_t letter, std::uint8_t introducer) {
    switch (letter) {
        case 'A': return NamedKey::up;
        case 'B': return NamedKey::down;
        case 'C': return NamedKey::right;
        case 'D': return NamedKey::left;
        case 'H': return NamedKey::home;
        case 'F': return NamedKey::end;
        default: break;
    }
    // The letters below count only after ESC O. After ESC [ an R can end a cursor position report
    // and an M a mouse report, so they must not turn into F3 or Enter.
    if (introducer != 'O') return NamedKey::none;
    switch (letter) {
        case 'P': return NamedKey::f1;
        case 'Q': return NamedKey::f2;
        case 'R': return NamedKey::f3;
        case 'S': return NamedKey::f4;
        case 'M': return NamedKey::keypad_enter;
        default: return NamedKey::none;
    }
}

// The result carries no modifier, although the lower case implies one; the caller has to supply it
// to named_key_keystroke. With Ctrl, c gives {0, 0x74}, but a gives none.
NamedKey lower_arrow_key(std::uint8_t letter) {
    switch (letter) {
        case 'a': return NamedKey::up;
        case 'b': return NamedKey::down;
        case 'c': return NamedKey::right;
        case 'd': return NamedKey::left;
        default: return NamedKey::none;
    }
}
