// The pseudo-terminal harness; see pty_screen.h.
//
// The program's output is read only inside the waits; a program that writes more than the
// pty buffers while no wait runs simply blocks until the next one. A job's stand-in sends
// the program's process id and, after the program, the bytes left in the terminal's input
// through one pipe; it ends with the program's exit status (or its signal).
#include "e2e/pty_screen.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// Runs a program on a pseudo-terminal and feeds what it writes there into a libvterm emulator, so
// that a test can ask what a user would see. Starting forks the child and leaves the master
// descriptor, the process ids and the emulator in the PtyScreen that the later calls share. The
// waits drive the rest: they pump output into the emulator, whose callbacks update the cursor and
// bell fields, and they collect the child's end. The screen queries need a started screen and must
// come before the stop, which frees the emulator.
constexpr int k_pump_slice_ms = 20;

int pty_on_property(VTermProp property, VTermValue* value, void* user) {
    PtyScreen& screen = *static_cast<PtyScreen*>(user);
    if (property == VTERM_PROP_CURSORVISIBLE) screen.cursor_visible = value->boolean != 0;
    if (property == VTERM_PROP_CURSORSHAPE) screen.cursor_shape = value->number;
    if (property == VTERM_PROP_CURSORBLINK) screen.cursor_blink = value->boolean != 0;
    // Accepts the change: libvterm stores a property's new value only when the callback returns
    // non-zero.
    return 1;
}

int pty_on_bell(void* user) {
    ++static_cast<PtyScreen*>(user)->bells;
    return 1;
}

const VTermScreenCallbacks k_screen_callbacks = {
    .damage = nullptr,
    .moverect = nullptr,
    .movecursor = nullptr,
    .settermprop = pty_on_property,
    .bell = pty_on_bell,
    .resize = nullptr,
    .sb_pushline = nullptr,
    .sb_popline = nullptr,
};

// Runs between fork and exec, where no error can be returned, so a path that cannot be opened ends
// the child with 126. An empty path leaves the descriptor on the terminal.
void pty_child_redirect(const std::string& path, int target, int flags) {
    if (path.empty()) return;
    const int fd = open(path.c_str(), flags, 0644);
    if (fd < 0) _exit(126);
    dup2(fd, target);
    close(fd);
}

// An empty value removes the variable, so a variable that is set but empty cannot be asked for
// here.
void pty_child_set(const char* name, const std::string& value) {
    if (value.empty()) {
        unsetenv(name);
    } else {
        setenv(name, value.c_str(), 1);
    }
}

