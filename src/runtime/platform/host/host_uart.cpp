// The host's serial lines as the UART layer; see host_uart.h.
//
// Per port, one record shared by the main line and the port's thread, every shared field an
// atomic. The "interrupt line" is two flags: the thread raises `in_handler` and then looks
// at `masked` and the enables; the main line raises `masked` (or writes the enables) and
// then waits until `in_handler` is down. With sequentially consistent atomics one of the two
// always sees the other, so the handler never runs inside the main line's masked section.
#include "runtime/platform/host/host_uart.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int k_empty_holding = -1;
// How often an idle port's thread looks at the modem lines again.
constexpr int k_line_poll_ms = 10;
constexpr std::uint8_t k_all_lines_up = k_uart_msr_cts | k_uart_msr_dsr | k_uart_msr_carrier_detect;
constexpr std::uint8_t k_transmitter_empty_bits = k_uart_lsr_holding_empty | 0x40;

struct HostUart {
    std::atomic<UartHandler> handler{nullptr};
    int fd = -1;       // the line while open; set before the thread starts, closed after it ends
    int wake_fd = -1;  // eventfd that wakes the thread
    termios saved{};   // the line's settings before the open, put back at the close
    std::thread thread;
    std::atomic<bool> stopping{false};

    std::atomic<std::uint16_t> divisor{384};
    std::atomic<std::uint8_t> line_control{0};
    std::atomic<std::uint8_t> interrupt_enable{0};
    std::atomic<int> holding{k_empty_holding};
    std::atomic<bool> transmitter_empty_pending{false};
    std::atomic<bool> masked{false};
    std::atomic<bool> in_handler{false};

    ~HostUart() {
        if (thread.joinable()) {
            stopping.store(true);
            thread.join();
        }
    }
};

HostUart g_host_uarts[k_uart_port_count];

bool valid(int port) { return port >= 0 && port < k_uart_port_count; }

// Every signal blocked in the calling thread while it lives; the caller's mask back after.
struct AllSignalsBlocked {
    sigset_t caller_mask;
    AllSignalsBlocked() {
        sigset_t all_signals;
        sigfillset(&all_signals);
        pthread_sigmask(SIG_SETMASK, &all_signals, &caller_mask);
    }
    ~AllSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &caller_mask, nullptr); }
    AllSignalsBlocked(const AllSignalsBlocked&) = delete;
    AllSignalsBlocked& operator=(const AllSignalsBlocked&) = delete;
};

struct SpeedOf {
    std::uint16_t divisor;
    speed_t speed;
};

constexpr SpeedOf k_speeds[] = {
    {1536, B75}, {1047, B110}, {768, B150}, {384, B300}, {192, B600},
    {96, B1200}, {64, B1800},  {48, B2400}, {24, B4800}, {12, B9600},
};

speed_t speed_of(std::uint16_t divisor) {
    for (const SpeedOf& entry : k_speeds) {
        if (entry.divisor == divisor) return entry.speed;
    }
    return B300;
}

// The frame and speed of the line-control and divisor registers as termios flags.
void apply_settings(HostUart& u) {
    termios settings{};
    if (::tcgetattr(u.fd, &settings) != 0) return;
    const std::uint8_t lcr = u.line_control.load();
    static constexpr tcflag_t k_sizes[] = {CS5, CS6, CS7, CS8};
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
    settings.c_cflag |= k_sizes[lcr & k_uart_lcr_word_length_mask];
    if ((lcr & k_uart_lcr_two_stop_bits) != 0) settings.c_cflag |= CSTOPB;
    if ((lcr & k_uart_lcr_parity_enable) != 0) {
        settings.c_cflag |= PARENB;
        const bool even = (lcr & k_uart_lcr_even_parity) != 0;
        if ((lcr & k_uart_lcr_stick_parity) != 0) {
            settings.c_cflag |= CMSPAR;             // the parity bit stays 1 (mark) or 0 (space)
            if (!even) settings.c_cflag |= PARODD;  // mark
        } else if (!even) {
            settings.c_cflag |= PARODD;
        }
    }
    const speed_t speed = speed_of(u.divisor.load());
    ::cfsetispeed(&settings, speed);
    ::cfsetospeed(&settings, speed);
    ::tcsetattr(u.fd, TCSANOW, &settings);
}

