// The terminfo reader and the parameter expansion held against ncurses, whose setupterm,
// tigetstr, tiparm and tputs they replace in the program: every entry of the system's
// terminfo folders, each standard string and the extended ones the terminal uses, cup, csr,
// Ss and sgr expanded over a grid of parameters, the bytes the terminal is sent for each
// capability the host terminal uses, a table of patterns that exercises each operation, and
// every cut of each system entry.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "runtime/platform/host/host_terminfo.h"
#include "runtime/platform/text/key_decoder.h"
#include "runtime/platform/text/terminfo_entry.h"
#include "runtime/platform/text/terminfo_keys.h"
#include "runtime/platform/text/terminfo_parameters.h"
#include "support/terminfo_entries.h"

// <term.h> defines a macro for every capability's long name: it comes last.
#include <term.h>

namespace {

const char* const k_system_folders[] = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};

// Types a Debian system is likely to have; a few of them must be there for the comparison to
// say anything.
const char* const k_well_known_types[] = {
    "xterm",         "xterm-256color", "screen", "screen-256color", "tmux",
    "tmux-256color", "linux",          "vt100",  "vt220",           "rxvt",
    "rxvt-unicode",  "putty",          "st",     "alacritty",       "kitty",
    "foot",          "ansi",           "dumb"};
constexpr int k_least_well_known_present = 3;

// The extended strings the terminal uses, others real entries have, names of extended flags
// and numbers (no strings), and one no entry has.
const char* const k_extended_names[] = {
    "Ss", "Se", "kLFT5", "kRIT5", "kHOM5", "kEND5", "kNXT5", "kPRV5", "Cs", "Cr",  "Ms",
    "E3", "XM", "kDC5",  "kUP5",  "kDN5",  "smxx",  "AX",    "XT",    "U8", "RGB", "hdrmend-none"};

using Text = std::optional<std::string>;

Text ours(const TerminfoValue& value) {
    if (value.presence != TerminfoPresence::present) return std::nullopt;
    return std::string(value.text);
}

Text theirs(const char* value) {
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return std::nullopt;
    return std::string(value);
}

std::string shown(const Text& text) {
    if (!text) return "(none)";
    std::string result = "\"";
    for (unsigned char byte : *text) {
        char item[8];
        std::snprintf(item, sizeof item, byte >= 0x20 && byte < 0x7F ? "%c" : "\\x%02x", byte);
        result += item;
    }
    return result + "\"";
}

// The names of the entries in the system folders: <folder>/<c>/<name>, or a hex subfolder.
std::vector<std::string> system_type_names() {
    std::set<std::string> names;
    for (const char* folder : k_system_folders) {
        std::error_code error;
        for (const auto& sub : std::filesystem::directory_iterator(folder, error)) {
            const std::string leaf = sub.path().filename().string();
            if (!sub.is_directory() || (leaf.size() != 1 && leaf.size() != 2)) continue;
            for (const auto& file : std::filesystem::directory_iterator(sub.path(), error)) {
                if (file.is_regular_file()) names.insert(file.path().filename().string());
            }
        }
    }
    return {names.begin(), names.end()};
}

// ncurses' reading of a type, through setupterm on /dev/null, as the program used it. A
// printing terminal's type is refused, yet setupterm has set it up: it is freed all the same.
class NcursesTerminal {
  public:
    explicit NcursesTerminal(const std::string& name) : fd_(open("/dev/null", O_RDWR | O_CLOEXEC)) {
        int error = 0;
        TERMINAL* const before = cur_term;
        known_ = setupterm(name.c_str(), fd_, &error) == 0;  // curses' OK
        terminal_ = cur_term != before ? cur_term : nullptr;
    }
    ~NcursesTerminal() {
        if (terminal_ != nullptr) del_curterm(terminal_);
        close(fd_);
    }
    NcursesTerminal(const NcursesTerminal&) = delete;
    NcursesTerminal& operator=(const NcursesTerminal&) = delete;
    bool known() const { return known_; }

  private:
    int fd_;
    bool known_;
    TERMINAL* terminal_;  // what setupterm made, or nullptr
};

// Our reading of a type, found as the program finds it.
struct OurTerminal {
    std::unique_ptr<HostTerminfoEntry> found = std::make_unique<HostTerminfoEntry>();

    explicit OurTerminal(const std::string& name) { host_terminfo_find(name.c_str(), *found); }
    const TerminfoEntry& entry() const { return found->entry; }
    bool known() const {
        return entry().usable && !terminfo_flag(entry(), TerminfoFlag::gn) &&
               !terminfo_flag(entry(), TerminfoFlag::hc);
    }
};