// Does not return: the process becomes the program or exits with 126 (directory or redirection) or
// 127 (exec). The directory changes before the redirections and the exec, so relative paths among
// them, argv[0] included, are resolved in the new directory.
[[noreturn]] void pty_child_run(const PtyScreenOptions& options) {
    pty_child_set("TERM", options.term);
    pty_child_set("LANG", options.lang);
    pty_child_set("LC_ALL", options.lc_all);
    // Keeps the test runner's own locale, screen size and escape delay from reaching the program.
    // The loop over the options comes afterwards, so a test can still set any of these itself.
    unsetenv("LC_CTYPE");
    unsetenv("COLUMNS");
    unsetenv("LINES");
    unsetenv("ESCDELAY");
    for (const auto& [name, value] : options.environment) pty_child_set(name.c_str(), value);
    if (options.link == TerminalLink::none) {
        // Giving up the controlling terminal hangs up our own process group: ignore that.
        signal(SIGHUP, SIG_IGN);
        // Needs standard input to be the terminal still, hence its place before the redirections.
        ioctl(STDIN_FILENO, TIOCNOTTY);
        // An ignored signal stays ignored across exec, so the program would otherwise start deaf
        // to SIGHUP.
        signal(SIGHUP, SIG_DFL);
    }
    if (!options.working_directory.empty() && chdir(options.working_directory.c_str()) != 0) {
        _exit(126);
    }
    pty_child_redirect(options.stdin_path, STDIN_FILENO, O_RDONLY);
    pty_child_redirect(options.stdout_path, STDOUT_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
    pty_child_redirect(options.stderr_path, STDERR_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
    std::vector<char*> argv;
    for (const std::string& argument : options.arguments) {
        // The pointers borrow from options.arguments, which stays alive until the exec; execv does
        // not write through them.
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    // Comes after the redirections, so a standard descriptor listed here is really closed when the
    // program starts.
    for (const int fd : options.closed_descriptors) close(fd);
    execv(argv[0], argv.data());
    _exit(127);
}

// Carries on after a partial write: with 10 bytes of which 4 were taken, the next call offers 6
// from offset 4. An interrupted call is repeated; any other failure ends the loop without telling
// the caller.
void pty_write_all(int fd, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t written = write(fd, bytes + done, size - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
        } else if (!(written < 0 && errno == EINTR)) {
            return;
        }
    }
}

// The stand-in for the shell: starts the program as a job in the foreground, waits for its
// end (not for its stops: whoever stopped it continues it), takes the foreground back and
// reads what is left in the terminal's input.
[[noreturn]] void pty_run_job(const PtyScreenOptions& options, int report_fd) {
    const pid_t job = fork();
    if (job < 0) _exit(125);
    if (job == 0) {
        close(report_fd);
        // Parent and child both make this call, since either may run first. The child needs its
        // own group before it can hand the foreground to it.
        setpgid(0, 0);
        // Outside the foreground, a process may take it only with SIGTTOU blocked.
        sigset_t ttou;
        sigset_t previous;
        sigemptyset(&ttou);
        sigaddset(&ttou, SIGTTOU);
        sigprocmask(SIG_BLOCK, &ttou, &previous);
        tcsetpgrp(STDIN_FILENO, getpgrp());
        // The signal mask survives exec, so the program would otherwise run with SIGTTOU blocked.
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        pty_child_run(options);
    }
    setpgid(job, job);
    pty_write_all(report_fd, &job, sizeof job);
    int status = 0;
    while (waitpid(job, &status, 0) < 0 && errno == EINTR) {
    }
    signal(SIGTTOU, SIG_IGN);
    tcsetpgrp(STDIN_FILENO, getpgrp());
    termios modes = {};
    // Without ICANON, unfinished lines can be read too; with VMIN and VTIME at 0 a read returns at
    // once, giving 0 when nothing is left, which ends the loop below. TCSANOW keeps the pending
    // input, which TCSAFLUSH would throw away.
    if (tcgetattr(STDIN_FILENO, &modes) == 0) {
        modes.c_lflag &= ~static_cast<tcflag_t>(ICANON);
        modes.c_cc[VMIN] = 0;
        modes.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &modes);
    }
    char left[256];
    ssize_t got = 0;
    while ((got = read(STDIN_FILENO, left, sizeof left)) > 0) {
        pty_write_all(report_fd, left, static_cast<std::size_t>(got));
    }
    close(report_fd);
    if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        signal(WTERMSIG(status), SIG_DFL);
        raise(WTERMSIG(status));
    }
    _exit(125);
}

// The job's process id, as its stand-in reports it first; -1 when none comes in time.
pid_t pty_read_job_id(int report_fd) {
    pid_t job = -1;
    pollfd readable = {report_fd, POLLIN, 0};
    if (poll(&readable, 1, k_pty_wait_ms) <= 0) return -1;
    if (read(report_fd, &job, sizeof job) != static_cast<ssize_t>(sizeof job)) return -1;
    return job;
}

// After the stand-in has ended: the rest of its report is what the terminal's input held.
void pty_read_left_input(PtyScreen& screen) {
    // The descriptor is -1 in a session without a job and after the first call, so both pty_reap
    // and pty_screen_stop can call this.
    if (screen.job_report_fd < 0) return;
    char bytes[256];
    ssize_t got = 0;
    while ((got = read(screen.job_report_fd, bytes, sizeof bytes)) > 0 ||
           (got < 0 && errno == EINTR)) {
        if (got > 0) screen.left_in_input.append(bytes, static_cast<std::size_t>(got));
    }
    close(screen.job_report_fd);
    screen.job_report_fd = -1;
}