std::uint8_t read_lines(const HostUart& u) {
    int bits = 0;
    if (::ioctl(u.fd, TIOCMGET, &bits) != 0) return k_all_lines_up;  // no modem lines here
    std::uint8_t status = 0;
    if ((bits & TIOCM_CTS) != 0) status |= k_uart_msr_cts;
    if ((bits & TIOCM_DSR) != 0) status |= k_uart_msr_dsr;
    if ((bits & TIOCM_CAR) != 0) status |= k_uart_msr_carrier_detect;
    return status;
}

void wake(const HostUart& u) {
    const std::uint64_t one = 1;
    if (u.wake_fd >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(u.wake_fd, &one, sizeof one);
    }
}

// The thread's side of the interrupt line: enters the handler unless masked or disabled.
bool enter_handler(HostUart& u, std::uint8_t enable_bit) {
    u.in_handler.store(true);
    if (u.masked.load() || (u.interrupt_enable.load() & enable_bit) == 0) {
        u.in_handler.store(false);
        return false;
    }
    return true;
}

// Received bytes with PARMRK: FF FF is a byte FF, FF 00 b a byte b that came with a parity
// or framing error (which of the two is not told apart: with parity on it counts as a
// parity error, else as a framing error; a break arrives as a marked 0).
struct MarkDecoder {
    int marker_bytes = 0;  // 0, or 1 after FF, or 2 after FF 00

    void feed(std::uint8_t byte, std::uint8_t error_bits, std::vector<UartInterrupt>& out) {
        const auto emit = [&](std::uint8_t b, std::uint8_t status) {
            out.push_back({UartInterruptKind::received_data, b,
                           static_cast<std::uint8_t>(status | k_uart_lsr_data_ready)});
        };
        switch (marker_bytes) {
            case 0:
                if (byte == 0xFF) {
                    marker_bytes = 1;
                } else {
                    emit(byte, 0);
                }
                return;
            case 1:
                marker_bytes = byte == 0 ? 2 : 0;
                if (byte == 0xFF) emit(0xFF, 0);
                if (byte != 0 && byte != 0xFF) {
                    emit(0xFF, 0);
                    emit(byte, 0);
                }
                return;
            default:
                marker_bytes = 0;
                emit(byte, error_bits);
                return;
        }
    }
};

// Runs the handler the thread has entered, then leaves it.
void call_handler(HostUart& u, int port, const UartInterrupt& interrupt) {
    const UartHandler handler = u.handler.load();
    if (handler != nullptr) handler(port, interrupt);
    u.in_handler.store(false);
}

