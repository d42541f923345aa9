// The command line; see command_line.h.
//
// Options may stand anywhere behind the command's name, as `--name VALUE` or `--name=VALUE`;
// `--` ends them, so that a file whose name starts with '-' can be named.
#include "commands/command_line.h"

#include <charconv>
#include <new>
#include <optional>
#include <ostream>
#include <span>
#include <utility>

#include "commands/batch_check.h"
#include "commands/command_files.h"
#include "commands/command_status.h"
#include "commands/host/host_command_system.h"
#include "commands/name_text.h"
#include "commands/ordered_batch.h"
#include "dbase/code_page.h"

namespace {

// Printed by run_command for --help when no command was named; a command's own help comes from its
// row in k_commands. The options here are plain text that nothing ties to the option tables below,
// so an option added to a table has to be added here and in that command's usage by hand.
constexpr const char* k_usage =
    "Usage:\n"
    "  hdrmend                  the repair dialogue, in the terminal\n"
    "  hdrmend check FILE... [--template T] [--json]\n"
    "  hdrmend check -r PATH... [--brief | --json] [-j N] [--template T]\n"
    "  hdrmend repair FILE [TEMPLATE] [--count N|auto|shapes] [--mend-flags]\n"
    "                 [--codepage NAME] [--clear-index-flag] [--dry-run]\n"
    "                 [--force] [--undo PATH] [--output NEW.DBF] [--json]\n"
    "  hdrmend repair --each [-r] PATH... [--mend-flags] [--dry-run] [--json]\n"
    "  hdrmend undo UNDOFILE [--force] [--keep] [--json]\n"
    "  hdrmend template NEW.DBF --fields LIST | --like TABLE | --from-records TABLE\n"
    "                   [--dry-run] [--json]\n"
    "  hdrmend COMMAND --help   a command's own usage and options\n"
    "  hdrmend --help | --version\n"
    "\n"
    "check     says what is wrong with each dBASE III table and what count its\n"
    "          size implies; reads only. With -r it walks each folder PATH for\n"
    "          the files named *.dbf (in any case), then sums them up.\n"
    "repair    rebuilds the table's header from TEMPLATE (an empty table of the\n"
    "          same fields), or without one from the table's own sound field\n"
    "          descriptors, or sets the count of a table whose header is otherwise\n"
    "          sound. The count is found from the records (--count auto) unless\n"
    "          given. An undo file (FILE.undo unless --undo names one) is written\n"
    "          first. --dry-run shows the bytes that would change and writes\n"
    "          nothing; --force repairs even when the records fit neither header\n"
    "          style of the template. With --each, each table named (or found\n"
    "          with -r) is repaired on its own where that needs no template; the\n"
    "          others are listed with the commands that mend them.\n"
    "undo      puts back what a repair changed, from its undo file, then removes\n"
    "          the undo file (--keep keeps it).\n"
    "template  makes NEW.DBF, an empty dBASE III table to repair from, as CREATE\n"
    "          would: of the fields of LIST, e.g. 'NAME C(20); AGE N(3,0); BORN D;\n"
    "          OK L; NOTES M' (C 1-254 long, N 1-19 with decimals up to its length\n"
    "          less 2, D, L, M), of the sound field descriptors of TABLE (a backup\n"
    "          or an older copy), or of what a damaged TABLE's records tell.\n"
    "          NEW.DBF is never written over. --dry-run shows the fields and makes\n"
    "          nothing.\n"
    "--json    gives check's report, or the others' summary, as one JSON document\n"
    "          on the standard output, a refusal or failure inside it; for many\n"
    "          tables (-r, --each), a document a line, then a summary's.\n"
    "\n"
    "An option that takes a value takes it as --name VALUE or --name=VALUE; an\n"
    "option given twice counts as given last; '--' ends the options. --help and\n"
    "--version act wherever they stand before '--', the other arguments then\n"
    "unread. Exit status: 0 done or all sound, 1 damage found or refused, 2 a\n"
    "file that could not be read or written, or a wrong command line, 130 a\n"
    "check or repair of many tables ended by Ctrl+C.\n"
    "\n"
    "See hdrmend(1).\n";

// What each command's --help prints: its usage, what it does, its options.
constexpr const char* k_check_usage =
    "Usage: hdrmend check FILE... [--template T] [--json]\n"
    "       hdrmend check -r PATH... [--brief | --json] [-j N] [--template T]\n"
    "\n"
    "Says what each dBASE III table FILE holds and what is wrong with it: the\n"
    "header as stored, its sound field descriptors, where the records start, the\n"
    "count its size implies, the records zero bytes overwrote, and the repair that\n"
    "mends it. Reads only.\n"
    "\n"
    "Options:\n"
    "  --template T   judge the template T (an empty table of the same fields)\n"
    "                 and hold its structure against each FILE\n"
    "  --json         the report as one JSON document on the standard output;\n"
    "                 with -r, --brief or -j, one document a table a line (JSON\n"
    "                 Lines), then a summary's\n"
    "  -r, --recursive  walk each folder PATH (links to folders not followed)\n"
    "                 and check every file whose name ends in .dbf in any case;\n"
    "                 the reports in path order, then a summary\n"
    "  --brief        one line a table, then the summary\n"
    "  -j, --jobs N   check N tables at once (1 to 256; the default: as many as\n"
    "                 the processors the program may use)\n"
    "  -h, --help     this help\n"
    "\n"
    "A progress line goes to stderr where it is a terminal; Ctrl+C ends a check\n"
    "of many tables with the summary of those checked.\n"
    "\n"
    "Exit status: 0 every FILE sound, 1 damage found in one, 2 a FILE could not\n"
    "be read or a wrong command line, 130 ended by Ctrl+C.\n";

// Serves both forms of repair: --each is an option and not a command name, so `repair --each
// --help` carries the topic repair and ends here too.
constexpr const char* k_repair_usage =
    "Usage: hdrmend repair FILE [TEMPLATE] [--count N|auto|shapes] [--mend-flags]\n"
    "                      [--codepage NAME] [--clear-index-flag] [--dry-run]\n"
    "                      [--force] [--undo PATH] [--output NEW.DBF] [--json]\n"
    "       hdrmend repair --each [-r] PATH... [--mend-flags] [--dry-run] [--json]\n"
    "\n"
    "Rebuilds the header of the dBASE III table FILE from TEMPLATE (an empty\n"
    "table of the same fields), or without one from FILE's own sound field\n"
    "descriptors, or sets the count of a table whose header is otherwise sound.\n"
    "A table already sound gets \"nothing to repair\". The original bytes go to an\n"
    "undo file before the first byte of FILE is written.\n"
    "\n"
    "Options:\n"
    "  --count N|auto|shapes  the record count to put in (0 to 4294967295), held\n"
    "                  to the whole records the file holds; auto (the default)\n"
    "                  counts them; shapes takes the shapes the .shx beside FILE\n"
    "                  indexes\n"
    "  --mend-flags    set every deletion flag that is neither a blank nor * to a\n"
    "                  blank\n"
    "  --codepage NAME  set byte 29 to the code page NAME (1252, CP850, 437,\n"
    "                  ISO-8859-1, ...); without it a guess is never written\n"
    "  --clear-index-flag  clear byte 28's production index flag, for a table\n"
    "                  whose .MDX is gone\n"
    "  --dry-run       show every byte range that would change; write nothing\n"
    "  --force         repair even where the records fit neither header style of\n"
    "                  the template, its fields or kind differ from the table's,\n"
    "                  or the count given is not the whole records, or fewer of\n"
    "                  the records' values would read than now\n"
    "  --undo PATH     write the undo file to PATH instead of FILE.undo\n"
    "  --output NEW.DBF  write a mended copy to NEW.DBF (never over a file) and\n"
    "                  leave FILE as it is; no undo file is needed\n"
    "  --json          the summary as one JSON document on the standard output;\n"
    "                  with --each, one a table a line, then a summary's\n"
    "  --each          repair each table named on its own, where its count, end\n"
    "                  byte or own field descriptors mend it (each with its undo\n"
    "                  file); list the others with the commands that mend them\n"
    "  -r, --recursive  with --each: walk each folder PATH for the files whose\n"
    "                  names end in .dbf in any case, as check -r does\n"
    "  -h, --help      this help\n"
    "\n"
    "Exit status: 0 repaired, nothing to repair, or a dry run; 1 refused, nothing\n"
    "written; 2 a file could not be read or written, or a wrong command line.\n"
    "With --each: 0 every table sound or mended, 1 one left untouched, 2 an\n"
    "error, 130 ended by Ctrl+C.\n";

// Ends in a line break and says nothing of how values are written, because run_command puts
// k_usage_rules directly behind it.
constexpr const char* k_undo_usage =
    "Usage: hdrmend undo UNDOFILE [--force] [--keep] [--json]\n"
    "\n"
    "Puts back the bytes and the length a repair changed, from its undo file,\n"
    "into the file it repaired, then removes UNDOFILE: only into that same file\n"
    "(device and inode), only where a repair writes, and only where each byte\n"
    "holds the repair's byte or the old one.\n"
    "\n"
    "Options:\n"
    "  --force      put the bytes back even into another file at the path, over\n"
    "               bytes changed since the repair, or from an undo file of\n"
    "               version 1\n"
    "  --keep       keep UNDOFILE once the file is back\n"
    "  --json       the summary as one JSON document on the standard output\n"
    "  -h, --help   this help\n"
    "\n"
    "Exit status: 0 put back, the file as it was before the repair; 1 refused\n"
    "with nothing written, or forced over bytes changed since; 2 a file could not\n"
    "be read or written, or a wrong command line.\n";

// The three sources of fields exclude one another; template_request holds the command line to
// that, refusing none of them as well as two different ones.
constexpr const char* k_template_usage =
    "Usage: hdrmend template NEW.DBF --fields LIST | --like TABLE\n"
    "                        | --from-records TABLE [--dry-run] [--json]\n"
    "\n"
    "Makes NEW.DBF, the empty dBASE III table CREATE makes, to repair a table\n"
    "from. NEW.DBF is never written over.\n"
    "\n"
    "Options (one of the first three):\n"
    "  --fields LIST         the fields of LIST, e.g. 'NAME C(20); AGE N(3,0);\n"
    "                        BORN D; OK L; NOTES M' (C 1-254 long, N 1-19 with\n"
    "                        decimals up to its length less 2, D, L, M)\n"
    "  --like TABLE          the fields of TABLE's sound field descriptors\n"
    "  --from-records TABLE  the fields a damaged TABLE's records tell, each with\n"
    "                        how sure it is\n"
    "  --dry-run             show the fields and the size; make nothing\n"
    "  --json                the summary as one JSON document on the standard\n"
    "                        output\n"
    "  -h, --help            this help\n"
    "\n"
    "Exit status: 0 made, or a dry run; 1 refused, nothing made; 2 a LIST that\n"
    "breaks a rule, a file that could not be read or written, or a wrong command\n"
    "line.\n";

// The tail every command's help ends with.
constexpr const char* k_usage_rules =
    "\n"
    "An option that takes a value takes it as --name VALUE or --name=VALUE; an\n"
    "option given twice counts as given last; '--' ends the options. See\n"
    "hdrmend(1).\n";

#ifndef HDRMEND_VERSION
#error "the build gives the program's version as HDRMEND_VERSION"
#endif

// A wrong command line: its one line for stderr.
struct UsageError {
    // Holds neither the "hdrmend: " in front nor a line end: run_command_line adds both, and the
    // hint to --help. Names taken from the command line go through quoted_name before they are put
    // in, except those already matched to a known option.
    std::string message;
};

// What parse makes of the arguments behind a command's name. It knows only which options exist and
// which take values; how many operands a command needs and which options exclude each other is
// judged later by the *_request functions.
struct ParsedArguments {
    std::vector<std::string> operands;
    // Repeats are kept in the order given, which lets last_value pick the last. The value is
    // nullopt for an option that takes none, and may be an empty string for one that was given as
    // `--name=`.
    std::vector<std::pair<std::string, std::optional<std::string>>> options;  // in order
};

// Which options a command takes, and whether each takes a value. An option whose value names
// a file is never given an empty one: what the host would say of the name "" does not name
// the option.
struct OptionRule {
    // Held with its dashes, since parse compares it with the argument's text up to any '='.
    const char* name;
    bool takes_value;
    // May be true only where takes_value is: parse looks into the value of such an option without
    // asking whether there is one.
    bool names_file = false;
};

// Whether `argument`, standing where an option may, asks for the usage or the version.
std::optional<CommandKind> asked_of(const std::string& argument) {
    // Only the exact words match. `--help=x` is not a request for help; parse meets it again
    // further down and refuses the value.
    if (argument == "--help" || argument == "-h") return CommandKind::help;
    if (argument == "--version") return CommandKind::version;
    return std::nullopt;
}

// Reads the arguments behind a command's name as getopt_long reads them, options and operands
// mixed: a known option that takes a value takes the next argument whatever it is. --help and
// --version act wherever they stand as options; the arguments' first fault is raised only when
// neither stands there, so `repair --bogus --help` prints the usage.
ParsedArguments parse(const std::vector<std::string>& arguments, std::size_t first,
                      std::span<const OptionRule> rules, std::optional<CommandKind>& asked) {
    ParsedArguments parsed;
    // Holds the fault back instead of throwing it, so the walk goes on and a later --help or
    // --version is still found.
    std::optional<UsageError> fault;
    const auto fail = [&fault](std::string message) {
        // Later faults are dropped: in `--bogus --count` the user is told of --bogus, not of the
        // missing value.
        if (!fault) fault = UsageError{std::move(message)};
    };
    bool options_ended = false;
    for (std::size_t at = first; at < arguments.size(); ++at) {
        const std::string& argument = arguments[at];
        // An empty argument and a lone "-" are operands, being shorter than two characters. The
        // same test makes argument[1] valid to read further down.
        if (options_ended || argument.size() < 2 || argument[0] != '-') {
            parsed.operands.push_back(argument);
            continue;
        }
        // Only the first "--" is swallowed; the test above takes a second one as an operand.
        if (argument == "--") {
            options_ended = true;
            continue;
        }
        // The assignment is meant: asked stays empty for every other option and ends the walk at
        // the first request. What is returned then is only the part read so far, without any fault
        // found before it, so callers must look at asked before they use the result.
        if ((asked = asked_of(argument))) return parsed;
        const std::size_t equals = argument.find('=');
        // Without a '=' equals is npos and the whole argument is the name. `--count=5` gives
        // "--count" here and "5" as the value below; `-j=4` is split the same way, so its value is
        // "4" and not "=4".
        const std::string name = argument.substr(0, equals);
        const OptionRule* rule = nullptr;
        for (const OptionRule& candidate : rules) {
            if (name == candidate.name) rule = &candidate;
        }
        // Tried only when the whole name matched no rule. Arguments with two dashes are kept out,
        // so a long option has to be spelled in full.
        if (rule == nullptr && argument[1] != '-' && argument.size() > 2) {
            // A short option with its value behind it, as `-j4`.
            for (const OptionRule& candidate : rules) {
                // compare sets the argument's first two characters against the whole of the rule's
                // name, so only a name like "-j" can match. Options without a value are not looked
                // at, which means flags cannot be run together: `-rj4` goes on to be an unknown
                // option.
                if (candidate.takes_value && argument.compare(0, 2, candidate.name) == 0 &&
                    std::char_traits<char>::length(candidate.name) == 2) {
                    // For `-j4` this stores "-j" and "4". The rule's name is stored rather than
                    // the argument, because the lookups compare whole names. The value cannot be
                    // empty, as the argument is longer than two characters.
                    parsed.options.emplace_back(candidate.name, argument.substr(2));
                    rule = &candidate;
                }
            }
            if (rule != nullptr) continue;
        }
        // A name asked_of knows gets past this without a rule, as in `--help=x`, to be told that
        // it takes no value. The bare words returned above, so from here on a missing rule always
        // comes with a '='.
        if (rule == nullptr && !asked_of(name)) {
            fail("unknown option '" + quoted_name(name) + "'");
            continue;
        }
        std::optional<std::string> value;
        if (equals != std::string::npos) {
            // Covers the flags, as in `--json=yes`, and the `--help=x` that has no rule at all.
            // Behind this test rule is not null.
            if (rule == nullptr || !rule->takes_value) {
                fail("option '" + name + "' takes no value");
                continue;
            }
            value = argument.substr(equals + 1);
        } else if (rule->takes_value) {
            // Reached only for an option given last with no '='. Where another argument follows,
            // it is taken as the value even if it looks like an option.
            if (at + 1 >= arguments.size()) {
                fail("option '" + name + "' needs a value");
                continue;
            }
            // Moving `at` on keeps the value from being read again as an operand or option. In
            // `--count --dry-run` the count is thus "--dry-run", which count_of refuses, and no
            // dry run is asked for.
            value = arguments[++at];
        }
        // Catches both `--undo=` and `--undo ""`. The value is there to look into because each
        // rule that names a file also takes a value.
        if (rule->names_file && value->empty()) {
            fail(name + " needs a file name");
            continue;
        }
        parsed.options.emplace_back(name, value);
    }
    // Thrown only once all arguments are read and none asked for help or the version.
    if (fault) throw *fault;
    return parsed;
}

// The walk goes to the end on purpose: `--count 5 --count=7` gives "7". Nothing comes back when
// the option was not given, which differs from an empty value.
std::optional<std::string> last_value(const ParsedArguments& parsed, const std::string& name) {
    std::optional<std::string> value;
    for (const auto& [option, option_value] : parsed.options) {
        if (option == name) value = option_value;
    }
    return value;
}

// Matches one spelling only; an option with a short and a long name has to be asked for under
// both, as recursive_of does.
bool has_option(const ParsedArguments& parsed, const std::string& name) {
    for (const auto& option : parsed.options) {
        if (option.first == name) return true;
    }
    return false;
}

// The count of `--count TEXT`, or nothing for both auto and shapes. The caller has to tell those
// two apart itself, as repair_request does with count_from_shapes.
std::optional<std::uint32_t> count_of(const std::string& text) {
    if (text == "auto" || text == "shapes") return std::nullopt;
    std::uint32_t count = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    // from_chars takes no sign and no leading blank, and stops at the first character that is no
    // digit. So "5x" is caught by end falling short of the text's end, and 4294967296 by the
    // out-of-range error, rather than being cut to fit.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        throw UsageError{"--count takes a whole number from 0 to 4294967295, auto or shapes: '" +
                         quoted_name(text) + "'"};
    }
    return count;
}

