// The print steps; see print_steps.h.
#include "runtime/console/print_steps.h"

#include "runtime/console/console_state.h"
#include "runtime/console/console_writer.h"
#include "runtime/values/string_space.h"

namespace {

// The sign position and digits of an integer item: 2 to 6 characters.
struct IntegerText {
    // A sign position and up to five digits, as in -32768; no zero byte follows, so readers must
    // go by `length`.
    char characters[6];
    int length;
};

IntegerText integer_text(std::int16_t value) {
    IntegerText text = {};
    // The magnitude is taken as unsigned 16 bits, so -32768 shows its five digits.
    std::uint16_t magnitude = static_cast<std::uint16_t>(value < 0 ? -value : value);
    char digits[5];
    int digit_count = 0;
    // Digits come out lowest first and are copied back in reverse below. Testing after the
    // division gives the value 0 its one digit.
    do {
        digits[digit_count++] = static_cast<char>('0' + magnitude % 10);
        magnitude = static_cast<std::uint16_t>(magnitude / 10);
    } while (magnitude != 0);
    text.characters[text.length++] = value < 0 ? '-' : ' ';
    while (digit_count > 0) text.characters[text.length++] = digits[--digit_count];
    return text;
}

// The text is released last because its bytes are read until then.
void print_string_item(const StringValue& text) {
    fit_print_item(text.length);
    console_put_string(text);
    release_temporary(text);
}

}  // namespace

void fit_print_item(int item_length) {
    if (g_console.width == k_unlimited_width) return;
    const int column = g_console.cursor_column - 1;
    // With width 80 and the cursor at column 71, ten cells are left: an item of 10 stays, one of
    // 11 moves to the next row.
    const bool fits =
        item_length < k_unfittable_item_length && item_length <= g_console.width - column;
    // At column 1 a new line would only leave an empty row, so a longer item starts here and
    // wraps.
    if (!fits && column != 0) console_new_line();
}

void print_text(const StringValue& text) { print_string_item(text); }

void print_line(const StringValue& text) {
    print_string_item(text);
    console_new_line();
}

void print_int_line(std::int16_t value) {
    const IntegerText text = integer_text(value);
    // The extra 1 counts the closing blank, so -32768 needs seven cells.
    fit_print_item(text.length + 1);
    for (int i = 0; i < text.length; ++i)
        console_put_char(static_cast<std::uint8_t>(text.characters[i]));
    console_put_char(' ');
    console_new_line();
}