void run_port(int port) {
    HostUart& u = g_host_uarts[port];
    std::vector<UartInterrupt> received;
    std::size_t next_received = 0;
    MarkDecoder decoder;
    std::uint8_t lines = read_lines(u);
    bool modem_status_pending = false;
    while (!u.stopping.load()) {
        // The holding register goes out first.
        const int holding = u.holding.load();
        if (holding != k_empty_holding) {
            const auto byte = static_cast<std::uint8_t>(holding);
            const ssize_t written = ::write(u.fd, &byte, 1);
            if (written == 1 || (written < 0 && errno != EAGAIN && errno != EINTR)) {
                u.holding.store(k_empty_holding);  // sent, or the line is gone
                u.transmitter_empty_pending.store(true);
            }
        }
        const bool receiving = (u.interrupt_enable.load() & k_uart_ier_received_data) != 0;
        if (receiving && next_received == received.size()) {
            received.clear();
            next_received = 0;
            std::uint8_t bytes[256];
            const ssize_t got = ::read(u.fd, bytes, sizeof bytes);
            const std::uint8_t error_bits = (u.line_control.load() & k_uart_lcr_parity_enable) != 0
                                                ? k_uart_lsr_parity_error
                                                : k_uart_lsr_framing_error;
            for (ssize_t i = 0; i < got; ++i) decoder.feed(bytes[i], error_bits, received);
        }
        // The modem lines are looked at with the holding register empty, so that a handler
        // releasing a held send finds the transmitter empty at once.
        const bool holding_empty = u.holding.load() == k_empty_holding;
        if (holding_empty) {
            const std::uint8_t now = read_lines(u);
            if (now != lines) modem_status_pending = true;
            lines = now;
        }

        // One interrupt per turn, by the 8250's priorities.
        bool deferred = false;
        if (next_received < received.size()) {
            if (enter_handler(u, k_uart_ier_received_data)) {
                call_handler(u, port, received[next_received++]);
            } else {
                deferred = true;
            }
        } else if (u.transmitter_empty_pending.load()) {
            if (enter_handler(u, k_uart_ier_transmitter_empty)) {
                if (u.transmitter_empty_pending.exchange(false)) {
                    call_handler(u, port, {UartInterruptKind::transmitter_empty, 0, 0});
                } else {
                    u.in_handler.store(false);
                }
            } else {
                deferred = u.masked.load();
            }
        }
        if (next_received == received.size() && modem_status_pending && holding_empty &&
            !u.transmitter_empty_pending.load()) {
            if (enter_handler(u, k_uart_ier_modem_status)) {
                modem_status_pending = false;
                call_handler(u, port, {UartInterruptKind::modem_status, 0, 0});
            } else {
                deferred = deferred || u.masked.load();
            }
        }

        // Then sleep until the line or the main line has something, or the lines are due.
        const bool work_left = next_received < received.size() ||
                               (u.transmitter_empty_pending.load() &&
                                (u.interrupt_enable.load() & k_uart_ier_transmitter_empty) != 0);
        pollfd fds[2] = {{u.wake_fd, POLLIN, 0}, {u.fd, 0, 0}};
        if (u.holding.load() != k_empty_holding) fds[1].events |= POLLOUT;
        if (receiving && next_received == received.size()) fds[1].events |= POLLIN;
        const int timeout = deferred ? 1 : (work_left ? 0 : k_line_poll_ms);
        if (::poll(fds, 2, timeout) > 0) {
            if ((fds[0].revents & POLLIN) != 0) {
                std::uint64_t count = 0;
                [[maybe_unused]] const ssize_t got = ::read(u.wake_fd, &count, sizeof count);
            }
            // A line whose other end is gone stays ready: look again only at the usual pace.
            if ((fds[1].revents & (POLLHUP | POLLERR)) != 0 && !work_left) {
                ::poll(nullptr, 0, k_line_poll_ms);
            }
        }
    }
}

// The main line's side of the interrupt line: once it returns no handler runs.
void wait_out_handler(const HostUart& u) {
    while (u.in_handler.load()) std::this_thread::yield();
}

bool host_present(int port) { return host_uart_present(port); }

void host_attach(int port, UartHandler handler) {
    if (valid(port)) g_host_uarts[port].handler.store(handler);
}

void host_close(int port) {
    if (!valid(port)) return;
    HostUart& u = g_host_uarts[port];
    if (u.fd < 0) return;
    u.interrupt_enable.store(0);
    u.stopping.store(true);
    wake(u);
    if (u.thread.joinable()) u.thread.join();
    ::tcsetattr(u.fd, TCSANOW, &u.saved);
    ::close(u.fd);
    ::close(u.wake_fd);
    u.fd = -1;
    u.wake_fd = -1;
    u.stopping.store(false);
    u.holding.store(k_empty_holding);
    u.transmitter_empty_pending.store(false);
    u.masked.store(false);
}

void host_detach(int port) {
    if (!valid(port)) return;
    host_close(port);
    g_host_uarts[port].handler.store(nullptr);
}

bool host_open(int port) {
    if (!valid(port)) return false;
    const std::string path = std::string("/dev/") + host_uart_device_name(port);
    return host_uart_open_device(port, path.c_str());
}

void host_write_divisor(int port, std::uint16_t divisor) {
    g_host_uarts[port].divisor.store(divisor);
}

void host_write_line_control(int port, std::uint8_t bits) {
    HostUart& u = g_host_uarts[port];
    u.line_control.store(bits);
    // The divisor latch only opens the divisor for writing; the line keeps its settings.
    if ((bits & k_uart_lcr_divisor_latch) == 0) apply_settings(u);
}

void host_write_modem_control(int port, std::uint8_t bits) {
    const HostUart& u = g_host_uarts[port];
    int raised = 0;
    int dropped = 0;
    ((bits & k_uart_mcr_dtr) != 0 ? raised : dropped) |= TIOCM_DTR;
    ((bits & k_uart_mcr_rts) != 0 ? raised : dropped) |= TIOCM_RTS;
    // A line without modem control (a pseudo-terminal) refuses both; nothing to do then.
    if (raised != 0) ::ioctl(u.fd, TIOCMBIS, &raised);
    if (dropped != 0) ::ioctl(u.fd, TIOCMBIC, &dropped);
}