// The value of byte 29 for `--codepage NAME`; a name no value of it can hold is refused.
std::uint8_t code_page_driver_of(const std::string& name) {
    const std::optional<CodePageName> read = parse_code_page_name(name);
    // Told apart from an unknown name, since UTF-8 is a real code page and the user needs to hear
    // where it is recorded instead.
    if (read && read->utf8) {
        throw UsageError{"--codepage: byte 29 has no value for UTF-8; a .cpg file names it"};
    }
    // Folds two cases into one: a name that could not be read, and one that was read but has no
    // value for byte 29. Both get the message below.
    const std::optional<std::uint8_t> driver =
        read ? language_driver_for_name(*read) : std::nullopt;
    if (!driver) {
        throw UsageError{
            "--codepage takes a code page byte 29 can name, such as 1252, 850, 437, "
            "1250 or ISO-8859-1: '" +
            quoted_name(name) + "'"};
    }
    return *driver;
}

// Each row gives the name, whether it takes a value, and whether that value names a file. Two
// spellings of one option are two rows, and parse does not join them: recursive_of and
// last_value_of_either do.
constexpr OptionRule k_check_options[] = {
    {"--template", true, true}, {"--json", false}, {"-r", false},   {"--recursive", false},
    {"--brief", false},         {"-j", true},      {"--jobs", true}};