TerminfoString place_of(const char* capability) {
    int place = 0;
    while (strnames[place] != nullptr && std::strcmp(strnames[place], capability) != 0) ++place;
    return static_cast<TerminfoString>(place);
}

std::string tiparm_of(const std::string& pattern, const TerminfoParameters& p) {
    const char* result = tiparm(pattern.c_str(), p.values[0], p.values[1], p.values[2], p.values[3],
                                p.values[4], p.values[5], p.values[6], p.values[7], p.values[8]);
    return result != nullptr ? result : "(null)";
}

std::string parameters_shown(const TerminfoParameters& p) {
    std::string text;
    for (int value : p.values) text += (text.empty() ? "" : ",") + std::to_string(value);
    return text;
}

// What tputs sends, collected; its delays are neither slept nor sent as pad bytes, as the
// program sends none.
std::string g_tputs_sent;

int tputs_collect(int byte) {
    g_tputs_sent.push_back(static_cast<char>(byte));
    return byte;
}

std::string tputs_of(const std::string& text) {
    xon_xoff = 1;
    no_pad_char = 0;
    g_tputs_sent.clear();
    tputs(text.c_str(), 1, tputs_collect);
    return g_tputs_sent;
}

class SystemEntries : public ::testing::Test {
  protected:
    void SetUp() override {
        names_ = system_type_names();
        int well_known = 0;
        for (const char* type : k_well_known_types) {
            well_known += std::find(names_.begin(), names_.end(), type) != names_.end() ? 1 : 0;
        }
        ASSERT_GE(well_known, k_least_well_known_present)
            << "too few of the usual terminal types in the system's terminfo folders";
    }
    std::vector<std::string> names_;
};

TEST_F(SystemEntries, GiveEachStringAsTigetstrGivesIt) {
    for (const std::string& name : names_) {
        const OurTerminal our(name);
        const NcursesTerminal their(name);
        ASSERT_EQ(our.known(), their.known()) << name;
        if (!their.known()) continue;
        for (int place = 0; strnames[place] != nullptr; ++place) {
            const Text mine =
                ours(terminfo_string(our.entry(), static_cast<TerminfoString>(place)));
            const Text reference = theirs(tigetstr(strnames[place]));
            EXPECT_EQ(mine, reference) << name << " " << strnames[place] << ": " << shown(mine)
                                       << " against " << shown(reference);
        }
        for (const char* capability : k_extended_names) {
            const Text mine = ours(terminfo_extended_string(our.entry(), capability));
            const Text reference = theirs(tigetstr(capability));
            EXPECT_EQ(mine, reference) << name << " " << capability << ": " << shown(mine)
                                       << " against " << shown(reference);
        }
    }
}

// Each different pattern once, with the first type that holds it.
struct PatternSource {
    std::string type;
    bool boolean_parameters;  // sgr: nine on/off parameters rather than a grid of two
};

TEST_F(SystemEntries, ExpandCupCsrSsAndSgrAsTiparmDoes) {
    std::map<std::string, PatternSource> patterns;
    for (const std::string& name : names_) {
        const OurTerminal our(name);
        if (!our.known()) continue;
        const TerminfoValue values[] = {terminfo_string(our.entry(), TerminfoString::cup),
                                        terminfo_string(our.entry(), TerminfoString::csr),
                                        terminfo_extended_string(our.entry(), "Ss")};
        for (const TerminfoValue& value : values) {
            if (value.presence == TerminfoPresence::present) {
                patterns.emplace(std::string(value.text), PatternSource{name, false});
            }
        }
        const TerminfoValue sgr = terminfo_string(our.entry(), place_of("sgr"));
        if (sgr.presence == TerminfoPresence::present) {
            patterns.emplace(std::string(sgr.text), PatternSource{name, true});
        }
    }
    ASSERT_GE(patterns.size(), 3u);

    std::vector<int> grid;
    for (int value = 0; value <= 200; ++value) grid.push_back(value);
    for (int value : {-1, 255, 256, 999, 1000, 32767, 65535, INT_MAX}) grid.push_back(value);
    std::vector<TerminfoParameters> parameter_sets;
    for (int first : grid) {
        for (int second : grid) parameter_sets.push_back({{first, second}});
    }
    std::vector<TerminfoParameters> boolean_sets;
    for (int bits = 0; bits < 512; ++bits) {
        TerminfoParameters set = {};
        for (int i = 0; i < 9; ++i) set.values[i] = (bits >> i) & 1;
        boolean_sets.push_back(set);
    }

    for (const auto& [pattern, source] : patterns) {
        const NcursesTerminal their(source.type);
        ASSERT_TRUE(their.known()) << source.type;
        TerminfoStaticVariables statics = {};
        int differences = 0;
        for (const TerminfoParameters& set :
             source.boolean_parameters ? boolean_sets : parameter_sets) {
            const std::string mine = terminfo_expand(pattern, set, statics);
            const std::string reference = tiparm_of(pattern, set);
            if (mine == reference || ++differences > 3) continue;
            ADD_FAILURE() << source.type << " " << shown(pattern) << " with "
                          << parameters_shown(set) << ": " << shown(mine) << " against "
                          << shown(reference);
        }
    }
}