// Records the child's end once, as either exit_code or exit_signal. With WNOHANG a child still
// running gives 0, which is not its id, and nothing changes; with 0 the call blocks until the end.
void pty_reap(PtyScreen& screen, int options) {
    if (screen.exited || screen.child <= 0) return;
    int status = 0;
    if (waitpid(screen.child, &status, options) != screen.child) return;
    screen.exited = true;
    pty_read_left_input(screen);
    if (WIFEXITED(status)) {
        screen.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        screen.exit_signal = WTERMSIG(status);
    }
}

// Reads what is there (waiting up to `timeout_ms` for the first byte) into the emulator.
void pty_pump(PtyScreen& screen, int timeout_ms) {
    if (screen.output_ended) return;
    pollfd readable = {screen.master_fd, POLLIN, 0};
    const int ready = poll(&readable, 1, timeout_ms);
    if (ready <= 0) {
        // Once the program is gone, nothing more can come.
        if (ready == 0 && screen.exited) screen.output_ended = true;
        return;
    }
    char bytes[4096];
    const ssize_t got = read(screen.master_fd, bytes, sizeof bytes);
    if (got > 0) {
        // The raw bytes are kept beside the emulator's picture, so tests can look for control
        // strings that leave no visible trace.
        screen.received.append(bytes, static_cast<std::size_t>(got));
        vterm_input_write(screen.vterm, bytes, static_cast<std::size_t>(got));
        // What the emulator answers goes back to the program; else it is left unread.
        char answer[256];
        std::size_t length = 0;
        while (screen.answers_requests &&
               (length = vterm_output_read(screen.vterm, answer, sizeof answer)) > 0) {
            pty_write_all(screen.master_fd, answer, length);
        }
    } else if (got == 0 || errno != EINTR) {
        // EIO: every descriptor of the program's side is closed.
        if (screen.exited) screen.output_ended = true;
        // On a hung-up terminal poll returns at once, so without this pause the wait loops would
        // spin until the child's end is seen.
        if (!screen.exited) poll(nullptr, 0, k_pump_slice_ms);
    }
}

using Clock = std::chrono::steady_clock;

}  // namespace

// False means the pipe or the fork failed. A program that cannot be executed still gives true and
// shows up later as exit code 126 or 127.
bool pty_screen_start(PtyScreen& screen, const PtyScreenOptions& options) {
    winsize size = {};
    size.ws_row = static_cast<unsigned short>(options.rows);
    size.ws_col = static_cast<unsigned short>(options.columns);
    const bool job = options.session == Session::job;
    int report[2] = {-1, -1};
    // Close-on-exec keeps the write end out of the program; a copy held there would delay the end
    // of file that pty_read_left_input reads up to.
    if (job && pipe2(report, O_CLOEXEC) != 0) return false;
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, &size);
    if (child < 0) return false;
    if (child == 0) {
        if (!job) pty_child_run(options);
        close(report[0]);
        pty_run_job(options, report[1]);
    }
    // Keeps programs started later for other screens from holding this terminal's master open.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    screen.master_fd = master;
    screen.child = child;
    screen.program = child;
    if (job) {
        // While this copy of the write end stayed open, reading the report would never reach its
        // end.
        close(report[1]);
        screen.job_report_fd = report[0];
        screen.program = pty_read_job_id(report[0]);
    }
    screen.vterm = vterm_new(options.rows, options.columns);
    vterm_set_utf8(screen.vterm, 1);
    screen.screen = vterm_obtain_screen(screen.vterm);
    // The emulator keeps this pointer for its callbacks, so the PtyScreen must not move or be
    // copied elsewhere while in use.
    vterm_screen_set_callbacks(screen.screen, &k_screen_callbacks, &screen);
    // Follows the callbacks' registration because the reset reports the initial cursor properties
    // through them.
    vterm_screen_reset(screen.screen, 1);
    // Nothing of the program's output has been read yet: this comes first on the screen.
    vterm_input_write(screen.vterm, options.shown_before.data(), options.shown_before.size());
    screen.answers_requests = options.answers_requests;
    return true;
}

