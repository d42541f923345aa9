// The host's serial lines: presence found through a device directory and sysfs (both
// scratch directories here), and the data path over a pseudo-terminal pair standing in for
// a serial line. A pseudo-terminal has no modem lines and only 8-bit frames, so the frame
// settings are checked against the simulated 8250 instead.
#include "runtime/platform/host/host_uart.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Long enough for a loaded machine; the checks never depend on how long anything took.
constexpr auto k_patience = std::chrono::seconds(5);

// Tests the condition before the clock, so it is evaluated at least once and a condition that
// already holds returns without sleeping. False means that the deadline passed with the condition
// still unmet.
template <typename Condition>
bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + k_patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(SerialHostPresence, APortIsPresentWhenItsDeviceExistsWithAUartBehindIt) {
    // The process id in the name keeps two runs on one machine from sharing, and deleting, each
    // other's directories.
    const fs::path root =
        fs::temp_directory_path() / ("serial_presence_" + std::to_string(::getpid()));
    const struct {
        const char* rule;
        bool device_file;
        const char* sysfs_type;  // nullptr: no type file
        bool present;
    } cases[] = {
        {"a UART of type 4", true, "4\n", true},       {"type 0: no UART", true, "0\n", false},
        {"no type in sysfs", true, nullptr, false},    {"no device file", false, "4\n", false},
        {"an unreadable type", true, "none\n", false},
    };
    // Every rule runs for both ports. The tree is removed and rebuilt each time, because a type or
    // device file left by an earlier case would make a port look present.
    for (const auto& c : cases) {
        for (int port = 0; port < 2; ++port) {
            fs::remove_all(root);
            const std::string name = host_uart_device_name(port);
            fs::create_directories(root / "dev");
            fs::create_directories(root / "sys" / name);
            // A regular file stands in for the device node. Writing one byte to a temporary stream
            // creates it, and the stream closes at the end of the statement, before presence is
            // asked.
            if (c.device_file) std::ofstream(root / "dev" / name).put('\0');
            if (c.sysfs_type != nullptr)
                std::ofstream(root / "sys" / name / "type") << c.sysfs_type;
            EXPECT_EQ(host_uart_present_in((root / "sys").c_str(), (root / "dev").c_str(), port),
                      c.present)
                << c.rule << ", port " << port;
            // With only port 0 made, port 1 must be absent, and the other way round. This catches
            // a lookup that ignores the port number.
            EXPECT_FALSE(
                host_uart_present_in((root / "sys").c_str(), (root / "dev").c_str(), 1 - port))
                << c.rule << ": only port " << port << " was made";
        }
    }
    EXPECT_FALSE(host_uart_present_in((root / "sys").c_str(), (root / "dev").c_str(), 2));
    fs::remove_all(root);
}

// What the port's thread handed to the handler, written by that thread alone.
struct Reported {
    // SetUp fills these slots with -1, a value no received byte can have, so a slot that was not
    // written cannot pass for data.
    std::array<std::atomic<int>, 64> bytes;
    std::array<std::atomic<int>, 64> line_status;
    // Number of slots filled. It is raised after a slot's byte and status are stored, so a test
    // that reads n here may read the first n slots.
    std::atomic<int> received{0};
    std::atomic<int> transmitter_empty{0};
};
// The handler is given just a port and an interrupt, with no pointer to a test object, so its
// record has to be global. Each test therefore starts by clearing it in SetUp.
Reported g_reported;

void record_interrupt(int, const UartInterrupt& interrupt) {
    switch (interrupt.kind) {
        case UartInterruptKind::received_data: {
            const int at = g_reported.received.load();
            // Bytes beyond the 64 slots are dropped and the count stays at 64, so a flood cannot
            // write past the arrays.
            if (at < 64) {
                g_reported.bytes[at].store(interrupt.byte);
                g_reported.line_status[at].store(interrupt.line_status);
                // Must stay the last of the three stores: the test thread waits on this count and
                // then reads the slots without further synchronization.
                g_reported.received.store(at + 1);
            }
            return;
        }
        case UartInterruptKind::transmitter_empty:
            // A count rather than a flag lets a test tell the interrupt that follows its own byte
            // from one that came before.
            g_reported.transmitter_empty.fetch_add(1);
            return;
        case UartInterruptKind::modem_status: return;
    }
}

