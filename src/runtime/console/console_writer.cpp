// The console character writer; see console_writer.h.
#include "runtime/console/console_writer.h"

#include "runtime/console/console_state.h"
#include "runtime/console/screen_writer.h"

void console_put_char(std::uint8_t byte) {
    if (byte != k_tab) {
        screen_put_char(byte);
        return;
    }
    // A tab at column 8 writes one blank and stops at column 9; a tab at column 9 writes eight.
    // Wrapping at the right edge also ends the loop, because column 1 gives 0.
    do {
        console_put_char(' ');
    } while ((g_console.cursor_column - 1) % k_tab_stop != 0);
}

// Goes by the length, so a zero byte does not end the text.
void console_put_string(StringValue text) {
    for (std::uint16_t i = 0; i < text.length; ++i) console_put_char(text.bytes[i]);
}

void console_put_message(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) console_put_char(static_cast<std::uint8_t>(*p));
}

void console_new_line() { console_put_char(k_carriage_return); }

void console_new_line_on_screen() { screen_put_char(k_carriage_return); }