// The bytes pass through the terminal's line discipline like real keys, so "\x03" is a signal or a
// plain byte depending on the modes the program has set. After the master is closed nothing is
// sent.
void pty_screen_type(PtyScreen& screen, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size() && screen.master_fd >= 0) {
        const ssize_t written = write(screen.master_fd, bytes.data() + done, bytes.size() - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
        } else if (!(written < 0 && errno == EINTR)) {
            break;
        }
    }
}

// Reaches the emulator alone: neither the program nor screen.received sees these bytes.
void pty_screen_show_other_output(PtyScreen& screen, std::string_view bytes) {
    vterm_input_write(screen.vterm, bytes.data(), bytes.size());
}

bool pty_screen_program_stopped(const PtyScreen& screen) {
    if (screen.program <= 0) return false;
    // /proc/PID/stat: "PID (name) STATE ...", the name in brackets possibly with blanks.
    const std::string stat =
        pty_screen_read_file("/proc/" + std::to_string(screen.program) + "/stat");
    // The last bracket counts, as the name may contain one: in "42 (a) b) T 1" it is at index 8
    // and the state at 10. An unreadable file gives an empty text and so false.
    const std::size_t name_end = stat.rfind(')');
    return name_end != std::string::npos && name_end + 2 < stat.size() && stat[name_end + 2] == 'T';
}

void pty_screen_resize(PtyScreen& screen, int columns, int rows) {
    winsize size = {};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    // The emulator changes before the ioctl, which sends SIGWINCH to the foreground group, so the
    // redraw meets a screen already of the new size.
    vterm_set_size(screen.vterm, rows, columns);
    ioctl(screen.master_fd, TIOCSWINSZ, &size);
}

bool pty_screen_wait_until(PtyScreen& screen, const std::function<bool(const PtyScreen&)>& holds,
                           int timeout_ms) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // Tested before the end conditions, so whatever the last pump brought in is still judged
        // before giving up.
        if (holds(screen)) return true;
        if (screen.output_ended || Clock::now() >= deadline) return false;
        pty_pump(screen, k_pump_slice_ms);
        pty_reap(screen, WNOHANG);
    }
}

bool pty_screen_wait_exit(PtyScreen& screen, int timeout_ms) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (Clock::now() < deadline) {
        pty_reap(screen, WNOHANG);
        // Both are needed: the exit status is known and the remaining output is on the screen.
        if (screen.exited && screen.output_ended) return true;
        // The output can end before the program does, as after pty_screen_close_master; then only
        // its exit is awaited.
        if (screen.output_ended) {
            poll(nullptr, 0, k_pump_slice_ms);
        } else {
            pty_pump(screen, k_pump_slice_ms);
        }
    }
    return false;
}

void pty_screen_close_master(PtyScreen& screen) {
    if (screen.master_fd < 0) return;
    close(screen.master_fd);
    screen.master_fd = -1;
    screen.output_ended = true;
}

void pty_screen_stop(PtyScreen& screen) {
    if (screen.child > 0 && !screen.exited) {
        if (screen.program > 0 && screen.program != screen.child) kill(screen.program, SIGKILL);
        kill(screen.child, SIGKILL);
        pty_reap(screen, 0);
    }
    pty_read_left_input(screen);
    pty_screen_close_master(screen);
    if (screen.vterm != nullptr) vterm_free(screen.vterm);
    screen.vterm = nullptr;
    screen.screen = nullptr;
}

char32_t pty_screen_cell(const PtyScreen& screen, int row, int column) {
    VTermScreenCell cell = {};
    const VTermPos position = {row, column};
    if (vterm_screen_get_cell(screen.screen, position, &cell) == 0) return U' ';
    // 0 marks an empty cell and 0xFFFFFFFF the second half of a wide character; both read as a
    // blank. Combining characters after the first code point are left out.
    const std::uint32_t code_point = cell.chars[0];
    return code_point == 0 || code_point == 0xFFFFFFFFu ? U' ' : static_cast<char32_t>(code_point);
}

