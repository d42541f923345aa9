// The fatal report over the in-memory machine: the message table, the report's lines and
// location, the end with status 3, and the codes of a disk's hardware failures.
#include <gtest/gtest.h>

#include <string>

#include "runtime/console/print_steps.h"
#include "runtime/files/record_file.h"
#include "runtime/lifecycle/startup.h"
#include "runtime/lifecycle/termination.h"
#include "runtime/platform/doubles/memory_files.h"
#include "runtime/values/string_operations.h"
#include "runtime/values/string_space.h"
#include "support/memory_console.h"
#include "support/raised_errors.h"

namespace {

TEST(ErrorMessage, EveryCodeHasItsTextAndOthersAreUnprintable) {
    // The last four rows lie outside the table: 0 and 1 are below its first code, 73 is just past
    // its last code 72, and 255 is far beyond.
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {5, "Illegal function call"},
        {6, "Overflow"},
        {7, "Out of memory"},
        {11, "Division by zero"},
        {14, "Out of string space"},
        {16, "String formula too complex"},
        {24, "Device Timeout"},
        {50, "FIELD overflow"},
        {52, "Bad file number"},
        {54, "Bad file mode"},
        {55, "File already open"},
        {57, "Device I/O Error"},
        {61, "Disk full"},
        {63, "Bad record number"},
        {64, "Bad file name"},
        {67, "Too many files"},
        {68, "Device Unavailable"},
        {69, "Communication buffer overflow"},
        {70, "Disk Write Protect"},
        {71, "Disk not Ready"},
        {72, "Disk Media Error"},
        {0, "Unprintable error"},
        {1, "Unprintable error"},
        {73, "Unprintable error"},
        {255, "Unprintable error"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(error_message(static_cast<ErrorCode>(c.code)), c.text) << c.code;
    }
}

TEST(CriticalErrorHandler, KindsBecomeTheDiskCodes) {
    // Kind 0 is the write protect error and kind 2 the drive that is not ready. The other kinds
    // tried here fall to the media error, 72.
    const struct {
        int kind;
        ErrorCode code;
    } cases[] = {{0, 70}, {2, 71}, {1, 72}, {12, 72}, {255, 72}};
    for (const auto& c : cases) {
        EXPECT_EQ(raised_code([&] { critical_error_handler(c.kind); }), c.code) << c.kind;
    }
}

// Whether a report line has the form "<message> at address XXXX:XXXX".
bool is_report_line(const std::string& row, const std::string& message) {
    const std::string prefix = message + " at address ";
    // The 9 characters behind the prefix are four hex digits, a colon and four more. Checking the
    // length first keeps the loop below from accepting a report that is cut short or has text
    // after it.
    if (row.size() != prefix.size() + 9 || row.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    for (std::size_t i = prefix.size(); i < row.size(); ++i) {
        const char c = row[i];
        const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
        // The colon belongs at the fifth place behind the prefix. For "Overflow" the prefix has 20
        // characters, so the colon is at index 24 and the row is 29 long.
        if (i == prefix.size() + 4 ? c != ':' : !hex) return false;
    }
    return true;
}

// One byte is too short for a 16-bit integer, so decoding it raises "Illegal function call".
const std::uint8_t k_one_byte[1] = {5};

void decode_one_byte_after_output() {
    print_text(string_of("text"));
    // The error ends the program here, so the line "never" is not printed and end_program is not
    // reached.
    int16_from_bytes(StringValue{1, k_one_byte});
    print_line(string_of("never"));
    end_program();
}

TEST(FatalReport, IsOneLineBetweenLineBreaksAndEndsWithStatus3) {
    memory_platform_reset(80, 25);
    EXPECT_EQ(start_program(memory_platform(), decode_one_byte_after_output), 3);
    EXPECT_EQ(memory_row_trimmed(0), "text");
    EXPECT_TRUE(is_report_line(memory_row_trimmed(1), "Illegal function call"))
        << memory_row_trimmed(1);
    EXPECT_EQ(memory_row_trimmed(2), "");
    EXPECT_EQ(memory_row_trimmed(3), "");
    // The cursor counts from 1, so "4,1" is the row with index 3, two below the report.
    EXPECT_EQ(hardware_cursor(), "4,1");
    EXPECT_EQ(g_run.termination_status, 3);
    EXPECT_TRUE(g_memory_machine.display_closed);
    // The report makes no sound.
    EXPECT_TRUE(g_memory_machine.tones.empty());
}

void fail_at_column_1() {
    print_line(string_of("line"));
    // The line printed before leaves the cursor at column 1, so the report's leading break
    // produces an empty row instead of ending a started one.
    int16_from_bytes(k_empty_string);
}

TEST(FatalReport, AtColumn1AnEmptyLineComesFirst) {
    memory_platform_reset(80, 25);
    EXPECT_EQ(start_program(memory_platform(), fail_at_column_1), 3);
    EXPECT_EQ(memory_row_trimmed(0), "line");
    EXPECT_EQ(memory_row_trimmed(1), "");
    EXPECT_TRUE(is_report_line(memory_row_trimmed(2), "Illegal function call"));
    EXPECT_EQ(memory_row_trimmed(3), "");
    // One row lower than in the test above, because the empty row comes before the report.
    EXPECT_EQ(hardware_cursor(), "5,1");
}

TEST(FatalReport, TheLocationIsTheSameOnEveryRun) {
    memory_platform_reset(80, 25);
    start_program(memory_platform(), decode_one_byte_after_output);
    // The whole row is compared, so the address digits have to agree as well as the message.
    const std::string first = memory_row_trimmed(1);
    memory_platform_reset(80, 25);
    start_program(memory_platform(), decode_one_byte_after_output);
    EXPECT_EQ(memory_row_trimmed(1), first);
}

// A run-time operation that fails inside another operation it calls.
void outer_operation(std::source_location site = std::source_location::current()) {
    // The call object is made from the caller's site and lives while the inner operation fails, so
    // the error is located at this outer call and not at the line below.
    const RuntimeCall call(site);
    int16_from_bytes(k_empty_string);
}

ErrorLocation location_raised_by(void (*operation)(std::source_location),
                                 std::source_location site) {
    // Has to live across the call, since it turns a raised error into the exception caught below
    // instead of the end of the program.
    const CatchRaisedErrors catching;
    try {
        operation(site);
    } catch (const RaisedInTest& raised) {
        return raised.location;
    }
    ADD_FAILURE() << "nothing was raised";
    return {};
}

// Two main routines that end at different places, each with a close that fails at the end.
void end_with_a_failing_close_here() {
    open_record_file(string_constant("R"), 1, string_constant("A.DBF"), 32);
    // The fault is set after the open and strikes once, so it meets the close that end_program
    // makes for the file left open.
    memory_files_inject_fault(MemoryFileOperation::close, 1, MemoryFaultRepeat::once,
                              memory_fault_critical(k_critical_media_error));
    end_program();
}

void end_with_a_failing_close_there() {
    open_record_file(string_constant("R"), 1, string_constant("A.DBF"), 32);
    memory_files_inject_fault(MemoryFileOperation::close, 1, MemoryFaultRepeat::once,
                              memory_fault_critical(k_critical_media_error));
    print_line(string_constant("ending"));
    // The same failure as above, but from a different call of end_program, which is what the
    // report should tell apart.
    end_program();
}

std::string report_of(void (*main_routine)()) {
    memory_platform_reset(80, 25);
    EXPECT_EQ(start_program(memory_platform(), main_routine), 3);
    for (int row = 0; row < 25; ++row) {
        const std::string text = memory_row_trimmed(row);
        // Returns the four digits behind the colon, the half of the address that the tests
        // compare.
        if (text.rfind("Disk Media Error at address ", 0) == 0) return text.substr(text.size() - 4);
    }
    ADD_FAILURE() << "no report";
    return "";
}

TEST(ErrorLocation, AFailingCloseAtTheEndReportsTheMainRoutinesEnd) {
    const std::string here = report_of(end_with_a_failing_close_here);
    // The same routine is run twice first, so the difference checked next comes from the place of
    // the call and not from a change between runs.
    EXPECT_EQ(report_of(end_with_a_failing_close_here), here);
    EXPECT_NE(report_of(end_with_a_failing_close_there), here);
}

TEST(ErrorLocation, AFailureDeepInsideReportsTheOutermostCall) {
    // The two sites stand on different lines, which is what makes them different locations.
    const std::source_location here = std::source_location::current();
    const std::source_location elsewhere = std::source_location::current();
    // `nested` and `direct` are given the same site. Their offsets agree only if the inner
    // operation's own call site is ignored when it fails inside outer_operation.
    const ErrorLocation nested =
        location_raised_by([](std::source_location site) { outer_operation(site); }, here);
    const ErrorLocation direct = location_raised_by(
        [](std::source_location site) { int16_from_bytes(k_empty_string, site); }, here);
    const ErrorLocation other = location_raised_by(
        [](std::source_location site) { int16_from_bytes(k_empty_string, site); }, elsewhere);
    EXPECT_EQ(nested.offset, direct.offset);
    // Shows that the offset depends on the site, since a constant offset would also pass the check
    // above.
    EXPECT_NE(direct.offset, other.offset);
}

}  // namespace