// The capabilities the host terminal sends as they stand, and the parameters it gives the
// others: every place of its 80 x 25 grid, every scroll region in it, and each cursor shape.
const char* const k_sent_as_they_stand[] = {"clear", "sgr0",  "el",  "ed",   "ind",  "cr",
                                            "civis", "cnorm", "bel", "smkx", "rmkx", "cvvis"};

struct SentWithParameters {
    const char* capability;
    int first_count, second_count;  // the first parameter 0 to first_count - 1, the same second
};

const SentWithParameters k_sent_with_parameters[] = {
    {"cup", 25, 80}, {"csr", 25, 25}, {"Ss", 7, 1}};

// The bytes of the strings sent as they stand are tputs'. For the others, the padding is
// taken out of the pattern before it is expanded, so the reference is tiparm of what tputs
// makes of the pattern. That is tputs of tiparm's result too, but where the expansion makes
// a '$': tputs would read it as the start of padding (z100's cup at column 4 sends
// "$$<1*/>", which the terminal would show), so there the first comparison alone holds.
TEST_F(SystemEntries, SendTheBytesTputsSendsOfTiparm) {
    int compared = 0;
    std::set<std::string> patterns_seen;
    for (const std::string& name : names_) {
        const OurTerminal our(name);
        const NcursesTerminal their(name);
        if (!our.known() || !their.known()) continue;
        for (const char* capability : k_sent_as_they_stand) {
            const Text text = ours(terminfo_string(our.entry(), place_of(capability)));
            if (!text) continue;
            EXPECT_EQ(shown(terminfo_strip_padding(*text)), shown(tputs_of(*text)))
                << name << " " << capability << " " << shown(text);
            ++compared;
        }
        TerminfoStaticVariables statics = {};
        for (const SentWithParameters& sent : k_sent_with_parameters) {
            const TerminfoValue value =
                std::strcmp(sent.capability, "Ss") == 0
                    ? terminfo_extended_string(our.entry(), "Ss")
                    : terminfo_string(our.entry(), place_of(sent.capability));
            if (value.presence != TerminfoPresence::present) continue;
            const std::string pattern(value.text);
            // Each pattern once, with the first type that holds it.
            if (!patterns_seen.insert(pattern).second) continue;
            const std::string unpadded = tputs_of(pattern);
            int differences = 0;
            for (int first = 0; first < sent.first_count; ++first) {
                for (int second = 0; second < sent.second_count; ++second) {
                    const TerminfoParameters set = {{first, second}};
                    const std::string mine = terminfo_output(pattern, set, statics);
                    const std::string reference = tiparm_of(unpadded, set);
                    const bool same =
                        mine == reference && (mine.find('$') != std::string::npos ||
                                              mine == tputs_of(tiparm_of(pattern, set)));
                    ++compared;
                    if (same || ++differences > 3) continue;
                    ADD_FAILURE() << name << " " << sent.capability << " " << shown(pattern)
                                  << " with " << first << "," << second << ": " << shown(mine)
                                  << " against " << shown(reference) << " and "
                                  << shown(tputs_of(tiparm_of(pattern, set)));
                }
            }
        }
    }
    EXPECT_GT(compared, 0);
}

// What the decoder makes of the bytes, fed at once and then left to go stale.
std::vector<std::pair<int, int>> decoded(KeyDecoder& decoder, std::string_view bytes) {
    std::vector<std::pair<int, int>> keys;
    KeyOutput out = {};
    const auto take = [&] {
        for (std::size_t i = 0; i < out.count; ++i) {
            keys.emplace_back(out.keys[i].character_code, out.keys[i].scan_code);
        }
        out.count = 0;
    };
    for (const char byte : bytes) {
        key_decoder_feed(decoder, static_cast<std::uint8_t>(byte), 0, out);
        take();
    }
    key_decoder_flush_if_stale(decoder, key_decoder_sequence_wait(decoder), out);
    take();
    return keys;
}