// Holds the options of both forms of repair, as parse runs before it is known which form is meant.
// Those that do not go with --each are refused in each_request.
constexpr OptionRule k_repair_options[] = {
    {"--count", true},    {"--mend-flags", false}, {"--output", true, true},
    {"--dry-run", false}, {"--force", false},      {"--undo", true, true},
    {"--json", false},    {"--codepage", true},    {"--clear-index-flag", false},
    {"--each", false},    {"-r", false},           {"--recursive", false}};
constexpr OptionRule k_undo_options[] = {{"--force", false}, {"--keep", false}, {"--json", false}};
// --fields is not marked as naming a file, so an empty LIST passes parse and goes into the request
// as it stands.
constexpr OptionRule k_template_options[] = {{"--fields", true},
                                             {"--like", true, true},
                                             {"--from-records", true, true},
                                             {"--dry-run", false},
                                             {"--json", false}};

// The value of the last given of the options `short_name` and `long_name`, one option under
// two names.
std::optional<std::string> last_value_of_either(const ParsedArguments& parsed,
                                                const std::string& short_name,
                                                const std::string& long_name) {
    // One walk over both names keeps the order between them: `-j 2 --jobs 4` gives "4" and `--jobs
    // 4 -j 2` gives "2". Asking last_value for each name in turn would lose which came last.
    std::optional<std::string> value;
    for (const auto& [option, option_value] : parsed.options) {
        if (option == short_name || option == long_name) value = option_value;
    }
    return value;
}

