// The option text of a serial port's name, one table of texts and the settings they give.
#include "runtime/files/serial_options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "runtime/platform/uart.h"

namespace {

struct Settings {
    std::uint16_t divisor;
    std::uint8_t line_control;  // the whole register: frame bits and parity code
    bool rts;
    std::uint16_t cts_ms;
    std::uint16_t dsr_ms;
    std::uint16_t carrier_ms;
    bool line_feed;
    bool parity_errors;
};

// The register values of the frames the table uses.
constexpr std::uint8_t k_8_even = 0x1B;  // the default frame: 8 data bits, even parity
constexpr std::uint8_t k_7_even = 0x1A;
constexpr std::uint8_t k_7_none = 0x02;
constexpr std::uint8_t k_8_none = 0x03;
constexpr std::uint8_t k_2_stop = k_uart_lcr_two_stop_bits;

Settings at(std::uint16_t divisor, std::uint8_t line_control) {
    return {divisor, line_control, true, 1000, 1000, 0, false, false};
}

Settings with_lines(Settings s, bool rts, std::uint16_t cts, std::uint16_t dsr, std::uint16_t cd) {
    s.rts = rts;
    s.cts_ms = cts;
    s.dsr_ms = dsr;
    s.carrier_ms = cd;
    return s;
}

Settings with_flags(Settings s, bool line_feed, bool parity_errors) {
    s.line_feed = line_feed;
    s.parity_errors = parity_errors;
    return s;
}

TEST(SerialOptions, TextsGiveTheirSettingsOrABadFileName) {
    const struct {
        std::string text;
        std::optional<Settings> settings;  // nothing: 64 "Bad file name"
    } cases[] = {
        // Defaults, and the frame before and after the parity field.
        {"", at(384, k_8_even)},
        {"1200", at(96, k_8_even)},
        {"1200,N", at(96, k_7_none)},
        {"1200,E", at(96, k_7_even)},
        {",N,8,1,RS", with_lines(at(384, k_8_none), false, 0, 1000, 0)},
        {"1200,,7", at(96, k_7_even)},
        {",,,,PE", with_flags(at(384, k_7_even), false, true)},
        {"1200,N,8,,LF", with_flags(at(96, k_8_none), true, false)},
        // Every speed; 75 and 110 send 2 stop bits unless the text says 1.
        {"75", at(1536, k_8_even | k_2_stop)},
        {"110", at(1047, k_8_even | k_2_stop)},
        {"110,E,7", at(1047, k_7_even | k_2_stop)},
        {"75,N,8,1", at(1536, k_8_none)},
        {"150", at(768, k_8_even)},
        {"300", at(384, k_8_even)},
        {"600", at(192, k_8_even)},
        {"1800", at(64, k_8_even)},
        {"2400", at(48, k_8_even)},
        {"4800", at(24, k_8_even)},
        {"9600", at(12, k_8_even)},
        {"09600", at(12, k_8_even)},
        {"009600", std::nullopt},  // six digits
        {"100000", std::nullopt},
        {"19200", std::nullopt},
        {"1201", std::nullopt},
        {"0", std::nullopt},
        {"12A", std::nullopt},
        // Parity letters, data bits and stop bits.
        {"1200,O,6", at(96, 0x09)},
        {"1200,M,7", at(96, 0x2A)},
        {"1200,S,7", at(96, 0x3A)},
        {"1200,E,4", at(96, 0x18)},  // 4 with parity is the 5-bit frame
        {"1200,N,5", at(96, 0x00)},
        {"300,N,8,2", at(384, k_8_none | k_2_stop)},
        {"1200,E,8", std::nullopt},  // 8 data bits with parity
        {"1200,,8", std::nullopt},   // an empty parity field is even parity
        {"1200,N,4", std::nullopt},
        {"1200,N,9", std::nullopt},
        {"1200,X", std::nullopt},
        {"1200,NN", std::nullopt},
        {"1200,N,8,3", std::nullopt},
        {"1200,N,8,0", std::nullopt},
        // Empty fields and commas.
        {"1200,,", std::nullopt},
        {"1200,", std::nullopt},
        {",", std::nullopt},
        {"1200,N,8,1,LF,", std::nullopt},
        // Keywords only behind the fourth position, each written whole.
        {"1200,N,8,RS", std::nullopt},
        {"1200,N,RS", std::nullopt},
        {"1200,RS", std::nullopt},
        {"1200,N,8,1,RS", with_lines(at(96, k_8_none), false, 0, 1000, 0)},
        {"1200,N,8,1,CS", with_lines(at(96, k_8_none), true, 0, 1000, 0)},
        {"1200,N,8,1,CS500", with_lines(at(96, k_8_none), true, 500, 1000, 0)},
        {"1200,N,8,1,RS,CS250", with_lines(at(96, k_8_none), false, 250, 1000, 0)},
        {"1200,N,8,1,CS250,RS", with_lines(at(96, k_8_none), false, 0, 1000, 0)},
        {"1200,N,8,1,DS,CD", with_lines(at(96, k_8_none), true, 1000, 0, 0)},
        {"1200,N,8,1,DS7,CD9", with_lines(at(96, k_8_none), true, 1000, 7, 9)},
        {"1200,N,8,1,CS65535", with_lines(at(96, k_8_none), true, 65535, 1000, 0)},
        {"1200,N,8,1,CS65536", std::nullopt},
        {"1200,N,8,1,CS123456", std::nullopt},
        {"1200,N,8,1,LF,PE", with_flags(at(96, k_8_none), true, true)},
        {"1200,N,8,1,CX", std::nullopt},
        {"1200,N,8,1,C", std::nullopt},
        {"1200,N,8,1,R", std::nullopt},
        {"1200,N,8,1,RSX", std::nullopt},
        {"1200,N,8,1,CS12X", std::nullopt},
        {"1200,N,8,1,XY", std::nullopt},
        // Letters in either case, blanks anywhere.
        {"1200,n,8,1,rs,Lf",
         with_flags(with_lines(at(96, k_8_none), false, 0, 1000, 0), true, false)},
        {"1200,e", at(96, k_7_even)},
        {" 12 00 , N , 8 , 1 , C S 5 0 0 ", with_lines(at(96, k_8_none), true, 500, 1000, 0)},
        {"   ", at(384, k_8_even)},
    };
    for (const auto& c : cases) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.text.data());
        const std::optional<SerialOptions> parsed =
            parse_serial_options(bytes, static_cast<std::uint16_t>(c.text.size()));
        ASSERT_EQ(parsed.has_value(), c.settings.has_value()) << '"' << c.text << '"';
        if (!parsed) continue;
        const Settings& want = *c.settings;
        EXPECT_EQ(parsed->divisor, want.divisor) << c.text;
        EXPECT_EQ(serial_line_control(*parsed), want.line_control) << c.text;
        EXPECT_EQ(parsed->rts_bit, want.rts ? k_uart_mcr_rts : 0) << c.text;
        EXPECT_EQ(parsed->cts_wait_ms, want.cts_ms) << c.text;
        EXPECT_EQ(parsed->dsr_wait_ms, want.dsr_ms) << c.text;
        EXPECT_EQ(parsed->carrier_wait_ms, want.carrier_ms) << c.text;
        EXPECT_EQ(parsed->line_feed, want.line_feed) << c.text;
        EXPECT_EQ(parsed->parity_errors, want.parity_errors) << c.text;
    }
}

}  // namespace
