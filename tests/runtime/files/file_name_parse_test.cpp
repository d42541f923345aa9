// Reading typed file names: drives, devices and the 8+3 name, byte for byte.
#include "runtime/files/file_name_parse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/raised_errors.h"

namespace {

// Checks parse_file_name in two ways: against a table of names with their known results, and
// against random names for which just the general rules can be checked. Both wrap the typed bytes
// in a StringValue, a pointer and a 16-bit length, and call the parser through raised_code, which
// hands back the error code or nothing. The parse itself comes out through a captured variable.
// Its device then decides what is compared: the option text for the two serial ports, the drive
// and the padded name for the rest.
struct NameCase {
    std::string typed;
    std::optional<ErrorCode> error;  // or the parse below
    // A is 1, so "B:" gives 2 and "Y:" gives 25, in either case of the letter; 0 stands both for
    // no drive typed and for "@:".
    int drive;
    std::string eleven;  // the 8+3 name, blank-padded; for serial ports the option text
    DeviceCode device;
};

// The letters keep their case. A name of more than eight characters runs on into the extension's
// place: "LONGNAMES" fills nine of the eleven, and "TWELVECHARSX.DBF" fills all eleven, so its X
// and its extension are dropped.
TEST(ParseFileName, ReadsDrivesDevicesAndEightPlusThreeNames) {
    const NameCase cases[] = {
        {"damaged.dbf", {}, 0, "damaged dbf", k_device_disk},
        {"DAMAGED.DBF", {}, 0, "DAMAGED DBF", k_device_disk},
        {"B:X.DBF", {}, 2, "X       DBF", k_device_disk},
        {"b:X.DBF", {}, 2, "X       DBF", k_device_disk},
        {"@:X.DBF", {}, 0, "X       DBF", k_device_disk},
        {"Y:X", {}, 25, "X          ", k_device_disk},
        {"Z:X.DBF", k_error_bad_file_number, 0, "", k_device_disk},
        {":X.DBF", k_error_bad_file_number, 0, "", k_device_disk},
        {"A.B.C", k_error_bad_file_number, 0, "", k_device_disk},
        {".DBF", k_error_bad_file_number, 0, "", k_device_disk},
        {"LONGNAME..DBF", {}, 0, "LONGNAMEDBF", k_device_disk},
        {"LONGNAMES", {}, 0, "LONGNAMES  ", k_device_disk},
        {"TWELVECHARSX.DBF", {}, 0, "TWELVECHARS", k_device_disk},
        {"X..DBF", {}, 0, "X       DBF", k_device_disk},
        {"LONGNAME.DBF", {}, 0, "LONGNAMEDBF", k_device_disk},
        {"LONGNAME..DBF", {}, 0, "LONGNAMEDBF", k_device_disk},
        {"A\\B/C", {}, 0, "A\\B/C      ", k_device_disk},
        {"TAB\tX", k_error_bad_file_number, 0, "", k_device_disk},
        {"", {}, 0, "           ", k_device_disk},
        {"com1:", {}, 0, "", k_device_com1},
        {"COM2:1200,N,8,1", {}, 0, "1200,N,8,1", k_device_com2},
        {"COM1:" + std::string(64, '1'), {}, 0, std::string(64, '1'), k_device_com1},
        {"COM1:" + std::string(65, '1'), k_error_bad_file_name, 0, "", k_device_com1},
        {"CON:", k_error_bad_file_number, 0, "", k_device_disk},
        {"COM:", k_error_bad_file_number, 0, "", k_device_disk},
        {"LPT4:", k_error_bad_file_number, 0, "", k_device_disk},
        {"SCRN:", {}, 0, "           ", k_device_screen},
        {"kybd:", {}, 0, "           ", k_device_keyboard},
        {"CAS1:", {}, 0, "           ", k_device_cassette},
        {"LPT1:X.PRN", {}, 0, "X       PRN", k_device_lpt1},
        {"LPT2:.X", k_error_bad_file_number, 0, "", k_device_lpt2},
    };
    for (const NameCase& c : cases) {
        const StringValue name = {static_cast<std::uint16_t>(c.typed.size()),
                                  reinterpret_cast<const std::uint8_t*>(c.typed.data())};
        ParsedFileName parsed = {};
        const std::optional<ErrorCode> raised =
            raised_code([&] { parsed = parse_file_name(name); });
        EXPECT_EQ(raised, c.error) << c.typed;
        // After a refusal the row's drive, name and device are not compared.
        if (c.error) continue;
        EXPECT_EQ(parsed.device, c.device) << c.typed;
        // Option text is not padded, so it is compared at its own length: "com1:" gives an empty
        // text, and 64 characters are the longest accepted.
        if (c.device == k_device_com1 || c.device == k_device_com2) {
            EXPECT_EQ(
                std::string(reinterpret_cast<const char*>(parsed.options), parsed.options_length),
                c.eleven)
                << c.typed;
            continue;
        }
        EXPECT_EQ(parsed.file.drive, c.drive) << c.typed;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(parsed.file.name), 11), c.eleven)
            << c.typed;
    }
}

// Any typed name: either refused with 52 or 64, or read into a name whose bytes all come
// from what was typed, never reading past it.
TEST(ParseFileName, AnyTypedBytesAreReadSafely) {
    std::mt19937 random(1984);
    const std::string alphabet = "ABCxyz019.:@ /\\*?\"";
    for (int round = 0; round < 20000; ++round) {
        std::string typed(std::uniform_int_distribution<std::size_t>(0, 80)(random), ' ');
        for (char& c : typed) {
            // Every third round takes bytes of any value, control bytes included; the others draw
            // on letters, digits and separators, so that drives, dots and colons turn up often.
            c = round % 3 == 0 ? static_cast<char>(random()) : alphabet[random() % alphabet.size()];
        }
        // An exact-size copy, so that a read past the end is seen by the sanitizers.
        std::vector<std::uint8_t> bytes(typed.begin(), typed.end());
        const StringValue name = {static_cast<std::uint16_t>(bytes.size()), bytes.data()};
        ParsedFileName parsed = {};
        const std::optional<ErrorCode> raised =
            raised_code([&] { parsed = parse_file_name(name); });
        if (raised) {
            ASSERT_TRUE(*raised == k_error_bad_file_number || *raised == k_error_bad_file_name);
            continue;
        }
        if (parsed.device == k_device_com1 || parsed.device == k_device_com2) {
            ASSERT_LE(parsed.options_length, 64);
            continue;
        }
        ASSERT_LE(parsed.file.drive, 25);
        for (const std::uint8_t byte : parsed.file.name) {
            // A blank may be padding. Any other byte must occur in the typed name unchanged, so a
            // parser that folded the case of letters would fail here.
            ASSERT_TRUE(byte == ' ' || std::find(bytes.begin(), bytes.end(), byte) != bytes.end());
            ASSERT_GE(byte, 0x20) << "a control byte in the name";
            ASSERT_NE(byte, '.') << "a dot stored in the name";
        }
    }
}

}  // namespace