class SerialHostLine : public testing::Test {
  protected:
    // The record is cleared and the handler attached before the device is opened, since the port's
    // thread may report as soon as the port is open.
    void SetUp() override {
        char name[256] = {};
        ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
        slave_path = name;
        for (auto& b : g_reported.bytes) b.store(-1);
        g_reported.received.store(0);
        g_reported.transmitter_empty.store(0);
        uart.attach(0, record_interrupt);
        ASSERT_TRUE(host_uart_open_device(0, slave_path.c_str()));
    }
    void TearDown() override {
        // The port is detached before the descriptors are closed, so its thread is not left
        // working on a terminal pair that is going away.
        uart.detach(0);
        ::close(slave);
        ::close(master);
    }

    // Bytes the far end reads within the patience.
    std::vector<std::uint8_t> read_far_end(std::size_t count) {
        // May return fewer bytes than asked when the patience runs out, or more when one read
        // brings extra ones. Comparing the whole vector thus catches both lost and surplus bytes.
        std::vector<std::uint8_t> got;
        const auto deadline = std::chrono::steady_clock::now() + k_patience;
        while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd fd = {master, POLLIN, 0};
            // The short 10 ms poll brings control back to the deadline check even when nothing
            // arrives; a blocking read could hang the test.
            if (::poll(&fd, 1, 10) <= 0) continue;
            std::uint8_t byte[64];
            const ssize_t n = ::read(master, byte, sizeof byte);
            if (n > 0) got.insert(got.end(), byte, byte + n);
        }
        return got;
    }

    const UartOperations& uart = host_uart_operations();
    int master = -1;
    // Held open for the whole test although the port opens the same terminal by path. It keeps the
    // pair alive while a test closes the port and opens it again.
    int slave = -1;
    std::string slave_path;
};

TEST_F(SerialHostLine, BytesTransmittedComeOutTheFarEnd) {
    // On an 8250 the divisor shares its addresses with other registers, so the latch bit must be
    // set first. Writing 0x03 afterwards clears that bit and selects 8 data bits, no parity and
    // one stop bit.
    uart.write_line_control(0, k_uart_lcr_divisor_latch);
    uart.write_divisor(0, 12);
    uart.write_line_control(0, 0x03);
    uart.write_interrupt_enable(0, k_uart_ier_transmitter_empty);
    uart.write_modem_control(0, k_uart_mcr_dtr | k_uart_mcr_rts | k_uart_mcr_out2);
    ASSERT_TRUE(eventually([] { return g_reported.transmitter_empty.load() >= 1; }))
        << "an empty transmitter interrupts once enabled";
    const std::string text = "HDR\xFFok";
    for (const char byte : text) {
        // Taken before the byte is sent. Read afterwards, it could already include this byte's
        // interrupt, and the wait below would then run out.
        const int before = g_reported.transmitter_empty.load();
        uart.mask_interrupts(0);
        uart.transmit(0, static_cast<std::uint8_t>(byte));
        uart.unmask_interrupts(0);
        ASSERT_TRUE(eventually([&] { return g_reported.transmitter_empty.load() > before; }));
        EXPECT_NE(uart.read_line_status(0) & k_uart_lsr_holding_empty, 0);
    }
    EXPECT_EQ(read_far_end(text.size()), std::vector<std::uint8_t>(text.begin(), text.end()));
}