// Nothing in, nothing out: a number of jobs that was not given stays unset in the request, so that
// it can be told from any number the user chose.
std::optional<unsigned> jobs_of(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    unsigned jobs = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), jobs);
    // The same strict reading as in count_of, with zero refused as well and k_most_jobs as the
    // upper bound, so "0", "4x" and "-1" all end in the message.
    if (text->empty() || error != std::errc() || end != text->data() + text->size() || jobs == 0 ||
        jobs > k_most_jobs) {
        throw UsageError{"-j takes a whole number from 1 to " + std::to_string(k_most_jobs) +
                         ": '" + quoted_name(*text) + "'"};
    }
    return jobs;
}

bool recursive_of(const ParsedArguments& parsed) {
    return has_option(parsed, "-r") || has_option(parsed, "--recursive");
}

CheckRequest check_request(const ParsedArguments& parsed) {
    if (parsed.operands.empty()) throw UsageError{"check needs at least one FILE"};
    // Filled by position, in the order CheckRequest declares its members. Several neighbours are
    // bools, so two swapped here or there would still compile. A bad -j throws from within this
    // list, before the test of --brief against --json.
    CheckRequest request = {parsed.operands,
                            last_value(parsed, "--template"),
                            has_option(parsed, "--json"),
                            recursive_of(parsed),
                            has_option(parsed, "--brief"),
                            jobs_of(last_value_of_either(parsed, "-j", "--jobs"))};
    if (request.brief && request.json) {
        throw UsageError{"--brief and --json are two forms of the report: give one"};
    }
    return request;
}