// Each key string the decoder takes decodes to its key (to the last key of the same bytes,
// which took the place of the others); the usual types' escape sequences are all taken. (Older
// terminals send some the decoder does not read, ESC ? x and ESC a CR among them: those keys
// are refused there.)
TEST_F(SystemEntries, TeachTheDecoderEachOfTheirKeys) {
    int keys_taken = 0;
    for (const std::string& name : names_) {
        const OurTerminal our(name);
        if (!our.known()) continue;
        const bool usual = std::find(std::begin(k_well_known_types), std::end(k_well_known_types),
                                     name) != std::end(k_well_known_types);
        KeyDecoder decoder = {};
        KeySequenceAddition additions[k_terminfo_key_count];
        terminfo_add_keys(our.entry(), decoder, additions);
        for (std::size_t i = 0; i < k_terminfo_key_count; ++i) {
            const TerminfoValue value = terminfo_key_string(our.entry(), k_terminfo_keys[i]);
            if (value.presence != TerminfoPresence::present) continue;
            const bool escape_sequence = value.text.size() > 1 && value.text[0] == '\x1b';
            if (usual && escape_sequence && additions[i] != KeySequenceAddition::keypad) {
                EXPECT_EQ(additions[i], KeySequenceAddition::added)
                    << name << " key " << i << " " << shown(std::string(value.text));
            }
            if (additions[i] != KeySequenceAddition::added) continue;
            Keystroke expected = k_terminfo_keys[i].key;
            for (std::size_t later = i + 1; later < k_terminfo_key_count; ++later) {
                const TerminfoValue other =
                    terminfo_key_string(our.entry(), k_terminfo_keys[later]);
                if (other.presence == TerminfoPresence::present && other.text == value.text &&
                    additions[later] == KeySequenceAddition::added) {
                    expected = k_terminfo_keys[later].key;
                }
            }
            const std::vector<std::pair<int, int>> keys = decoded(decoder, value.text);
            EXPECT_EQ(
                keys,
                (std::vector<std::pair<int, int>>{{expected.character_code, expected.scan_code}}))
                << name << " key " << i << " " << shown(std::string(value.text));
            ++keys_taken;
        }
    }
    EXPECT_GT(keys_taken, 0);
}

// Cut anywhere, a system entry is either refused or read as its standard part alone.
TEST_F(SystemEntries, AreRefusedOrReadAsTheirStandardPartWhenCut) {
    for (const std::string& name : names_) {
        const OurTerminal whole(name);
        ASSERT_TRUE(whole.entry().usable) << name;
        const std::string_view bytes(whole.found->bytes, whole.found->size);
        int usable_cuts = 0;
        for (std::size_t size = 0; size < bytes.size(); ++size) {
            const ExactCopy cut(bytes, size);
            const TerminfoEntry entry = terminfo_entry_read(cut.view());
            if (!entry.usable) continue;
            ++usable_cuts;
            for (int place = 0; strnames[place] != nullptr; ++place) {
                const auto capability = static_cast<TerminfoString>(place);
                ASSERT_EQ(ours(terminfo_string(entry, capability)),
                          ours(terminfo_string(whole.entry(), capability)))
                    << name << " cut at " << size << ", " << strnames[place];
            }
            for (const char* capability : k_extended_names) {
                ASSERT_EQ(ours(terminfo_extended_string(entry, capability)), std::nullopt)
                    << name << " cut at " << size << ", " << capability;
            }
        }
        EXPECT_LE(usable_cuts, 2) << name;
    }
}

