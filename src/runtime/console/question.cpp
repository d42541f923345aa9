// The questions; see question.h.
#include "runtime/console/question.h"

#include "runtime/console/answer_scanner.h"
#include "runtime/console/console_writer.h"
#include "runtime/console/line_editor.h"
#include "runtime/lifecycle/error_report.h"
#include "runtime/core/errors.h"
#include "runtime/values/string_space.h"

namespace {

// What the question's own error handler throws back to the question.
struct RetryQuestion {
    ErrorCode code;
};

void retry_question(ErrorCode code, ErrorLocation) { throw RetryQuestion{code}; }

void print_screen_line(const char* message) {
    console_put_message(message);
    console_new_line_on_screen();
}

void refuse_line() { print_screen_line("?Redo from start"); }

void refuse_overflow() {
    print_screen_line("Overflow");
    refuse_line();
}

// Prints the prompt, reads a line and ends the row, under the question's own handler.
const std::uint8_t* read_answer_line(const StringValue& prompt) {
    current_error_handler = retry_question;
    console_put_string(prompt);
    read_console_line();
    console_new_line();
    return g_line_editor.line_buffer;
}

bool only_blanks_follow(const std::uint8_t* line, std::uint16_t position) {
    return line[skip_blanks(line, position)] == 0;
}

}  // namespace

void ask_string(const StringValue& prompt, StringValue& target, std::source_location site) {
    const RuntimeCall call(site);
    for (;;) {
        try {
            const std::uint8_t* line = read_answer_line(prompt);
            const ScannedString item = scan_string_item(line, 0);
            if (!only_blanks_follow(line, item.next)) {
                refuse_line();
                continue;
            }
            const StringValue& answer = make_temporary(item.length, line + item.start);
            current_error_handler = report_fatal_error;
            assign_string(target, answer);
            release_temporary(prompt);
            return;
        } catch (const RetryQuestion&) {
            refuse_overflow();
        }
    }
}

void ask_int16(const StringValue& prompt, std::int16_t& target, std::source_location site) {
    const RuntimeCall call(site);
    for (;;) {
        try {
            const std::uint8_t* line = read_answer_line(prompt);
            const ScannedInt16 item = scan_int16_item(line, 0);
            if (item.result == NumberScan::overflow) {
                refuse_overflow();
                continue;
            }
            if (!only_blanks_follow(line, item.next)) {
                refuse_line();
                continue;
            }
            current_error_handler = report_fatal_error;
            target = item.value;
            release_temporary(prompt);
            return;
        } catch (const RetryQuestion&) {
            refuse_overflow();
        }
    }
}