// `repair --each`: every operand a table or, with -r, a folder; none of the options that
// speak of one table's repair.
EachRepairRequest each_request(const ParsedArguments& parsed) {
    // Also reached by `repair -r` without --each, since command_of sends both here.
    if (parsed.operands.empty()) throw UsageError{"repair --each needs at least one TABLE"};
    for (const char* single :
         {"--count", "--undo", "--output", "--force", "--codepage", "--clear-index-flag"}) {
        // Refused rather than ignored, so that nobody believes a count or an undo path given here
        // was applied to each table.
        if (has_option(parsed, single)) {
            throw UsageError{std::string(single) +
                             " is for the repair of one table, not for --each"};
        }
    }
    // By position again, and in an order unlike repair_request's: the dry run stands next to the
    // flags to mend, both bools.
    return {parsed.operands, recursive_of(parsed), has_option(parsed, "--dry-run"),
            has_option(parsed, "--mend-flags"), has_option(parsed, "--json")};
}

RepairRequest repair_request(const ParsedArguments& parsed) {
    if (parsed.operands.empty() || parsed.operands.size() > 2) {
        throw UsageError{"repair takes FILE and, where the header is damaged, TEMPLATE"};
    }
    // The two nullopts are the template's path and the count, filled in below when given. Members
    // behind the output path start at their defaults and are set by name further down.
    RepairRequest request = {parsed.operands[0],
                             std::nullopt,
                             std::nullopt,
                             has_option(parsed, "--dry-run"),
                             has_option(parsed, "--force"),
                             last_value(parsed, "--undo"),
                             has_option(parsed, "--json"),
                             has_option(parsed, "--mend-flags"),
                             last_value(parsed, "--output")};
    if (parsed.operands.size() == 2) request.template_path = parsed.operands[1];
    if (const std::optional<std::string> count = last_value(parsed, "--count")) {
        // For `--count auto` and `--count shapes` this leaves the count empty, just as when the
        // option is missing; only the next line sets shapes apart.
        request.count = count_of(*count);
        request.count_from_shapes = *count == "shapes";
    }
    if (const std::optional<std::string> name = last_value(parsed, "--codepage")) {
        // Converted here, so that a name byte 29 cannot hold is a wrong command line, found before
        // run_repair is called.
        request.code_page = code_page_driver_of(*name);
    }
    request.clear_index_flag = has_option(parsed, "--clear-index-flag");
    return request;
}

