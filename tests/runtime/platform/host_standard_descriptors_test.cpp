// The standard descriptors held at the start, in a child process that closes some of them
// first: each closed one is the null device afterwards, open ones are left as they are, and
// a stand-in that is missing or no device leaves the program told to end, with a line on
// stderr where stderr is open.
#include "runtime/platform/host/host_standard_descriptors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

// Found by gtest through the enumeration's namespace, the global one.
void PrintTo(StandardDescriptors result, std::ostream* out) {
    *out << (result == StandardDescriptors::held ? "held" : "left_closed");
}

namespace {

// What a standard descriptor is after the call.
enum class Descriptor : char {
    // Letters, so that each state crosses the report pipe as one byte and shows as a readable
    // character when a comparison fails.
    closed = 'c',
    null_device = 'n',  // /dev/null
    as_it_was = 'p',    // the pipe the child put there before closing the others
    other = 'o',
};

struct ChildReport {
    StandardDescriptors result = StandardDescriptors::held;
    std::array<Descriptor, 3> descriptors = {};
    std::string said_on_stderr;
    bool reported = false;
};

// A failed fstat is taken to mean a closed descriptor. The null device is known by its device
// number rather than its path, and any FIFO counts as the pipe put there earlier.
Descriptor descriptor_state(int fd, dev_t null_device) {
    struct stat status = {};
    if (fstat(fd, &status) != 0) return Descriptor::closed;
    if (S_ISCHR(status.st_mode) && status.st_rdev == null_device) return Descriptor::null_device;
    if (S_ISFIFO(status.st_mode)) return Descriptor::as_it_was;
    return Descriptor::other;
}

// In a child: 0, 1 and 2 made pipes, those of `closed` closed, then the call with `stand_in`.
ChildReport hold_in_a_child(const std::vector<int>& closed, const char* stand_in) {
    struct stat null_status = {};
    EXPECT_EQ(stat("/dev/null", &null_status), 0);
    int report[2];
    int streams[2];
    int error[2];
    if (pipe2(report, O_CLOEXEC) != 0 || pipe2(streams, O_CLOEXEC) != 0 ||
        pipe2(error, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipes";
        return {};
    }
    // The work is done in a child because closing 0, 1 and 2 here would take them from the test
    // program itself.
    const pid_t child = fork();
    if (child == 0) {
        dup2(streams[0], STDIN_FILENO);
        dup2(streams[1], STDOUT_FILENO);
        dup2(error[1], STDERR_FILENO);
        for (const int fd : closed) close(fd);
        char line[4];
        // Four bytes go back: the result, then one state for each of 0, 1 and 2. With stdin closed
        // and replaced they are held, 'n', 'p', 'p'.
        line[0] = static_cast<char>(host_standard_descriptors_hold_with(stand_in));
        for (int fd = 0; fd < 3; ++fd) {
            line[1 + fd] = static_cast<char>(descriptor_state(fd, null_status.st_rdev));
        }
        // _exit skips the exit handlers and the stdio buffers copied from the parent, which would
        // otherwise run or be flushed twice.
        _exit(write(report[1], line, sizeof line) == sizeof line ? 0 : 1);
    }
    // The parent's copies of the write ends have to go before reading; while one is open, the
    // reads below could wait for an end of file that cannot come.
    close(report[1]);
    close(streams[0]);
    close(streams[1]);
    close(error[1]);
    ChildReport got;
    char line[4];
    // A write this small to a pipe is atomic, so one read gets the four bytes whole; a child that
    // died before writing gives 0 and leaves reported false.
    got.reported = read(report[0], line, sizeof line) == sizeof line;
    if (got.reported) {
        got.result = static_cast<StandardDescriptors>(line[0]);
        for (int fd = 0; fd < 3; ++fd) got.descriptors[fd] = static_cast<Descriptor>(line[1 + fd]);
    }
    char said[512];
    // Ends once the child has exited, as its copies of error[1] are closed then.
    for (ssize_t n; (n = read(error[0], said, sizeof said)) > 0;)
        got.said_on_stderr.append(said, n);
    close(report[0]);
    close(error[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return got;
}

TEST(HostStandardDescriptors, EachClosedOneIsTheNullDeviceOrTheProgramIsToldToEnd) {
    char plain_file[] = "/tmp/hdrmend_not_a_device_XXXXXX";
    const int made = mkstemp(plain_file);
    ASSERT_GE(made, 0);
    close(made);
    using enum Descriptor;
    const struct {
        const char* rule;
        std::vector<int> closed;
        const char* stand_in;
        StandardDescriptors result;
        std::array<Descriptor, 3> after;
        // False in the last case although the call fails: descriptor 0 ends the work while 2 is
        // still closed, so there is nowhere to write the line.
        bool said;
    } cases[] = {
        {"none closed: nothing opened",
         {},
         "/nonexistent",
         StandardDescriptors::held,
         {as_it_was, as_it_was, as_it_was},
         false},
        {"stdin closed",
         {0},
         "/dev/null",
         StandardDescriptors::held,
         {null_device, as_it_was, as_it_was},
         false},
        {"stdout closed",
         {1},
         "/dev/null",
         StandardDescriptors::held,
         {as_it_was, null_device, as_it_was},
         false},
        {"stderr closed",
         {2},
         "/dev/null",
         StandardDescriptors::held,
         {as_it_was, as_it_was, null_device},
         false},
        {"stdin and stderr closed",
         {0, 2},
         "/dev/null",
         StandardDescriptors::held,
         {null_device, as_it_was, null_device},
         false},
        {"all three closed",
         {0, 1, 2},
         "/dev/null",
         StandardDescriptors::held,
         {null_device, null_device, null_device},
         false},
        {"no stand-in: left closed and said",
         {1},
         "/nonexistent",
         StandardDescriptors::left_closed,
         {as_it_was, closed, as_it_was},
         true},
        {"a plain file as the stand-in: closed again and said",
         {0},
         plain_file,
         StandardDescriptors::left_closed,
         {closed, as_it_was, as_it_was},
         true},
        {"the first that fails ends the work",
         {0, 2},
         "/nonexistent",
         StandardDescriptors::left_closed,
         {closed, as_it_was, closed},
         false},
    };
    for (const auto& c : cases) {
        const ChildReport got = hold_in_a_child(c.closed, c.stand_in);
        ASSERT_TRUE(got.reported) << c.rule;
        EXPECT_EQ(got.result, c.result) << c.rule;
        for (int fd = 0; fd < 3; ++fd) {
            EXPECT_EQ(static_cast<char>(got.descriptors[fd]), static_cast<char>(c.after[fd]))
                << c.rule << ": descriptor " << fd;
        }
        if (c.said) {
            // Searching back from position 0 can match at the start alone, so this tests the
            // prefix. It also catches silence, which the next check would let through: for an
            // empty string both find and size() - 1 give npos.
            EXPECT_EQ(got.said_on_stderr.rfind("hdrmend: ", 0), 0u) << c.rule;
            // The first newline being the last character means exactly one line was written.
            EXPECT_EQ(got.said_on_stderr.find('\n'), got.said_on_stderr.size() - 1) << c.rule;
        } else {
            EXPECT_EQ(got.said_on_stderr, "") << c.rule;
        }
    }
    unlink(plain_file);
}

}  // namespace
