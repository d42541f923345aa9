/* The yardstick of bench/terminal_writes.py: the least a program can do to put HDRMEND's first
 * screen on an xterm and echo what is typed at its first question.
 *
 * It clears the terminal and draws the banner and the prompt in one write(), lines ended by
 * CR LF, then echoes each typed byte with one write() of that byte until Enter or Ctrl+C.
 * The screen's bytes come from the benchmark, which takes them from the dialogue's own
 * source and defines FIRST_SCREEN (a string literal) when it compiles this file.
 */
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#ifndef FIRST_SCREEN
#error "FIRST_SCREEN (the first screen's bytes) is defined by bench/terminal_writes.py"
#endif

static const char first_screen[] = FIRST_SCREEN;

int main(void) {
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return 1;
    struct termios original;
    if (tcgetattr(fd, &original) != 0) return 1;
    struct termios raw = original;
    cfmakeraw(&raw);
    tcsetattr(fd, TCSANOW, &raw);
    if (write(fd, first_screen, sizeof first_screen - 1) < 0) return 1;
    for (;;) {
        char key;
        if (read(fd, &key, 1) != 1 || key == '\r' || key == 3) break;
        if (write(fd, &key, 1) < 0) break;
    }
    tcsetattr(fd, TCSADRAIN, &original);
    close(fd);
    return 0;
}