UndoRequest undo_request(const ParsedArguments& parsed) {
    // One undo file at a time; a second operand is refused, not skipped.
    if (parsed.operands.size() != 1) throw UsageError{"undo takes one UNDOFILE"};
    return {parsed.operands[0], has_option(parsed, "--force"), has_option(parsed, "--keep"),
            has_option(parsed, "--json")};
}

TemplateRequest template_request(const ParsedArguments& parsed) {
    if (parsed.operands.size() != 1) throw UsageError{"template takes one NEW.DBF"};
    const struct {
        const char* option;
        TemplateSource source;
    } sources[] = {{"--fields", TemplateSource::fields},
                   {"--like", TemplateSource::like},
                   {"--from-records", TemplateSource::records}};
    std::optional<TemplateRequest> request;
    for (const auto& source : sources) {
        // Taking the last value makes a repeated option count once: `--like A --like B` reads B.
        // Only two different sources, such as --like with --fields, set off the refusal below.
        const std::optional<std::string> value = last_value(parsed, source.option);
        if (!value) continue;
        if (request) {
            throw UsageError{"template takes one of --fields, --like and --from-records"};
        }
        // The value is LIST for --fields and a table's path for the other two; the source beside
        // it says which.
        request = TemplateRequest{parsed.operands[0], source.source, *value,
                                  has_option(parsed, "--dry-run"), has_option(parsed, "--json")};
    }
    if (!request) {
        throw UsageError{"template needs --fields LIST, --like TABLE or --from-records TABLE"};
    }
    return *request;
}

