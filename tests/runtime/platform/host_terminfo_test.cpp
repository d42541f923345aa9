// The look-up of a terminal type's entry, over folders in a scratch directory named by
// $TERMINFO, $HOME and $TERMINFO_DIRS: which folder wins, which files are passed over, and
// the names refused. Where ncurses finds the same entry, setupterm is asked too, on the
// same environment; where this look-up means to differ (the hexadecimal folders, a file too
// large, a name starting with '.', a FIFO ncurses would wait on) only its own answer is held.
#include "runtime/platform/host/host_terminfo.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/terminfo_entries.h"

// <term.h> defines a macro for every capability's long name: it comes last.
#include <term.h>

namespace {

namespace fs = std::filesystem;

constexpr const char* k_test_type = "hdrmend-test";

// An entry whose el (place 6) is `marker`, with the clear and cup a screen needs.
std::string marked_entry(const std::string& marker) {
    TerminfoSource source;
    source.strings.assign(11, k_stored_absent);
    source.strings[5] = stored("\x1b[H\x1b[2J");
    source.strings[6] = stored(marker);
    source.strings[10] = stored("\x1b[%i%p1%d;%p2%dH");
    return build_terminfo_entry(source).bytes;
}

// The first of these the system folders hold: the type a case puts in front of them.
std::string system_type() {
    for (const char* type : {"vt100", "xterm", "linux", "ansi", "dumb"}) {
        for (const char* folder : {"/lib/terminfo", "/usr/share/terminfo"}) {
            if (fs::exists(fs::path(folder) / std::string(1, type[0]) / type)) return type;
        }
    }
    return {};
}

// What one type's look-up gives: its el, or "(none)".
std::string el_found(const std::string& name) {
    auto found = std::make_unique<HostTerminfoEntry>();
    host_terminfo_find(name.c_str(), *found);
    const TerminfoValue el = terminfo_string(found->entry, TerminfoString::el);
    return el.presence == TerminfoPresence::present ? std::string(el.text) : "(none)";
}

std::string el_of_setupterm(const std::string& name) {
    const int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    int error = 0;
    std::string result = "(none)";
    if (setupterm(name.c_str(), fd, &error) == 0) {  // curses' OK
        const char* el = tigetstr("el");
        if (el != nullptr && el != reinterpret_cast<char*>(-1)) result = el;
        del_curterm(cur_term);
    }
    close(fd);
    return result;
}

// A scratch directory with folders "terminfo", "home/.terminfo", "dirs1" and "dirs2", and
// the environment pointed at it; restored afterwards.
class ScratchDatabase {
  public:
    ScratchDatabase() {
        char pattern[] = "/tmp/hdrmend-terminfo-XXXXXX";
        root_ = mkdtemp(pattern);
        for (const char* variable : {"TERMINFO", "TERMINFO_DIRS", "HOME"}) {
            const char* value = std::getenv(variable);
            saved_.push_back({variable, value != nullptr, value != nullptr ? value : ""});
            unsetenv(variable);
        }
        setenv("HOME", (root_ / "home").c_str(), 1);
    }
    ~ScratchDatabase() {
        for (const Saved& saved : saved_) {
            if (saved.set) {
                setenv(saved.variable, saved.value.c_str(), 1);
            } else {
                unsetenv(saved.variable);
            }
        }
        std::error_code error;
        fs::remove_all(root_, error);
    }
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

    fs::path folder(const std::string& name) const { return root_ / name; }

    // Writes `bytes` as <folder>/<leaf>/<name>.
    void put(const std::string& folder_name, const std::string& leaf, const std::string& name,
             const std::string& bytes) const {
        const fs::path file = folder(folder_name) / leaf / name;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
    }

