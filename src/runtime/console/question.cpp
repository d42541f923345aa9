// The questions; see question.h.
#include "runtime/console/question.h"

#include <optional>

#include "runtime/console/answer_scanner.h"
#include "runtime/console/console_writer.h"
#include "runtime/console/line_editor.h"
#include "runtime/core/errors.h"
#include "runtime/values/string_space.h"

namespace {

// What the question's own error handler throws back to the question.
struct RetryQuestion {};

void retry_question(ErrorCode, ErrorLocation) { throw RetryQuestion{}; }

void print_screen_line(const char* message) {
    console_put_message(message);
    console_new_line_on_screen();
}

void refuse_line() { print_screen_line("?Redo from start"); }

void refuse_overflow() {
    print_screen_line("Overflow");
    refuse_line();
}

// Prints the prompt, reads a line and ends the row; called under the question's own handler.
const std::uint8_t* read_answer_line(const StringValue& prompt) {
    console_put_string(prompt);
    read_console_line();
    console_new_line();
    return g_line_editor.line_buffer;
}

bool only_blanks_follow(const std::uint8_t* line, std::uint16_t position) {
    return line[skip_blanks(line, position)] == 0;
}

// The typed string, as a temporary, once a line holds one answer and nothing else; nullptr
// after a refused line. A failure while the line is read or the answer taken out of it
// (an overflow) is the question's own: it is refused, and the question asked again.
const StringValue* take_string_answer(const StringValue& prompt) {
    const ScopedErrorHandler retry(retry_question);
    try {
        const std::uint8_t* line = read_answer_line(prompt);
        const ScannedString item = scan_string_item(line, 0);
        if (!only_blanks_follow(line, item.next)) {
            refuse_line();
            return nullptr;
        }
        return &make_temporary(item.length, line + item.start);
    } catch (const RetryQuestion&) {
        refuse_overflow();
        return nullptr;
    }
}

// The typed integer once a line holds one answer in range and nothing else; nothing after a
// refused line, as take_string_answer.
std::optional<std::int16_t> take_int16_answer(const StringValue& prompt) {
    const ScopedErrorHandler retry(retry_question);
    try {
        const std::uint8_t* line = read_answer_line(prompt);
        const ScannedInt16 item = scan_int16_item(line, 0);
        if (item.result == NumberScan::overflow) {
            refuse_overflow();
            return std::nullopt;
        }
        if (!only_blanks_follow(line, item.next)) {
            refuse_line();
            return std::nullopt;
        }
        return item.value;
    } catch (const RetryQuestion&) {
        refuse_overflow();
        return std::nullopt;
    }
}

}  // namespace

void ask_string(const StringValue& prompt, StringValue& target, std::source_location site) {
    const RuntimeCall call(site);
    const StringValue* answer = nullptr;
    while (answer == nullptr) answer = take_string_answer(prompt);
    assign_string(target, *answer);
    release_temporary(prompt);
}

void ask_int16(const StringValue& prompt, std::int16_t& target, std::source_location site) {
    const RuntimeCall call(site);
    std::optional<std::int16_t> answer;
    while (!answer) answer = take_int16_answer(prompt);
    target = *answer;
    release_temporary(prompt);
}