// Each command: its name, its options, and its help.
struct CommandRule {
    const char* name;
    CommandKind kind;
    // Views one of the option tables above without owning it, which holds because those tables
    // last as long as the program.
    std::span<const OptionRule> options;
    const char* usage;
};

// The commands that can be typed. repair_each has no row, being chosen by options of repair, and
// neither have help and version, which parse finds as options.
constexpr CommandRule k_commands[] = {
    {"check", CommandKind::check, k_check_options, k_check_usage},
    {"repair", CommandKind::repair, k_repair_options, k_repair_usage},
    {"undo", CommandKind::undo, k_undo_options, k_undo_usage},
    {"template", CommandKind::template_table, k_template_options, k_template_usage},
};

// The row for `kind`, or null for a kind that has none. run_command uses the result unchecked:
// help_topic is only ever set from a row's own kind.
const CommandRule* command_rule(CommandKind kind) {
    for (const CommandRule& rule : k_commands) {
        if (rule.kind == kind) return &rule;
    }
    return nullptr;
}

CommandLine command_of(const std::vector<std::string>& arguments) {
    // Starts with every request empty. Only the one that line.kind ends up naming is filled, so
    // the others must not be read.
    CommandLine line = {
        CommandKind::help,
        {{}, std::nullopt, false, false, false, std::nullopt},
        {{}, std::nullopt, std::nullopt, false, false, std::nullopt, false, false, std::nullopt},
        {{}, false, false, false, false},
        {{}, false, false, false},
        {{}, TemplateSource::fields, {}, false, false},
        std::nullopt};
    const CommandRule* command = nullptr;
    for (const CommandRule& rule : k_commands) {
        // The command has to be the first argument and match exactly: `hdrmend --json check T.DBF`
        // names no command and is refused for --json.
        if (!arguments.empty() && arguments[0] == rule.name) command = &rule;
    }
    if (command == nullptr) {
        // No command: --help or --version before any "--" acts, whatever else stands there.
        std::optional<CommandKind> asked;
        std::optional<UsageError> fault;
        try {
            // Run only for what it puts in asked. With no rules every other option is a fault, and
            // the operands are thrown away.
            parse(arguments, 0, {}, asked);
        } catch (const UsageError& error) {
            fault = error;
        }
        if (asked) {
            line.kind = *asked;
            return line;
        }
        if (arguments.empty()) throw UsageError{"no command given"};
        // The option is blamed only where it stands first: `--bogus` gives "unknown option", while
        // `frob --bogus` falls through to "unknown command 'frob'". A lone "--" raises no fault
        // and is also named as an unknown command.
        if (fault && arguments[0].starts_with('-')) throw *fault;
        throw UsageError{"unknown command '" + quoted_name(arguments[0]) + "'"};
    }
    std::optional<CommandKind> asked;
    const ParsedArguments parsed = parse(arguments, 1, command->options, asked);
    // Must come before the requests are made: `repair --help` has no FILE, and repair_request
    // would refuse it.
    if (asked) {
        line.kind = *asked;
        if (line.kind == CommandKind::help) line.help_topic = command->kind;
        return line;
    }
    line.kind = command->kind;
    switch (command->kind) {
        case CommandKind::check: line.check = check_request(parsed); break;
        case CommandKind::repair:
            // -r walks folders: only --each repairs more than one table.
            if (has_option(parsed, "--each") || recursive_of(parsed)) {
                // Replaces the kind set above, as the row only says repair. The kind and the
                // request filled must agree, since run_command picks the request by the kind.
                line.kind = CommandKind::repair_each;
                line.each = each_request(parsed);
            } else {
                line.repair = repair_request(parsed);
            }
            break;
        // Not reached, as no row has this kind; it stands here, like help and version below, so
        // that the switch names each kind.
        case CommandKind::repair_each: break;
        case CommandKind::undo: line.undo = undo_request(parsed); break;
        case CommandKind::template_table: line.template_table = template_request(parsed); break;
        case CommandKind::help:
        case CommandKind::version: break;
    }
    return line;
}