// Gives one code point per column, blanks included, so an index into the result is a column.
std::u32string pty_screen_row_code_points(const PtyScreen& screen, int row) {
    std::u32string text;
    for (int column = 0; column < pty_screen_columns(screen); ++column) {
        text.push_back(pty_screen_cell(screen, row, column));
    }
    return text;
}

std::string pty_screen_row_text(const PtyScreen& screen, int row) {
    std::u32string code_points = pty_screen_row_code_points(screen, row);
    while (!code_points.empty() && code_points.back() == U' ') code_points.pop_back();
    std::string text;
    for (const char32_t c : code_points) {
        if (c < 0x80) {
            text.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            // For example U+00E9 gives 0xC0 | 3 = 0xC3 and then 0x80 | 0x29 = 0xA9.
            text.push_back(static_cast<char>(0xC0 | (c >> 6)));
            text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            text.push_back(static_cast<char>(0xE0 | (c >> 12)));
            text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            text.push_back(static_cast<char>(0xF0 | (c >> 18)));
            text.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return text;
}

std::vector<std::string> pty_screen_all_rows(const PtyScreen& screen) {
    std::vector<std::string> rows;
    for (int row = 0; row < pty_screen_rows(screen); ++row) {
        rows.push_back(pty_screen_row_text(screen, row));
    }
    return rows;
}

bool pty_screen_shows_only(const PtyScreen& screen, const std::vector<std::string>& rows) {
    std::vector<std::string> expected = rows;
    // Pads with empty strings, which match blank rows: two rows given for a screen of 24 require
    // the other 22 to be blank. The list must not be longer than the screen, as the excess is cut
    // off.
    expected.resize(static_cast<std::size_t>(pty_screen_rows(screen)));
    return pty_screen_all_rows(screen) == expected;
}

PtyCursor pty_screen_cursor(const PtyScreen& screen) {
    VTermPos position = {};
    vterm_state_get_cursorpos(vterm_obtain_state(screen.vterm), &position);
    // The position comes from the emulator, visibility and shape from what pty_on_property last
    // stored.
    return {position.row, position.col, screen.cursor_visible, screen.cursor_shape};
}

// Finds the modes by pressing keys in the emulator and looking at their encoding: Up is "\x1bOA"
// in application mode and "\x1b[A" otherwise. The bytes are read back here, so the program never
// receives them. Unread answers are drained first, since they would be taken for the key's
// encoding, and are lost.
PtyKeyModes pty_screen_key_modes(const PtyScreen& screen) {
    char sent[64];
    while (vterm_output_read(screen.vterm, sent, sizeof sent) > 0) {
    }
    const auto sends_ss3 = [&](VTermKey key) {
        vterm_keyboard_key(screen.vterm, key, VTERM_MOD_NONE);
        const std::size_t length = vterm_output_read(screen.vterm, sent, sizeof sent);
        return std::string_view(sent, length).starts_with("\x1bO");
    };
    PtyKeyModes modes = {};
    modes.cursor_keys_application = sends_ss3(VTERM_KEY_UP);
    modes.keypad_application = sends_ss3(VTERM_KEY_KP_0);
    return modes;
}

int pty_screen_rows(const PtyScreen& screen) {
    int rows = 0;
    int columns = 0;
    vterm_get_size(screen.vterm, &rows, &columns);
    return rows;
}

int pty_screen_columns(const PtyScreen& screen) {
    int rows = 0;
    int columns = 0;
    vterm_get_size(screen.vterm, &rows, &columns);
    return columns;
}

bool pty_screen_terminal_modes(const PtyScreen& screen, termios* modes) {
    // On Linux the master's terminal-mode requests reach the slave's modes.
    return screen.master_fd >= 0 && tcgetattr(screen.master_fd, modes) == 0;
}

// Reads to the end of the stream without asking for a size, which suits /proc files. A file that
// cannot be opened gives an empty string.
std::string pty_screen_read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}
