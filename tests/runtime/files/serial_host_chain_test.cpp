// The whole chain on the host's side: a file named COM1: opened through the record files,
// records written and read as byte counts, over the host's serial-line adapter, with a
// pseudo-terminal standing in for the port's device.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "runtime/files/device_table.h"
#include "runtime/files/record_file.h"
#include "runtime/lifecycle/termination.h"
#include "runtime/platform/doubles/memory_platform.h"
#include "runtime/platform/host/host_uart.h"
#include "runtime/values/string_space.h"
#include "support/memory_console.h"
#include "support/raised_errors.h"

namespace {

// The limit covers the whole of read_far_end, so a byte that does not arrive ends in a failed
// comparison instead of a hang.
constexpr auto k_patience = std::chrono::seconds(5);

// The pty's far end stands in for the port's device: port 0 is present and opens it.
std::string g_slave_path;

bool chain_port_present(PortKind kind, int index) { return kind == PortKind::serial && index == 0; }
bool chain_uart_present(int port) { return port == 0; }
// The path is read at the moment of the call, so SetUp has to store the slave's name before a file
// is opened on the port.
bool chain_uart_open(int port) {
    return port == 0 && host_uart_open_device(port, g_slave_path.c_str());
}

class SerialHostChain : public testing::Test {
  protected:
    void SetUp() override {
        char name[256] = {};
        ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
        g_slave_path = name;
        start_memory_console(80);
        init_string_space();
        record_files_reset();
        // The host's operations are copied and just the presence test and the open are replaced,
        // so the other entries stay the host adapter's own. g_platform then points at members of
        // this fixture, which have to outlive the devices.
        uart = host_uart_operations();
        uart.present = chain_uart_present;
        uart.open = chain_uart_open;
        platform = memory_platform();
        platform.uart = &uart;
        platform.port_present = chain_port_present;
        g_platform = &platform;
        g_platform->install_critical_error_handler(critical_error_handler);
        start_devices();
    }

    void TearDown() override {
        // Files are closed first, while the devices and both ends of the pty still exist.
        close_all_files();
        stop_devices();
        ::close(slave);
        ::close(master);
    }

    std::string read_far_end(std::size_t count) {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + k_patience;
        while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd fd = {master, POLLIN, 0};
            // A timeout of 10 ms and a failed poll both go round again, and the deadline ends the
            // loop.
            if (::poll(&fd, 1, 10) <= 0) continue;
            char bytes[64];
            const ssize_t n = ::read(master, bytes, sizeof bytes);
            // One read takes up to 64 bytes, so the result can be longer than `count`. Surplus
            // bytes then show up in the caller's comparison.
            if (n > 0) got.append(bytes, static_cast<std::size_t>(n));
        }
        return got;
    }

    UartOperations uart = {};
    Platform platform = {};
    int master = -1;
    int slave = -1;
    CatchRaisedErrors catching;
};

TEST_F(SerialHostChain, RecordsTravelBothWaysThroughAFileNamedCom1) {
    FieldView view = {};
    open_record_file(string_constant("R"), 1, string_constant("COM1:9600,N,8,1,CS,DS"), 16);
    bind_fields(1, {{view, 16}});
    assign_left(string_constant("HELLO, FAR END"), view);
    // The field holds 14 characters of text, but the record number 5 is a byte count, so ", FAR
    // END" must not reach the far end.
    write_record(1, 5);
    EXPECT_EQ(read_far_end(5), "HELLO");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(view.bytes), 16),
              std::string("HELLO") + std::string(11, '\0'))
        << "the bytes behind the count are zeroed";

    // The five bytes go out together and are read as 3 and 2, so the second read depends on the
    // first leaving "LD" queued.
    ASSERT_EQ(::write(master, "WORLD", 5), 5);
    read_record(1, 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(view.bytes), 3), "WOR");
    read_record(1, 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(view.bytes), 2), "LD");
    close_file(1);
    EXPECT_EQ(find_open_file(1), nullptr);
}

}  // namespace
