// The serial device against the simulated 8250: what the open programs, records moved as
// byte counts, the queues, line errors and lost bytes, watched lines that stay down, a port
// held twice, and a break taken inside a wait.
#include "runtime/files/serial_port.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/files/device_table.h"
#include "runtime/files/record_file.h"
#include "runtime/lifecycle/startup.h"
#include "runtime/lifecycle/termination.h"
#include "runtime/platform/doubles/simulated_uart.h"
#include "runtime/values/string_space.h"
#include "support/memory_console.h"
#include "support/raised_errors.h"

namespace {

// The modem control value expected when RTS is raised. The RS option leaves RTS out, as the third
// case of the first test shows.
constexpr std::uint8_t k_lines_up_control = k_uart_mcr_dtr | k_uart_mcr_rts | k_uart_mcr_out2;
constexpr std::uint8_t k_all_interrupts =
    k_uart_ier_received_data | k_uart_ier_transmitter_empty | k_uart_ier_modem_status;

std::vector<std::uint8_t> bytes_of(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Copies the full record length, so a comparison also covers the bytes behind a short count. A
// number that is not open gives an empty vector.
std::vector<std::uint8_t> buffer_of(FileNumber number) {
    RecordFile* file = find_open_file(number);
    if (file == nullptr) return {};
    const std::uint8_t* bytes = record_buffer(*file);
    return std::vector<std::uint8_t>(bytes, bytes + file->record_length);
}

void open(FileNumber number, const std::string& name, std::int16_t length = 32) {
    open_record_file(string_constant("R"), number, string_of(name), length);
}

// Puts `text` at the start of the record buffer of `number`.
void fill(FileNumber number, const std::string& text) {
    // The number must be open and the text no longer than its record, because neither is checked
    // here.
    std::uint8_t* bytes = record_buffer(*find_open_file(number));
    std::copy(text.begin(), text.end(), bytes);
}

class SerialPort : public testing::Test {
  protected:
    void SetUp() override {
        start_memory_console(80);
        init_string_space();
        record_files_reset();
        // Both ports are in place before start_devices runs. A test that wants another set of
        // ports has to install them and start the devices again.
        simulated_uart_install(0);
        simulated_uart_install(1);
        start_devices();
        g_platform->install_critical_error_handler(critical_error_handler);
    }
    void TearDown() override {
        close_all_files();
        stop_devices();
    }

    // COM1 is port 0 in the simulator's numbering and COM2 is port 1.
    static SimulatedUart& com1() { return g_simulated_uarts[0]; }

    CatchRaisedErrors catching;
};

TEST_F(SerialPort, TheOpenProgramsTheLineAndTheCloseDropsIt) {
    // The divisor is 115200 over the speed: 9600 gives 12, 1200 gives 96 and the default 300 gives
    // 384. In the line control, 0x1B is 8 data bits (0x03) with parity on (0x08) and even (0x10),
    // while 0x0E is 7 data bits (0x02), two stop bits (0x04) and odd parity (0x08).
    const struct {
        const char* name;
        int port;
        std::uint16_t divisor;
        std::uint8_t line_control;
        std::uint8_t modem_control;
    } cases[] = {
        {"COM1:", 0, 384, 0x1B, k_lines_up_control},
        {"com2:1200,N,8,1", 1, 96, 0x03, k_lines_up_control},
        {"COM1:9600,O,7,2,RS", 0, 12, 0x0E, k_uart_mcr_dtr | k_uart_mcr_out2},
    };
    for (const auto& c : cases) {
        SimulatedUart& uart = g_simulated_uarts[c.port];
        open(1, c.name);
        EXPECT_TRUE(uart.open) << c.name;
        EXPECT_EQ(uart.divisor, c.divisor) << c.name;
        // On an 8250 the divisor shares its addresses with the data and interrupt enable
        // registers, so it reaches the divisor latch only while the latch bit of the line control
        // is set.
        EXPECT_TRUE(uart.divisor_written_with_latch) << c.name;
        EXPECT_EQ(uart.line_control, c.line_control) << c.name;
        EXPECT_EQ(uart.modem_control, c.modem_control) << c.name;
        EXPECT_EQ(uart.interrupt_enable, k_all_interrupts) << c.name;
        EXPECT_EQ(find_open_file(1)->mode, k_mode_random) << c.name;
        // The next case uses number 1 again, and the third also port 0, so the close has to give
        // back both.
        close_file(1);
        EXPECT_FALSE(uart.open) << c.name;
        EXPECT_EQ(uart.modem_control, 0) << c.name;
        EXPECT_EQ(uart.interrupt_enable, 0) << c.name;
        EXPECT_EQ(find_open_file(1), nullptr) << c.name;
    }
}

TEST_F(SerialPort, OpenFailuresLeaveThePortFreeAndTheNumberUnused) {
    const struct {
        std::string name;
        ErrorCode code;
    } cases[] = {
        {"COM1:1200,,", k_error_bad_file_name},
        {"COM1:1200,E,8", k_error_bad_file_name},
        {"COM1:1200,N,8,1,CS,DS,PE,", k_error_bad_file_name},
        {"COM1:" + std::string(65, '1'), k_error_bad_file_name},
    };
    // Each case reuses number 1 and port 0, so anything left behind by one failed open would also
    // disturb the cases after it.
    for (const auto& c : cases) {
        EXPECT_EQ(raised_code([&] { open(1, c.name); }), c.code) << c.name;
        EXPECT_EQ(find_open_file(1), nullptr) << c.name;
        EXPECT_FALSE(com1().open) << c.name;
    }
    open(1, "COM1:");  // nothing held the port
    EXPECT_TRUE(com1().open);
}

TEST_F(SerialPort, AnAbsentPortIsUnavailable) {
    // SetUp has already installed two ports. The reset removes them, and starting the devices
    // again leaves port 0 as the one present.
    simulated_uart_reset();
    simulated_uart_install(0);
    start_devices();
    EXPECT_EQ(raised_code([] { open(1, "COM2:1200"); }), k_error_device_unavailable);
    EXPECT_EQ(raised_code([] { open(2, "COM1:1200"); }), std::nullopt);
}

TEST_F(SerialPort, TheOptionTextIsReadWhereTheNameIsWhenTheEntryMovesIt) {
    // A freed block below the name: making the port's entry reorganises the string space
    // and moves the name's bytes down.
    StringValue below = k_empty_string;
    StringValue name = k_empty_string;
    // The order matters: `below` is stored first and `name` after it, so emptying `below` opens a
    // gap that a reorganisation can close by moving `name`.
    assign_string(below, string_constant("x"));
    assign_string(name, string_constant("COM1:9600,N,8,1"));
    const std::uint8_t* before = name.bytes;
    assign_string(below, k_empty_string);
    EXPECT_EQ(raised_code([&] { open_record_file(string_constant("R"), 1, name, 32); }),
              std::nullopt);
    // Guards the test itself, because without a move the divisor check below would prove nothing
    // about the old address.
    EXPECT_NE(name.bytes, before) << "the name did move";
    // 12 is the divisor of 9600, so the options were taken from the name's new place.
    EXPECT_EQ(com1().divisor, 12);
}

TEST_F(SerialPort, APortHeldByOneNumberCannotBeOpenedUnderAnother) {
    open(1, "COM1:1200");
    // Lower case and other options still name the same port, so the refusal goes by the port and
    // not by the text.
    EXPECT_EQ(raised_code([] { open(2, "com1:9600,N,8"); }), k_error_file_already_open);
    EXPECT_EQ(raised_code([] { open(3, "COM2:"); }), std::nullopt) << "the other port is free";
    close_file(1);
    EXPECT_EQ(raised_code([] { open(2, "COM1:9600,N,8"); }), std::nullopt);
    // The two opens counted are number 1's and the later one of number 2. The refused attempt did
    // not reach the UART.
    EXPECT_EQ(com1().opens, 2);
}

TEST_F(SerialPort, RecordNumbersAreByteCountsAndTheRestOfTheBufferIsZeroed) {
    open(1, "COM1:9600,N,8,1", 32);
    simulated_uart_receive(0, "ABCDEFGHIJ");
    // The buffer is filled with a visible letter first, so the 27 zeros expected behind "ABCDE"
    // can only come from the read.
    fill(1, std::string(32, 'x'));
    read_record(1, 5);
    std::vector<std::uint8_t> expected = bytes_of("ABCDE");
    expected.resize(32, 0);
    EXPECT_EQ(buffer_of(1), expected);

    fill(1, "HELLO" + std::string(27, 'y'));
    write_record(1, 5);
    EXPECT_EQ(simulated_uart_take_sent(0), bytes_of("HELLO"));
    expected = bytes_of("HELLO");
    expected.resize(32, 0);
    EXPECT_EQ(buffer_of(1), expected) << "a send zero-fills behind its bytes too";

    const std::string record(32, 'r');
    // The 5 bytes still queued and these 27 make exactly one record of 32, so the read of a whole
    // record finds enough and does not wait.
    simulated_uart_receive(0, record.substr(5));  // behind the FGHIJ still queued
    read_record(1, 0);                            // 0 is the whole record
    EXPECT_EQ(buffer_of(1), bytes_of("FGHIJ" + record.substr(5)));
    write_record(1, 0);
    EXPECT_EQ(simulated_uart_take_sent(0).size(), 32u);

    // With a record of 32 bytes the valid counts run from 0 to 32, and the two calls try the first
    // value beyond each end.
    EXPECT_EQ(raised_code([] { read_record(1, 33); }), k_error_illegal_function_call);
    EXPECT_EQ(raised_code([] { write_record(1, -1); }), k_error_illegal_function_call);
}

TEST_F(SerialPort, BytesQueueBehindABusyTransmitterAndWaitWhileAWatchedLineIsDown) {
    // In manual mode a byte leaves the transmitter only when the test calls
    // simulated_uart_finish_byte, which lets it look at the queue between two bytes.
    simulated_uart_set_transmission(0, SimulatedTransmission::manual);
    open(1, "COM1:9600,N,8,1", 32);
    std::string text;
    for (int i = 0; i < 32; ++i) text.push_back(static_cast<char>('a' + i % 26));
    fill(1, text);
    write_record(1, 32);
    EXPECT_TRUE(com1().holding_full);
    EXPECT_EQ(com1().holding, 'a') << "the first byte goes straight to the idle transmitter";
    // Finishing 'a' moves 'b' into the transmitter, and finishing 'b' moves 'c' there, which is
    // why 'c' still goes out after CTS drops.
    ASSERT_TRUE(simulated_uart_finish_byte(0));
    ASSERT_TRUE(simulated_uart_finish_byte(0));
    EXPECT_EQ(simulated_uart_take_sent(0), bytes_of("ab"));

    simulated_uart_set_line(0, k_uart_msr_cts, LineLevel::down);
    ASSERT_TRUE(simulated_uart_finish_byte(0));  // 'c' was in the UART already
    EXPECT_FALSE(simulated_uart_finish_byte(0)) << "sending is held";
    EXPECT_EQ(simulated_uart_take_sent(0), bytes_of("c"));

    simulated_uart_set_line(0, k_uart_msr_cts, LineLevel::up);
    // Runs until no byte is left to finish. Three letters are gone by now, so the other 29 must
    // follow in their order with none lost or doubled.
    while (simulated_uart_finish_byte(0)) {
    }
    EXPECT_EQ(simulated_uart_take_sent(0), bytes_of(text.substr(3)));
    close_file(1);
    EXPECT_FALSE(com1().open);
}

TEST_F(SerialPort, ALineBackUpWhileAByteIsStillInTheTransmitterGoesOnWhenItLeaves) {
    simulated_uart_set_transmission(0, SimulatedTransmission::manual);
    open(1, "COM1:9600,N,8,1", 4);
    fill(1, "wxyz");
    write_record(1, 4);
    ASSERT_TRUE(com1().holding_full);
    // CTS returns while 'w' still fills the transmitter, so the line change cannot send 'x' at
    // once. Sending has to go on when 'w' leaves, or the queue would stand still.
    simulated_uart_set_line(0, k_uart_msr_cts, LineLevel::down);
    simulated_uart_set_line(0, k_uart_msr_cts, LineLevel::up);  // 'w' has not left yet
    while (simulated_uart_finish_byte(0)) {
    }
    EXPECT_EQ(simulated_uart_take_sent(0), bytes_of("wxyz"));
}

TEST_F(SerialPort, ALostByteIsReportedOnceAndTheQueueKeepsTheFirst256) {
    open(1, "COM1:9600,N,8,1", 32);
    std::string arriving;
    // The pattern repeats after 251 bytes, not 256, so a queue that wrapped and overwrote its
    // start would show different values.
    for (int i = 0; i < 300; ++i) arriving.push_back(static_cast<char>(i % 251));
    simulated_uart_receive(0, arriving);
    // Of 300 bytes the queue keeps 256 and 44 are lost. The read that reports this takes nothing
    // from the queue, since the eight reads below start at the first byte.
    EXPECT_EQ(raised_code([] { read_record(1, 32); }), k_error_communication_buffer_overflow);
    // Eight records of 32 bytes are the 256 kept. The last one starts at offset 224, and an error
    // in any of them would mean a second report.
    for (int record = 0; record < 8; ++record) {
        ASSERT_EQ(raised_code([] { read_record(1, 32); }), std::nullopt) << record;
        EXPECT_EQ(buffer_of(1), bytes_of(arriving.substr(record * 32, 32))) << record;
    }
}

TEST_F(SerialPort, LineErrorsAreReportedOnceAndTheirByteStaysMarked) {
    // The status 0x0C joins the parity bit (0x04) and the framing bit (0x08): without PE the
    // parity error alone is passed over, but the framing error beside it is still reported.
    const struct {
        const char* rule;
        const char* name;
        std::uint8_t line_status;
        bool reported;
    } cases[] = {
        {"a parity error alone without PE", "COM1:1200,E,7", k_uart_lsr_parity_error, false},
        {"a parity error alone with PE", "COM1:1200,E,7,1,PE", k_uart_lsr_parity_error, true},
        {"a framing error", "COM1:1200,N,8", k_uart_lsr_framing_error, true},
        {"parity and framing without PE", "COM1:1200,E,7", 0x0C, true},
        {"an overrun", "COM1:1200,N,8", k_uart_lsr_overrun, true},
        {"a break", "COM1:1200,N,8", k_uart_lsr_break, true},
        {"a clean byte", "COM1:1200,N,8", 0, false},
    };
    for (const auto& c : cases) {
        // A record of one byte makes each read take a single byte, so the marked 'A' and the plain
        // 'B' are seen apart.
        open(1, c.name, 1);
        simulated_uart_receive(0, "A", c.line_status);
        simulated_uart_receive(0, "B");
        const std::optional<ErrorCode> expected =
            c.reported ? std::optional<ErrorCode>(k_error_device_io) : std::nullopt;
        EXPECT_EQ(raised_code([] { read_record(1, 1); }), expected) << c.rule;
        // The read that raised the error left its byte queued, so a second read is needed to fetch
        // it.
        if (c.reported) read_record(1, 1);
        // A reported byte has its top bit set: 'A' is 0x41 and arrives as 0xC1. A parity error
        // that is not reported leaves the byte as it was.
        EXPECT_EQ(buffer_of(1)[0], c.reported ? 'A' | 0x80 : 'A') << c.rule;
        read_record(1, 1);
        EXPECT_EQ(buffer_of(1)[0], 'B') << c.rule << ": reported once";
        close_file(1);
    }
}

TEST_F(SerialPort, AWatchedLineThatStaysDownTimesOut) {
    // Each name decides which line is waited for. The defaults watch CTS and DSR, a bare CS sets
    // the CTS wait to 0 so that DSR is left, and CD50 adds a carrier wait of 50 ms.
    const struct {
        const char* rule;
        const char* name;
        std::uint8_t line;
    } opens[] = {
        {"CTS at the open", "COM1:", k_uart_msr_cts},
        {"DSR at the open", "COM1:1200,N,8,1,CS", k_uart_msr_dsr},
        {"carrier detect with CD", "COM1:1200,N,8,1,CD50", k_uart_msr_carrier_detect},
    };
    for (const auto& c : opens) {
        simulated_uart_set_line(0, c.line, LineLevel::down);
        EXPECT_EQ(raised_code([&] { open(1, c.name); }), k_error_device_timeout) << c.rule;
        EXPECT_EQ(find_open_file(1), nullptr) << c.rule;
        EXPECT_FALSE(com1().open) << c.rule;
        EXPECT_EQ(com1().interrupt_enable, 0) << c.rule;
        // The line goes up again so that the next case times out on its own line and not on this
        // one.
        simulated_uart_set_line(0, c.line, LineLevel::up);
    }

    // Unwatched lines do not matter.
    simulated_uart_set_line(0, k_uart_msr_cts, LineLevel::down);
    simulated_uart_set_line(0, k_uart_msr_carrier_detect, LineLevel::down);
    // RS also turns the CTS wait off, and carrier is not watched unless CD asks for it, so this
    // open goes through with both lines down.
    EXPECT_EQ(raised_code([] { open(1, "COM1:1200,N,8,1,RS"); }), std::nullopt);
    close_file(1);
    simulated_uart_set_line(0, k_uart_msr_cts, LineLevel::up);

    // At a write.
    open(1, "COM1:1200,N,8", 32);
    // DSR drops after the open, because with the line already down the open itself would time out.
    simulated_uart_set_line(0, k_uart_msr_dsr, LineLevel::down);
    EXPECT_EQ(raised_code([] { write_record(1, 1); }), k_error_device_timeout);
    EXPECT_TRUE(simulated_uart_take_sent(0).empty());
    simulated_uart_set_line(0, k_uart_msr_dsr, LineLevel::up);
    close_file(1);

    // At the close, with bytes still queued.
    simulated_uart_set_transmission(0, SimulatedTransmission::manual);
    open(1, "COM1:1200,N,8", 32);
    // With manual transmission one byte sits in the transmitter and 31 stay queued, so the close
    // has something to wait for.
    write_record(1, 32);
    simulated_uart_set_line(0, k_uart_msr_cts, LineLevel::down);
    // The close raises its error and still has to finish: the number, the port and the interrupts
    // must be let go, or the open at the end would fail.
    EXPECT_EQ(raised_code([] { close_file(1); }), k_error_device_timeout);
    EXPECT_EQ(find_open_file(1), nullptr);
    EXPECT_FALSE(com1().open);
    EXPECT_EQ(com1().interrupt_enable, 0);
    simulated_uart_set_line(0, k_uart_msr_cts, LineLevel::up);
    simulated_uart_set_transmission(0, SimulatedTransmission::automatic);
    EXPECT_EQ(raised_code([] { open(2, "COM1:"); }), std::nullopt) << "the port is free again";
}

// --- A break taken inside a wait ends the program ---------------------------------------

bool screen_shows(const std::string& text) {
    // The 25 rows match the screen that memory_platform_reset sets up for each case.
    for (int row = 0; row < 25; ++row) {
        if (memory_row_trimmed(row).find(text) != std::string::npos) return true;
    }
    return false;
}

void open_com1() { open(1, "COM1:1200,N,8", 32); }

// A plain TEST without the fixture, because start_program is given the platform and runs the
// routine as a whole program. The lambdas capture nothing, so they convert to the function
// pointers it takes.
TEST(SerialBreak, APendingBreakEndsEveryWaitWithBreak) {
    const struct {
        const char* rule;
        void (*main_routine)();
    } cases[] = {
        {"waiting for DSR at the open",
         [] {
             simulated_uart_set_line(0, k_uart_msr_dsr, LineLevel::down);
             // The break is already pending when the wait begins, so it has to win over the
             // timeout that the lowered line would otherwise bring.
             memory_press_break();
             open_com1();
         }},
        {"waiting for CTS at a write",
         [] {
             open_com1();
             // CTS goes down after the open, which watches that line too and would otherwise be
             // the place where the break is taken.
             simulated_uart_set_line(0, k_uart_msr_cts, LineLevel::down);
             memory_press_break();
             write_record(1, 1);
         }},
        {"waiting for a received byte",
         [] {
             open_com1();
             // No byte was received, so the read has to wait.
             memory_press_break();
             read_record(1, 1);
         }},
        {"draining the send queue at the close",
         [] {
             // Manual transmission keeps the bytes queued, so the close cannot drain them and is
             // still waiting when it meets the break.
             simulated_uart_set_transmission(0, SimulatedTransmission::manual);
             open_com1();
             write_record(1, 32);
             memory_press_break();
             close_file(1);
         }},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh machine, so "*Break*" on the screen cannot be left over
        // from the case before.
        memory_platform_reset(80, 25);
        simulated_uart_install(0);
        EXPECT_EQ(start_program(memory_platform(), c.main_routine), k_status_abandoned) << c.rule;
        EXPECT_EQ(g_run.termination_status, k_status_abandoned) << c.rule;
        EXPECT_TRUE(screen_shows("*Break*")) << c.rule;
        EXPECT_FALSE(screen_shows("Device Timeout")) << c.rule;
        EXPECT_FALSE(g_simulated_uarts[0].open) << c.rule << ": the end lets the port go";
        EXPECT_EQ(g_simulated_uarts[0].interrupt_enable, 0) << c.rule;
        // A handler still attached after the end would leave the UART calling into a program that
        // is over.
        EXPECT_EQ(g_simulated_uarts[0].handler, nullptr) << c.rule;
    }
}

}  // namespace