void host_write_interrupt_enable(int port, std::uint8_t bits) {
    HostUart& u = g_host_uarts[port];
    u.interrupt_enable.store(bits);
    wait_out_handler(u);
    wake(u);
}

std::uint8_t host_read_modem_status(int port) { return read_lines(g_host_uarts[port]); }

std::uint8_t host_read_line_status(int port) {
    return g_host_uarts[port].holding.load() == k_empty_holding ? k_transmitter_empty_bits : 0;
}

void host_transmit(int port, std::uint8_t byte) {
    HostUart& u = g_host_uarts[port];
    u.transmitter_empty_pending.store(false);  // writing the holding register clears it
    u.holding.store(byte);
    wake(u);
}

void host_discard_input(int port) { ::tcflush(g_host_uarts[port].fd, TCIFLUSH); }

void host_mask_interrupts(int port) {
    HostUart& u = g_host_uarts[port];
    u.masked.store(true);
    wait_out_handler(u);
}

void host_unmask_interrupts(int port) {
    HostUart& u = g_host_uarts[port];
    u.masked.store(false);
    wake(u);
}

}  // namespace

const UartOperations& host_uart_operations() {
    static const UartOperations operations = {
        .present = host_present,
        .attach = host_attach,
        .detach = host_detach,
        .open = host_open,
        .close = host_close,
        .write_divisor = host_write_divisor,
        .write_line_control = host_write_line_control,
        .write_modem_control = host_write_modem_control,
        .write_interrupt_enable = host_write_interrupt_enable,
        .read_modem_status = host_read_modem_status,
        .read_line_status = host_read_line_status,
        .transmit = host_transmit,
        .discard_input = host_discard_input,
        .mask_interrupts = host_mask_interrupts,
        .unmask_interrupts = host_unmask_interrupts,
    };
    return operations;
}

const char* host_uart_device_name(int port) { return port == 0 ? "ttyS0" : "ttyS1"; }

bool host_uart_present_in(const char* sysfs_tty_directory, const char* device_directory, int port) {
    if (!valid(port)) return false;
    const std::string name = host_uart_device_name(port);
    struct stat status;
    if (::stat((std::string(device_directory) + "/" + name).c_str(), &status) != 0) return false;
    // sysfs tells the UART type behind the device; 0 means none.
    std::FILE* type_file =
        std::fopen((std::string(sysfs_tty_directory) + "/" + name + "/type").c_str(), "re");
    if (type_file == nullptr) return false;
    int type = 0;
    const bool read = std::fscanf(type_file, "%d", &type) == 1;
    std::fclose(type_file);
    return read && type != 0;
}

bool host_uart_present(int port) { return host_uart_present_in("/sys/class/tty", "/dev", port); }

bool host_uart_open_device(int port, const char* path) {
    if (!valid(port)) return false;
    HostUart& u = g_host_uarts[port];
    if (u.fd >= 0) return false;
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) {
        ::close(fd);
        return false;
    }
    u.saved = settings;
    ::cfmakeraw(&settings);
    // No carrier wait in the driver (the serial device watches the lines itself), the
    // receiver on, the lines dropped at the close; errors marked, nothing stripped.
    settings.c_cflag |= CLOCAL | CREAD | HUPCL;
    settings.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    settings.c_iflag |= INPCK | PARMRK;
    settings.c_iflag &= ~static_cast<tcflag_t>(IGNPAR | ISTRIP | IGNBRK | BRKINT | IXON | IXOFF);
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &settings) != 0) {
        ::close(fd);
        return false;
    }
    const int wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd < 0) {
        ::close(fd);
        return false;
    }
    u.fd = fd;
    u.wake_fd = wake_fd;
    u.interrupt_enable.store(0);
    u.line_control.store(0);
    u.holding.store(k_empty_holding);
    u.transmitter_empty_pending.store(true);  // an empty holding register, as at power-on
    u.masked.store(false);
    u.stopping.store(false);
    {
        // The thread inherits a mask of every signal, so that the break, a resize, a stop and
        // the ending signals are all taken by the main flow, whose waits the self-pipe ends.
        const AllSignalsBlocked blocked;
        u.thread = std::thread(run_port, port);
    }
    return true;
}