TEST_F(SerialHostLine, BytesArrivingAreReportedCleanAndTheLinesCountAsUp) {
    // Compared for equality, so besides the three lines being up, no other status bit may be set.
    EXPECT_EQ(uart.read_modem_status(0),
              k_uart_msr_cts | k_uart_msr_dsr | k_uart_msr_carrier_detect)
        << "a line without modem lines counts as all lines up";
    uart.write_line_control(0, 0x03);
    uart.write_interrupt_enable(0, k_uart_ier_received_data);
    const std::string text = "a\xFF\x00z";
    ASSERT_EQ(::write(master, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ASSERT_TRUE(
        eventually([&] { return g_reported.received.load() >= static_cast<int>(text.size()); }));
    for (std::size_t i = 0; i < text.size(); ++i) {
        EXPECT_EQ(g_reported.bytes[i].load(), static_cast<std::uint8_t>(text[i])) << i;
        // Only the error bits are looked at; the other line status bits may have any value.
        EXPECT_EQ(g_reported.line_status[i].load() & k_uart_lsr_errors, 0) << i;
    }
}

TEST_F(SerialHostLine, NothingIsReportedWhileMaskedAndTheCloseStopsTheThread) {
    // The interrupt is enabled before masking, so that the mask alone can be what holds the byte
    // back.
    uart.write_interrupt_enable(0, k_uart_ier_received_data);
    uart.mask_interrupts(0);
    ASSERT_EQ(::write(master, "m", 1), 1);
    // That nothing happens cannot be waited for, so the thread gets 50 ms in which a wrong report
    // could show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(g_reported.received.load(), 0) << "held back while masked";
    uart.unmask_interrupts(0);
    // The byte written during the mask must be delivered after it, not lost.
    ASSERT_TRUE(eventually([] { return g_reported.received.load() == 1; }));
    EXPECT_EQ(g_reported.bytes[0].load(), 'm');
    uart.close(0);
    EXPECT_TRUE(host_uart_open_device(0, slave_path.c_str())) << "closed, the port opens again";
}

// The thread's mask as the handler saw it, on the thread itself.
std::atomic<bool> g_mask_recorded{false};
// A plain object shared between two threads: the handler writes it before setting g_mask_recorded,
// and the test reads it after seeing that flag.
sigset_t g_thread_mask;

void record_thread_mask(int, const UartInterrupt&) {
    // Only the first interrupt records, so a later one cannot overwrite the mask while the test is
    // reading it.
    if (g_mask_recorded.load()) return;
    // With a null new set, pthread_sigmask changes nothing and just reports the calling thread's
    // mask.
    pthread_sigmask(SIG_SETMASK, nullptr, &g_thread_mask);
    g_mask_recorded.store(true);
}

// Every signal that can be blocked: the standard ones but SIGKILL and SIGSTOP, and the
// real-time ones the C library leaves to programs.
std::vector<int> blockable_signals() {
    std::vector<int> signals;
    for (int number = 1; number < 32; ++number) {
        if (number != SIGKILL && number != SIGSTOP) signals.push_back(number);
    }
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) signals.push_back(number);
    return signals;
}

// Signals go to the main flow alone; the thread that opens the port keeps its own mask.
TEST_F(SerialHostLine, TheReaderThreadBlocksEverySignalAndTheOpenerKeepsItsMask) {
    // SetUp has already opened the port under the test's usual mask. Closing it lets the open
    // below run under a mask chosen here.
    uart.close(0);
    sigset_t opener_mask;
    sigemptyset(&opener_mask);
    // One blocked signal among unblocked ones tells a mask that was kept from one left full or
    // emptied by the open.
    sigaddset(&opener_mask, SIGUSR2);
    sigset_t test_mask;
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &opener_mask, &test_mask), 0);
    g_mask_recorded.store(false);
    uart.attach(0, record_thread_mask);
    const bool opened = host_uart_open_device(0, slave_path.c_str());
    sigset_t after_open;
    // Reads the mask left by the open and restores the test's own in one call. It comes before the
    // assertion on `opened`, because a failed assertion returns and would leave the altered mask
    // behind.
    pthread_sigmask(SIG_SETMASK, &test_mask, &after_open);
    ASSERT_TRUE(opened);
    for (const int number : blockable_signals()) {
        EXPECT_EQ(sigismember(&after_open, number), number == SIGUSR2 ? 1 : 0)
            << "the opener's mask changed at signal " << number;
    }

    uart.write_line_control(0, 0x03);
    uart.write_interrupt_enable(0, k_uart_ier_received_data);
    ASSERT_EQ(::write(master, "s", 1), 1);
    ASSERT_TRUE(eventually([] { return g_mask_recorded.load(); }));
    for (const int number : blockable_signals()) {
        EXPECT_EQ(sigismember(&g_thread_mask, number), 1)
            << "the reader thread takes signal " << number;
    }
}

}  // namespace
