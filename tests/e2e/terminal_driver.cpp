// A small program that runs scripted host-terminal operations from its arguments, so the
// end-to-end tests can look at exactly what the host terminal sends and reads.
//
// Each argument is one operation, run in order through the host platform record:
//   open                 open_display; a refusal is written as a diagnostic, exit status 1
//   mode:W               set_display_mode(W)
//   cell:R:C:B           write_cell(R, C, B, 7)
//   text:R:C:TEXT        write_cell of each byte of TEXT from column C on
//   cursor:R:C  show:S:E  hide  scroll:T:B:N  close
//   key  keys:N          read_key (N times), each reported
//   wait:MS              wait_for_input(MS): a wait, at which the pending output is written
//   waitkey              wait_for_input until key_waiting, then report "ready"
//   writes               report the write() calls the terminal's output took so far
//   break                install_break_handler with a counting handler
//   waitbreak            wait_for_input until the handler has run, then report the count
//   tone:HZ:MS  stoptone  sounding  sleep:MS
//   say:TEXT             report TEXT, so that a test knows the operations before it ran
//   crash                abort()
//   dialogue             the program's repair dialogue, from its start to its end, over the
//                        host platform; after each wait for input that wrote to the terminal,
//                        "writes N" is reported (N counted from the start); exits with the
//                        program's status
// Reports go to stdout, one line each ("opened 80", "key 3", "break 1", "sounding 1",
// "writes 1"), so a test that redirects stdout reads them after the run; the screen only
// shows what the operations draw.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hdrmend/repair_dialogue.h"
#include "runtime/lifecycle/startup.h"
#include "runtime/platform/host/host_platform.h"
#include "runtime/platform/host/host_terminal.h"
#include "runtime/platform/platform.h"

namespace {

std::atomic<int> g_breaks{0};

void driver_on_break() { g_breaks.fetch_add(1); }

void driver_report(const std::string& line) {
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t written = write(STDOUT_FILENO, text.data(), text.size());
}

void driver_report_writes() {
    driver_report("writes " + std::to_string(host_terminal_write_calls()));
}

// The dialogue's waits for input, reporting the write() calls once a wait has written: the
// report comes after the bytes are in the terminal.
unsigned long g_reported_writes = 0;

void driver_wait_reporting_writes(int timeout_ms) {
    host_platform().wait_for_input(timeout_ms);
    if (host_terminal_write_calls() == g_reported_writes) return;
    g_reported_writes = host_terminal_write_calls();
    driver_report_writes();
}

int driver_run_dialogue() {
    static Platform reporting = host_platform();
    reporting.wait_for_input = driver_wait_reporting_writes;
    return start_program(reporting, run_repair_dialogue, clear_dialogue_variables);
}

// The numbers of "name:a:b:c"; what follows the last wanted number is the rest.
int driver_numbers(const char* operation, int* numbers, int count, const char** rest) {
    const char* p = std::strchr(operation, ':');
    int found = 0;
    while (p != nullptr && found < count) {
        numbers[found++] = std::atoi(p + 1);
        p = std::strchr(p + 1, ':');
    }
    if (rest != nullptr) *rest = p != nullptr ? p + 1 : "";
    return found;
}

bool driver_is(const char* operation, const char* name) {
    const std::size_t length = std::strlen(name);
    return std::strncmp(operation, name, length) == 0 &&
           (operation[length] == '\0' || operation[length] == ':');
}

int driver_run(const char* operation) {
    const Platform& p = *g_platform;
    int n[3] = {0, 0, 0};
    const char* rest = "";
    driver_numbers(operation, n, 3, &rest);
    if (driver_is(operation, "open")) {
        const DisplayOpening opening = p.open_display();
        if (opening.width == 0) {
            p.write_diagnostic(opening.refusal);
            driver_report("refused");
            return 1;
        }
        driver_report("opened " + std::to_string(opening.width));
    } else if (driver_is(operation, "mode")) {
        p.set_display_mode(n[0]);
    } else if (driver_is(operation, "cell")) {
        p.write_cell(n[0], n[1], static_cast<std::uint8_t>(n[2]), 7);
    } else if (driver_is(operation, "text")) {
        driver_numbers(operation, n, 2, &rest);
        for (int i = 0; rest[i] != '\0'; ++i) {
            p.write_cell(n[0], n[1] + i, static_cast<std::uint8_t>(rest[i]), 7);
        }
    } else if (driver_is(operation, "cursor")) {
        p.set_cursor_position(n[0], n[1]);
    } else if (driver_is(operation, "show")) {
        p.show_cursor(n[0], n[1]);
    } else if (driver_is(operation, "hide")) {
        p.hide_cursor();
    } else if (driver_is(operation, "scroll")) {
        p.scroll_up(n[0], n[1], n[2], 7);
    } else if (driver_is(operation, "close")) {
        p.close_display();
    } else if (driver_is(operation, "key") || driver_is(operation, "keys")) {
        const int count = driver_is(operation, "keys") ? n[0] : 1;
        std::string line = "key";
        for (int i = 0; i < count; ++i) line += " " + std::to_string(p.read_key().character_code);
        driver_report(line);
    } else if (driver_is(operation, "wait")) {
        p.wait_for_input(n[0]);
    } else if (driver_is(operation, "writes")) {
        driver_report_writes();
    } else if (driver_is(operation, "dialogue")) {
        return driver_run_dialogue();
    } else if (driver_is(operation, "waitkey")) {
        while (!p.key_waiting()) p.wait_for_input(60000);
        driver_report("ready");
    } else if (driver_is(operation, "break")) {
        p.install_break_handler(driver_on_break);
    } else if (driver_is(operation, "waitbreak")) {
        while (g_breaks.load() == 0) p.wait_for_input(60000);
        driver_report("break " + std::to_string(g_breaks.load()));
    } else if (driver_is(operation, "tone")) {
        p.start_tone(n[0], n[1]);
    } else if (driver_is(operation, "stoptone")) {
        p.stop_tone();
    } else if (driver_is(operation, "sounding")) {
        driver_report(std::string("sounding ") + (p.tone_sounding() ? "1" : "0"));
    } else if (driver_is(operation, "sleep")) {
        p.sleep_ms(n[0]);
    } else if (driver_is(operation, "say")) {
        driver_numbers(operation, n, 0, &rest);
        driver_report(rest);
    } else if (driver_is(operation, "crash")) {
        std::abort();
    } else {
        std::fprintf(stderr, "terminal_driver: unknown operation %s\n", operation);
        return 2;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    g_platform = &host_platform();
    for (int i = 1; i < argc; ++i) {
        const int status = driver_run(argv[i]);
        if (status != 0) return status;
    }
    return 0;
}