// Each operation against tiparm, over several sets of parameters, in one terminal: the
// static variables set by one row are read by the next, in both. Only patterns tiparm can
// take with numbers are here: a %s or %l after a %p1-%p9 makes it read that parameter as
// a string.
TEST(TerminfoExpansionReference, ExpandsEachOperationAsTiparmDoes) {
    const char* const patterns[] = {
        // Termcap style: the parameters on the stack, two at most, and %i's effect on them.
        "%d", "%d%d", "%c%c", "%d;%d;%d", "%i%d;%d", "%i%d%i%d", "%d%i%d", "%d%d%i", "%c%i%c",
        "%s%d", "%5s|", "%l%d", "%l%d%d", "%{1}%d%d%d", "%{1}%s%{1}%d%d%d", "%{1}%l%d%d%d",
        "%!%d%d", "%~%d%d%d", "%{1}%Pa%{2}%d%d%d", "%ga%ga%d%d%d%d", "%5%d%d", "%'a%d%d%d",
        "%{12%d%d%d", "%?%t%d%;%d", "%p0%d%d", "%gA%d%d", "%d%p1%d", "%:-5d|",
        // Formats.
        "%%", "%p1%d", "%p9%d%p8%d", "%p1%c", "%p1%03d", "%p1%x%p1%X%p1%o", "%p1%#x|%p1%#o|%p1%#X",
        "%p1%:-5d|", "%p1%.3d|", "%p1%5.3d|", "%p1%5.0d|", "%p1% d", "%p1%:#-8x|", "%p1%: 5d|",
        "%p1%::-5d|", "%p1%:5-d|", "%p1%-:5d|", "%p1%.3.4d|", "%p1%10001d|", "%p1%.d|", "%p1%5c|",
        "%p1%5+%d", "%p1%-5d", "%p1%+d", "%p1%#5X|",
        // Arithmetic, bits and logic.
        "%p1%p2%+%d", "%p1%p2%-%d", "%p1%p2%*%d", "%p1%p2%/%d", "%p2%p1%/%d", "%p1%p2%m%d",
        "%p2%p1%m%d", "%p1%{0}%/%d", "%p1%{0}%m%d", "%p1%p2%&%d", "%p1%p2%|%d", "%p1%p2%^%d",
        "%p1%p2%=%d", "%p1%p2%<%d", "%p1%p2%>%d", "%p1%p2%A%d", "%p1%{0}%A%d", "%p1%p2%O%d",
        "%p3%{0}%O%d", "%p1%!%d", "%p1%~%d", "%{2147483647}%p1%+%d", "%{99999999999}%d",
        "%p1%'x'%+%c", "\x1b=%p1%' '%+%c%p2%' '%+%c", "%{300}%c", "%p1%{256}%*%c|", "%{0}%c|",
        "%p1%p2%p3%p4%p5%p6%p7%p8%p9%d%d%d%d%d%d%d%d%d",
        "%{1}%{2}%{3}%{4}%{5}%{6}%{7}%{8}%{9}%{10}%{11}%{12}%{13}%{14}%{15}%{16}%{17}%{18}"
        "%{19}%{20}%{21}%d,%d,%d",
        // Variables: A-Z kept into the next rows, a-z cleared.
        "%p1%PA", "%gA%d", "%p2%Pz%gz%gz%*%d", "%gz%d", "%p1%Pa%p2%Pb%ga%gb%-%d",
        "%p3%PZ%gZ%gA%+%d", "%gZ%d",
        // %i.
        "%i%p1%d;%p2%d", "%p1%i%d%p1%d", "%i%i%p1%d", "\x1b[%i%p1%d;%p2%dH",
        // Conditionals.
        "%?%p1%{3}%=%tY%eN%;", "%?%p1%{3}%=%tA%e%p2%{7}%=%tB%eC%;",
        "%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%e%p1%{3}%=%tthree%eother%;", "%?%p1%t%?%p2%tA%eB%;%eC%;",
        "%?%p1%!%t%?%p2%tA%eB%;x%eC%;y", "%?%{0}%t%?%{1}%tA%;B%eC%;", "%?%{0}%t%%;X%eY%;",
        "%?%p1%tyes", "%?%p1%p2%>%t%p1%d%e%p2%d%;",
        // Malformed.
        "abc%", "%p", "%P", "%g", "%'", "%{", "%{5", "%p1%?", "%?%p1%t", "%e%p1%d", "%;%p1%d",
        "%t%p1%d", "%{-5}%d", "%zq", "%p1%Pq%d"};
    const TerminfoParameters parameter_sets[] = {{{3, 7, 11, 13, 17, 19, 23, 29, 31}},
                                                 {{0, 0, 0, 0, 0, 0, 0, 0, 0}},
                                                 {{1, 2, 3, 1, 1, 1, 1, 1, 1}},
                                                 {{-5, 200, -1, 2, 3, 4, 5, 6, 7}},
                                                 {{65, 97, 0, 40000, -40000, 9, 8, 7, 6}}};
    // tiparm keeps the static variables in the terminal: any known type will do.
    std::unique_ptr<NcursesTerminal> their;
    for (const char* type : k_well_known_types) {
        their = std::make_unique<NcursesTerminal>(type);
        if (their->known()) break;
    }
    ASSERT_TRUE(their->known()) << "none of the usual terminal types is known";
    TerminfoStaticVariables statics = {};
    for (const char* pattern : patterns) {
        for (const TerminfoParameters& set : parameter_sets) {
            const std::string mine = terminfo_expand(pattern, set, statics);
            const std::string reference = tiparm_of(pattern, set);
            EXPECT_EQ(mine, reference)
                << shown(std::string(pattern)) << " with " << parameters_shown(set) << ": "
                << shown(mine) << " against " << shown(reference);
        }
    }
}

}  // namespace