  private:
    struct Saved {
        const char* variable;
        bool set;
        std::string value;
    };
    fs::path root_;
    std::vector<Saved> saved_;
};

std::string first_character(const std::string& name) { return name.substr(0, 1); }

std::string hex_of_first(const std::string& name) {
    char leaf[3];
    std::snprintf(leaf, sizeof leaf, "%02x", static_cast<unsigned char>(name[0]));
    return leaf;
}

enum class Form { first_character, hex };
enum class Content { entry, damaged, too_large, fifo, folder };

struct Placement {
    const char* folder;
    Form form;
    Content content;
    const char* marker;
};

struct LookupCase {
    const char* what;
    bool system_type;  // the type is one the system folders hold, else k_test_type
    std::vector<Placement> placements;
    bool set_terminfo;        // $TERMINFO names the folder "terminfo"
    const char* folder_list;  // $TERMINFO_DIRS, "dirs1" and "dirs2" standing for those folders
    const char* expected;     // the el found; null: the system entry's
    bool ncurses_agrees;
};

const LookupCase k_lookup_cases[] = {
    {"TERMINFO comes before ~/.terminfo",
     false,
     {{"terminfo", Form::first_character, Content::entry, "A"},
      {"home/.terminfo", Form::first_character, Content::entry, "B"}},
     true,
     nullptr,
     "A",
     true},
    {"~/.terminfo comes before TERMINFO_DIRS",
     false,
     {{"home/.terminfo", Form::first_character, Content::entry, "B"},
      {"dirs1", Form::first_character, Content::entry, "C"}},
     false,
     "dirs1",
     "B",
     true},
    {"TERMINFO_DIRS is read in its order",
     false,
     {{"dirs1", Form::first_character, Content::entry, "C"},
      {"dirs2", Form::first_character, Content::entry, "D"}},
     false,
     "dirs2:dirs1",
     "D",
     true},
    {"TERMINFO_DIRS comes before the system folders",
     true,
     {{"dirs1", Form::first_character, Content::entry, "C"}},
     false,
     "dirs1",
     "C",
     true},
    {"an empty element of TERMINFO_DIRS stands for /etc/terminfo alone",
     true,
     {{"dirs1", Form::first_character, Content::entry, "C"}},
     false,
     ":dirs1",
     "C",
     true},
    {"the system folders come last",
     true,
     {{"dirs1", Form::first_character, Content::damaged, "C"}},
     false,
     "dirs1",
     nullptr,
     true},
    {"a damaged entry is passed over",
     false,
     {{"terminfo", Form::first_character, Content::damaged, "A"},
      {"home/.terminfo", Form::first_character, Content::entry, "B"}},
     true,
     nullptr,
     "B",
     true},
    {"a folder in the entry's place is passed over",
     false,
     {{"terminfo", Form::first_character, Content::folder, "A"},
      {"home/.terminfo", Form::first_character, Content::entry, "B"}},
     true,
     nullptr,
     "B",
     true},
    {"a FIFO in the entry's place is passed over without waiting",
     false,
     {{"terminfo", Form::first_character, Content::fifo, "A"},
      {"home/.terminfo", Form::first_character, Content::entry, "B"}},
     true,
     nullptr,
     "B",
     false},
    {"a file larger than an entry may be is passed over",
     false,
     {{"terminfo", Form::first_character, Content::too_large, "A"},
      {"home/.terminfo", Form::first_character, Content::entry, "B"}},
     true,
     nullptr,
     "B",
     false},
    {"the hexadecimal folder is looked in",
     false,
     {{"terminfo", Form::hex, Content::entry, "A"}},
     true,
     nullptr,
     "A",
     false},
    {"the first character's folder comes before the hexadecimal one",
     false,
     {{"terminfo", Form::hex, Content::entry, "H"},
      {"terminfo", Form::first_character, Content::entry, "A"}},
     true,
     nullptr,
     "A",
     true},
    {"nothing anywhere", false, {}, true, "dirs1:dirs2", "(none)", true},
};

// Failures name the case rather than dump its bytes.
void PrintTo(const LookupCase& c, std::ostream* out) { *out << c.what; }

class HostTerminfoLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(HostTerminfoLookup, FindsTheEntryNcursesFinds) {
    const LookupCase& c = GetParam();
    const std::string name = c.system_type ? system_type() : k_test_type;
    if (name.empty()) GTEST_SKIP() << "no usual terminal type in the system folders";
    if (c.system_type && fs::exists(fs::path("/etc/terminfo") / first_character(name) / name)) {
        GTEST_SKIP() << "/etc/terminfo holds " << name << " here";
    }
    const std::string system_el = el_of_setupterm(name);
    const ScratchDatabase database;
    for (const Placement& placement : c.placements) {
        const std::string leaf =
            placement.form == Form::hex ? hex_of_first(name) : first_character(name);
        const fs::path place = database.folder(placement.folder) / leaf;
        fs::create_directories(place);
        const std::string entry = marked_entry(placement.marker);
        switch (placement.content) {
            case Content::entry: database.put(placement.folder, leaf, name, entry); break;
            case Content::damaged:
                database.put(placement.folder, leaf, name, entry.substr(0, entry.size() / 2));
                break;
            case Content::too_large: {
                std::string large = entry;
                large.resize(k_terminfo_entry_limit + 1, '\0');
                database.put(placement.folder, leaf, name, large);
                break;
            }
            case Content::fifo: ASSERT_EQ(mkfifo((place / name).c_str(), 0600), 0); break;
            case Content::folder: fs::create_directories(place / name); break;
        }
    }
    if (c.set_terminfo) setenv("TERMINFO", database.folder("terminfo").c_str(), 1);
    if (c.folder_list != nullptr) {
        std::string list = c.folder_list;
        for (const char* folder : {"dirs1", "dirs2"}) {
            const std::size_t at = list.find(folder);
            if (at != std::string::npos) list.replace(at, 5, database.folder(folder).string());
        }
        setenv("TERMINFO_DIRS", list.c_str(), 1);
    }

    const std::string expected = c.expected != nullptr ? c.expected : system_el;
    EXPECT_EQ(el_found(name), expected);
    if (c.ncurses_agrees) {
        EXPECT_EQ(el_of_setupterm(name), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(DatabaseFolders, HostTerminfoLookup, ::testing::ValuesIn(k_lookup_cases),
                         [](const ::testing::TestParamInfo<LookupCase>& param_info) {
                             std::string name;
                             for (const char* p = param_info.param.what; *p != '\0'; ++p) {
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             }
                             return name;
                         });

// A name that would lead the path out of its folder, or to a hidden file, finds nothing even
// where a file lies at the path it would make; a name as long as a file name may be is
// still looked up.
TEST(HostTerminfoNames, RefusesNamesThatWouldSteerThePath) {
    const ScratchDatabase database;
    setenv("TERMINFO", database.folder("terminfo").c_str(), 1);
    const std::string entry = marked_entry("A");
    database.put("terminfo", "t", "t/evil", entry);  // where "t/evil" would lead
    database.put("terminfo", ".", ".hidden", entry);
    const std::string longest(NAME_MAX, 'l');
    database.put("terminfo", "l", longest, entry);

    EXPECT_EQ(el_found("t/evil"), "(none)");
    EXPECT_EQ(el_found(".hidden"), "(none)");
    EXPECT_EQ(el_found(""), "(none)");
    EXPECT_EQ(el_found(longest), "A");
    auto found = std::make_unique<HostTerminfoEntry>();
    host_terminfo_find(nullptr, *found);
    EXPECT_FALSE(found->entry.usable);
}

}  // namespace