int run_command(const CommandLine& line, std::ostream& out, std::ostream& err) {
    switch (line.kind) {
        case CommandKind::help:
            if (line.help_topic) {
                out << command_rule(*line.help_topic)->usage << k_usage_rules;
            } else {
                out << k_usage;
            }
            return k_command_done;
        case CommandKind::version:
            out << "hdrmend " << HDRMEND_VERSION << "\n";
            return k_command_done;
        case CommandKind::check:
            // Either way it is the same request; check_request_is_batch alone decides which of the
            // two runs it.
            return check_request_is_batch(line.check) ? run_batch_check(line.check, out, err)
                                                      : run_check(line.check, out, err);
        case CommandKind::repair: return run_repair(line.repair, out, err);
        case CommandKind::repair_each: return run_each_repair(line.each, out, err);
        case CommandKind::undo: return run_undo(line.undo, out, err);
        case CommandKind::template_table: return run_template(line.template_table, out, err);
    }
    // Reached only by a kind without a case above; it counts as a failure rather than as done.
    return k_command_failed;
}

}  // namespace

// Reads without running anything: either the command is set and the error empty, or the other way
// round. Only UsageError is turned into a result; running out of memory, for one, still goes to
// the caller as an exception.
CommandLineReading read_command_line(const std::vector<std::string>& arguments) {
    try {
        // UsageError does not derive from std::exception, so it has to be caught by its own name
        // here; past this point only a catch-all would stop it.
        return {command_of(arguments), {}};
    } catch (const UsageError& error) {
        return {std::nullopt, error.message};
    }
}

int run_command_line(const std::vector<std::string>& arguments, std::ostream& out,
                     std::ostream& err) {
    try {
        const CommandLineReading reading = read_command_line(arguments);
        if (!reading.command) {
            // A wrong command line ends with the same status as a file that could not be read, as
            // the usage says.
            err << "hdrmend: " << reading.error << "\nTry 'hdrmend --help'.\n";
            return k_command_failed;
        }
        return run_command(*reading.command, out, err);
    } catch (const std::bad_alloc&) {
        // Caught ahead of std::exception, from which bad_alloc derives, to give a plain line
        // instead of the library's what().
        err << "hdrmend: out of memory\n";
    } catch (const std::exception& failure) {
        // A CommandFailure that a command let through arrives here, being a runtime_error, and its
        // what() is already the line for the user.
        err << "hdrmend: " << name_as_utf8(failure.what()) << "\n";
    } catch (...) {
        err << "hdrmend: an unexpected failure\n";
    }
    return k_command_failed;
}

int run_command_line_on_standard_streams(const std::vector<std::string>& arguments) {
    host_command_system_start();
    // Both buffers are declared before the streams that point to them, so they are destroyed after
    // them.
    StandardStreamBuffer output(StandardStream::output);
    StandardStreamBuffer errors(StandardStream::error);
    std::ostream out(&output);
    std::ostream err(&errors);
    // As std::cerr is to std::cout: what the report said so far comes before an error.
    err.tie(&out);
    int status = run_command_line(arguments, out, err);
    // Has to come before failed() is asked: up to a buffer of output may still be held back, and a
    // full disk would show only when it is written.
    out.flush();
    if (output.failed()) {
        // A report that did not arrive is no success; stderr may still tell why.
        err << "hdrmend: the report could not be written to the standard output\n";
        // Overrides even a status of 0 or 1, so a script never takes a cut-off report for a
        // finished one.
        status = k_command_failed;
    }
    // Asked last, so that it also covers the message just above. With stderr gone the status is
    // the only sign left.
    if (errors.failed()) status = k_command_failed;
    return status;
}
