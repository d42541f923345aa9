// The files beside a table; see files_beside.h.
#include "commands/files_beside.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "commands/name_text.h"
#include "commands/path_parts.h"
#include "commands/table_files.h"
#include "dbase/problem_codes.h"
#include "runtime/platform/interrupted_calls.h"
#include "runtime/values/count_text.h"
#include "runtime/values/hex_text.h"

namespace {

// Bit 0 of the flags byte; look_at_index_flag tests this bit alone, so other bits set in that byte
// change nothing there.
constexpr std::uint8_t k_production_index_flag = 0x01;
// look_beside reads two bytes from here in one go: byte 28, the flags, and byte 29, the code page.
constexpr std::uint64_t k_flags_offset = 28;

// Every spelling of a three-letter extension in upper and lower case, `first` leading.
std::vector<std::string> spellings(const std::string& extension, const std::string& first) {
    // The caller's preferred spelling goes in first because spelled_beside returns the first path
    // that exists; the loop then skips it so that it is not looked for twice.
    std::vector<std::string> all = {first};
    // The three bits of `lower` say which letters go to lower case: for "CPG", 0 gives "CPG", 5
    // (bits 0 and 2) gives "cPg" and 7 gives "cpg". This needs `extension` in upper case, as every
    // caller here passes it.
    for (unsigned lower = 0; lower < 8; ++lower) {
        std::string spelled = extension;
        for (std::size_t at = 0; at < 3 && at < spelled.size(); ++at) {
            const auto letter = static_cast<unsigned char>(spelled[at]);
            spelled[at] = static_cast<char>((lower >> at) & 1 ? std::tolower(letter) : letter);
        }
        if (spelled != first) all.push_back(spelled);
    }
    return all;
}

// The names of a folder by their lower-case form, as listed once.
struct FolderNames {
    // False sends file_beside to spelled_beside; true with an empty map means a folder that was
    // listed and holds nothing, where the answer is simply that no such file exists.
    bool listed = false;  // the folder could be listed
    // One lower-case key can hold several real names, as "Roads.cpg" and "ROADS.CPG" may both lie
    // in a folder whose file system tells case apart.
    std::unordered_map<std::string, std::vector<std::string>> by_lower;
};

// The listings kept while a FolderListings lives, and how many live. The tables of a batch
// are judged on several threads at once, so they are shared under a lock; only the last few
// folders are kept, as a batch goes through its tables folder by folder.
struct KeptListings {
    // Guards `held`, `runs` and `folders`; `generation` is atomic so that folder_names can compare
    // it with the thread's own listing before taking the lock.
    std::mutex lock;
    // How many FolderListings live now. They may nest or overlap: the first one starts a run, and
    // the last one to go ends it.
    int held = 0;
    // Counts the runs that kept listings, from 1, so that a thread's last listing is taken
    // again only within the run it came from; 0 while none are kept.
    std::atomic<std::uint64_t> generation{0};
    // Never goes back, unlike `generation`, so a new run gets a number that no earlier run had and
    // a listing left in a thread from an old run cannot match it.
    std::uint64_t runs = 0;
    // Oldest first, by when they were added and not by last use. The listings are shared pointers,
    // so one dropped from here lives on while a thread still holds it.
    std::deque<std::pair<std::string, std::shared_ptr<const FolderNames>>> folders;
};
KeptListings g_listings;
constexpr std::size_t k_most_kept_listings = 8;

// Works byte by byte; in the "C" locale only A to Z change, so bytes of other letters must match
// as they stand. The cast to unsigned char is needed because tolower is undefined for negative
// values other than EOF.
std::string lower_case(std::string text) {
    for (char& letter : text) {
        letter = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    }
    return text;
}

// Reads the folder anew at each call; keeping the result is left to folder_names. A folder that
// cannot be listed gives `listed` false rather than an empty listing.
FolderNames listing_of(const std::string& folder) {
    FolderNames listed;
    std::vector<std::string> names;
    if (!command_folder_names(folder, names)) return listed;
    listed.listed = true;
    // The key is built from the name before push_back takes the string over, so the real spelling
    // is kept whole beside its lower-case form.
    for (std::string& name : names) listed.by_lower[lower_case(name)].push_back(std::move(name));
    return listed;
}

// Each thread's last listing, so that the tables of one folder, judged one after another on
// a thread, find it without the lock; `kept` is the listings' generation it came from.
struct ThreadListing {
    // Compared as text, so the same folder written in two ways counts as two folders and is listed
    // for each.
    std::string folder;
    std::shared_ptr<const FolderNames> names;
    // 0 marks a listing made while none were kept; folder_names does not use such a listing again.
    std::uint64_t kept = 0;
};
thread_local ThreadListing t_listing;

// The listing of `folder`, good until this thread's next call.
const FolderNames& folder_names(const std::string& folder) {
    // Generation 0 means that no FolderListings lives, and then the thread's listing is passed
    // over even when it is of the same folder, since files may have come or gone since.
    const std::uint64_t generation = g_listings.generation.load(std::memory_order_acquire);
    if (generation != 0 && t_listing.names && t_listing.kept == generation &&
        t_listing.folder == folder) {
        return *t_listing.names;
    }
    // A shared pointer taken under the lock keeps the listing alive after the lock is let go, even
    // if another thread pushes that folder out of the deque.
    std::shared_ptr<const FolderNames> found;
    {
        const std::lock_guard<std::mutex> held(g_listings.lock);
        for (const auto& [name, listing] : g_listings.folders) {
            if (name == folder) found = listing;
        }
    }
    if (!found) {
        // The folder is read without holding the lock, so threads at work on other folders need
        // not wait for the disk. Two threads may therefore list the same folder at the same time.
        found = std::make_shared<const FolderNames>(listing_of(folder));
        const std::lock_guard<std::mutex> held(g_listings.lock);
        // Asked again under the lock, as the last FolderListings may have gone while the folder
        // was being read; a listing added after that would outlive its run.
        if (g_listings.held > 0) {
            g_listings.folders.emplace_back(folder, found);
            // With eight kept, a ninth folder pushes out the one added first.
            if (g_listings.folders.size() > k_most_kept_listings) g_listings.folders.pop_front();
        }
    }
    // Kept for the thread only while listings are kept: without them, each look lists anew.
    t_listing = {folder, std::move(found), g_listings.held > 0 ? generation : 0};
    // The reference points into the thread's own listing, which the next call on this thread may
    // replace; file_beside finishes with it before anything calls here again.
    return *t_listing.names;
}

// Where the folder cannot be listed: the stem as it stands, then wholly in lower and in upper
// case, each with every spelling of the extension, looked for by name.
std::optional<std::string> spelled_beside(const std::string& table_path,
                                          const std::string& extension) {
    // The stem carries the folder with it, which is why its length is measured below and why the
    // paths tried need no prefix.
    const NameParts parts = name_parts(table_path);
    const std::string first = in_case_of(extension, parts.extension.value_or(""));
    // Only the letters after the folder change case; changing the folder's own letters could lead
    // to another folder.
    const std::size_t from = folder_prefix_of(parts.stem).size();
    // For "/d/Roads.dbf" the stems are "/d/Roads", "/d/roads" and "/d/ROADS"; with eight spellings
    // of the extension each, at most 24 paths are asked for.
    std::vector<std::string> stems = {parts.stem};
    for (const auto change : {::tolower, ::toupper}) {
        std::string stem = parts.stem;
        for (std::size_t at = from; at < stem.size(); ++at) {
            stem[at] = static_cast<char>(change(static_cast<unsigned char>(stem[at])));
        }
        // A stem already wholly in one case would come up twice, so it is added only if new.
        if (std::find(stems.begin(), stems.end(), stem) == stems.end()) stems.push_back(stem);
    }
    for (const std::string& stem : stems) {
        for (const std::string& spelled : spellings(extension, first)) {
            const std::string path = stem + "." + spelled;
            const PathKind kind = command_path_status(path).kind;
            // A symbolic link is accepted without looking at what it leads to; a folder or
            // anything else by that name is passed over and the search goes on.
            if (kind == PathKind::regular || kind == PathKind::symbolic_link) return path;
        }
    }
    return std::nullopt;
}

// Text that is all white space gives an empty string, as `from` then meets `to` and the second
// loop has nothing to do.
std::string trimmed(const std::string& text) {
    std::size_t from = 0;
    std::size_t to = text.size();
    while (from < to && std::isspace(static_cast<unsigned char>(text[from]))) ++from;
    while (to > from && std::isspace(static_cast<unsigned char>(text[to - 1]))) --to;
    return text.substr(from, to - from);
}

// Gives nothing where no .cpg lies beside the table. A failure to open or read is thrown on, and
// each caller decides what it means: look_beside makes a note of it, code_page_from_file_beside
// gives no answer.
std::optional<CodePageFile> read_code_page_file(const std::string& table_path) {
    const std::optional<std::string> path = file_beside(table_path, "CPG");
    if (!path) return std::nullopt;
    CommandFile file = command_file_open(*path, CommandFileAccess::read_only);
    const std::optional<std::string> text = command_file_text(file, k_most_code_page_file_bytes);
    command_file_close(file);
    // When command_file_text gives no text, the file is still returned, with empty text and no
    // name, so that look_beside reports it as naming no known code page instead of as absent.
    CodePageFile cpg = {*path, text ? trimmed(*text) : std::string(), std::nullopt};
    if (text) cpg.name = parse_code_page_name(cpg.text);
    return cpg;
}

// A foxbase table counts only with version byte FB. look_at_index_flag rests on this to choose
// between a CDX and an MDX file and to name the program in its note.
bool foxpro_table(const TableFacts& facts) {
    return facts.kind == TableKind::foxpro || facts.kind == TableKind::visual_foxpro ||
           (facts.kind == TableKind::foxbase && facts.version == 0xFB);
}

// Finds the memo file, has judge_memo_file judge it, and adds what was found to `beside`. Failures
// to open or read are thrown on to look_beside, which turns them into a problem of the table.
void look_at_memo_file(FilesBeside& beside, const std::string& path, const TableReader& table,
                       const TableFacts& facts) {
    beside.memos_expected = facts.has_header && table_has_memos(facts.version, facts.fields);
    // The kind's own extension first, the other where only that one is there.
    const bool fpt_wanted = memos_in_fpt(facts.version);
    std::optional<std::string> memo_path = file_beside(path, fpt_wanted ? "FPT" : "DBT");
    if (!memo_path) memo_path = file_beside(path, fpt_wanted ? "DBT" : "FPT");
    if (!memo_path) {
        // A missing memo file is a problem only for a table that should have one; for others it
        // passes in silence.
        if (beside.memos_expected) {
            const std::string expected = name_beside(path, fpt_wanted ? "FPT" : "DBT");
            beside.problems.push_back(
                {codes::memo_file_missing, "the memo file " + quoted_name(expected) +
                                               " is missing: readers refuse the table, whose memo "
                                               "fields are kept in it."});
        }
        return;
    }
    CommandFile file = command_file_open(*memo_path, CommandFileAccess::read_only);
    const NameParts parts = name_parts(*memo_path);
    // Taken from the file found and not from the kind the table asks for, since the search may
    // have settled for the other extension.
    const bool fpt =
        parts.extension && (parts.extension->front() == 'F' || parts.extension->front() == 'f');
    // The table's memo pointers can be followed only when the record layout is known. Otherwise
    // this stays empty and the memo file is judged without them.
    std::optional<MemoPointers> pointers;
    if (facts.fields_record_length && facts.records.rule != RecordsStart::not_found) {
        pointers = MemoPointers{&table,
                                facts.fields,
                                facts.records.start,
                                facts.records.record_length,
                                facts.records.implied_count,
                                facts.kind == TableKind::visual_foxpro};
    }
    const TableReader memo = table_reader_of(file, file.opened_size);
    beside.memo = MemoFileBeside{*memo_path, fpt, file.opened_size,
                                 judge_memo_file(memo, fpt, quoted_name(*memo_path), pointers)};
    // The memo reader works through this file, so it is closed only after the judging is done;
    // what follows uses the stored judgement.
    command_file_close(file);
    // Copied into the table's own list, so the memo file's problems stand among the others and
    // also stay with the memo file.
    for (const Finding& problem : beside.memo->judged.problems) beside.problems.push_back(problem);
    // Asked with 0 in place of the table's own version byte, because that byte is the very thing
    // the note below calls into question.
    const bool memo_fields = table_has_memos(0, facts.fields);
    if (facts.has_header && facts.version == 0x03 && memo_fields && !fpt) {
        beside.notes.push_back(
            {codes::memo_table_version_03,
             "the version byte is 03, but the table has memo fields and its memo file " +
                 quoted_name(*memo_path) + " lies beside it: dBASE III writes 83 there."});
    }
}

// Looks at the .shx and .shp headers and compares the number of shapes indexed with the number of
// records. With neither file there, `beside.shapes` stays unset.
void look_at_shape_files(FilesBeside& beside, const std::string& path, const TableFacts& facts) {
    const std::optional<std::string> shx_path = file_beside(path, "SHX");
    const std::optional<std::string> shp_path = file_beside(path, "SHP");
    if (!shx_path && !shp_path) return;
    ShapeFilesBeside shapes;
    // Reads only the header, and hands over the file's real size so that the length stated in the
    // header can be compared with it. No result means the file is too short to hold a header.
    const auto head_of = [](const std::string& file_path) {
        CommandFile file = command_file_open(file_path, CommandFileAccess::read_only);
        const std::vector<std::uint8_t> head = command_file_bytes(file, 0, k_shape_header_bytes);
        const std::optional<ShapeFileHead> read = read_shape_file_head(head, file.opened_size);
        command_file_close(file);
        return read;
    };
    // Pairs of pointers let one loop serve both files: each path goes with the field that its
    // header is to be stored in.
    for (const auto& [file_path, head] :
         {std::pair{&shx_path, &shapes.shx}, std::pair{&shp_path, &shapes.shp}}) {
        if (!*file_path) continue;
        *head = head_of(**file_path);
        const std::string shown = quoted_name(**file_path);
        if (!*head) {
            beside.problems.push_back(
                {codes::shape_file_short,
                 shown + " is shorter than the 100-byte header of a shapefile."});
        } else if (!(*head)->length_agrees) {
            beside.problems.push_back(
                {codes::shape_file_length_differs,
                 shown + " says it is " + count_text((*head)->stated_length, "byte") +
                     " long (bytes 24-27), but it holds " + grouped_number((*head)->size) + "."});
        }
    }
    shapes.shx_path = shx_path;
    shapes.shp_path = shp_path;
    // The count is derived from the size of the .shx, so without a readable .shx header no
    // comparison is made, even where the .shp is there.
    if (shapes.shx) {
        shapes.shapes = shape_index_count(shapes.shx->size);
        // The rows readers show: the header's count, as far as the file holds its records.
        const std::uint64_t records =
            facts.records.rule != RecordsStart::not_found
                ? std::min<std::uint64_t>(facts.count, facts.records.implied_count)
                : facts.count;
        // If the table's header says 10 records but the file has room for 7, `records` is 7, and
        // an index of 10 shapes is reported as 10 against 7.
        if (shapes.shapes && *shapes.shapes != records) {
            beside.problems.push_back(
                {codes::shape_count_differs,
                 quoted_name(*shx_path) + " indexes " + grouped_number(*shapes.shapes) +
                     (*shapes.shapes == 1 ? " shape" : " shapes") + ", but the table holds " +
                     grouped_number(records) + (records == 1 ? " record" : " records") +
                     ": GIS tools show only the rows both have."});
        }
    }
    // Set only at the end: if reading either file throws, `beside.shapes` stays unset, though
    // problems already added remain.
    beside.shapes = shapes;
}

void look_at_index_flag(FilesBeside& beside, const std::string& path, const TableFacts& facts) {
    // Relies on look_beside having filled `has_header` and `flags_byte` first. A dBASE 7 table is
    // left out whatever its byte 28 says.
    beside.index_flag = beside.has_header && (beside.flags_byte & k_production_index_flag) != 0 &&
                        facts.kind != TableKind::dbase7;
    if (!beside.index_flag) return;
    const std::string extension = foxpro_table(facts) ? "CDX" : "MDX";
    // This spelling, in the case of the table's own extension, is for messages; the search on the
    // next line accepts any mix of case, so the file present may be spelled otherwise.
    beside.index_name = name_beside(path, extension);
    beside.index_present = file_beside(path, extension).has_value();
    if (beside.index_present) return;
    const std::string writer = foxpro_table(facts) ? "FoxPro" : "dBASE IV";
    beside.notes.push_back(
        {codes::index_file_missing,
         "byte 28 says " + writer + " keeps a production index, but no " +
             quoted_name(beside.index_name) + " lies beside the table: " + writer +
             " will refuse to open it without " + quoted_name(beside.index_name) +
             " (repair --clear-index-flag clears the flag)."});
}

void look_at_code_page(FilesBeside& beside, const TableReader& table, const TableFacts& facts) {
    // Text is sampled only where the records' place and layout are known; otherwise `beside.text`
    // stays unset and code_page_line says nothing about how the text reads.
    if (facts.fields_record_length && facts.records.rule != RecordsStart::not_found) {
        beside.text = sample_text(table, facts.fields, facts.records.start,
                                  facts.records.record_length, facts.records.implied_count);
    }
    // Text with no byte above 127 gives no cause for a note, whatever byte 29 says, so the work
    // ends here.
    if (!beside.has_header || !beside.text || beside.text->high_bytes == 0) return;
    // Gives the number of the first record the stated code page cannot decode, counted from 1; 0
    // means there is none, as the test further down shows.
    const std::uint64_t first = first_record_not_decoded(*beside.text, beside.code_page_byte);
    const TextGuess guess = guess_text(*beside.text);
    if (beside.code_page_byte == 0) {
        beside.notes.push_back(
            {codes::code_page_not_stated,
             "byte 29 states no code page, and the text holds bytes above 127 from record " +
                 std::to_string(first) +
                 " on: readers that go by byte 29 take it as ASCII and "
                 "fail there; it reads as " +
                 text_guess_text(guess) + "; repair --codepage NAME states it."});
        return;
    }
    const LanguageDriver* driver = language_driver_of(beside.code_page_byte);
    // A byte 29 that names no known code page gets no note here; code_page_line shows it as
    // unknown.
    if (!driver) return;
    if (first != 0) {
        beside.notes.push_back(
            {codes::text_not_in_code_page, "the text of record " + std::to_string(first) +
                                               " holds bytes that code page " +
                                               std::to_string(driver->code_page) +
                                               " (byte 29 = " + hex_byte(beside.code_page_byte) +
                                               ") cannot decode: readers fail there; it reads as " +
                                               text_guess_text(guess) + "."});
    } else if (guess.kind == TextKind::utf8) {
        // Reached when each sampled byte decodes in the stated page and yet the text looks like
        // UTF-8. In code page 1252, for instance, the two bytes C3 A9 of one accented e come out
        // as two letters.
        beside.notes.push_back(
            {codes::text_reads_as_utf8,
             "the text reads as " + text_guess_text(guess) + ", but byte 29 says code page " +
                 std::to_string(driver->code_page) + ": readers show its letters as others."});
    }
}

// Works out the change that would set the memo file's next free block right, without writing
// anything. Only the path is known here, so a .DBT is tried first whatever the table's version.
std::optional<MemoMend> memo_mend_of(const std::string& path) {
    std::optional<std::string> memo_path = file_beside(path, "DBT");
    const bool fpt = !memo_path;
    if (!memo_path) memo_path = file_beside(path, "FPT");
    if (!memo_path) return std::nullopt;
    CommandFile file = command_file_open(*memo_path, CommandFileAccess::read_only);
    const TableReader memo = table_reader_of(file, file.opened_size);
    // Judged without the table's pointers, so the result rests on the memo file alone.
    const MemoJudgement judged = judge_memo_file(memo, fpt, quoted_name(*memo_path), std::nullopt);
    // The four bytes at offset 0 as they are now go into the mend beside the new ones, so both the
    // old and the new state are known to whoever applies it.
    std::vector<std::uint8_t> old_bytes(4);
    memo.read(0, old_bytes);
    command_file_close(file);
    // Nothing is offered when the header could not be read or when its next free block needs no
    // mending.
    if (!judged.header || !judged.next_free_mend) return std::nullopt;
    const MemoHeader& header = *judged.header;
    return MemoMend{*memo_path,
                    file.opened_size,
                    header.kind,
                    header.next_free,
                    *judged.next_free_mend,
                    {0, old_bytes, next_free_bytes(header.kind, *judged.next_free_mend)}};
}

// The memo file beside the table at `path`, whether it is a .FPT, its size and its header.
struct MemoBeside {
    bool fpt;
    std::uint64_t size;
    // Empty where read_memo_header could make out no header; memo_kind_of and memo_blocks_beside
    // then fall back on `fpt`.
    std::optional<MemoHeader> header;
};

// Looks for a .DBT before a .FPT, in the same order as memo_file_beside, so that both speak of the
// same file when a table has two.
std::optional<MemoBeside> memo_file_read(const std::string& path) {
    std::optional<std::string> memo_path = file_beside(path, "DBT");
    bool fpt = false;
    if (!memo_path) {
        memo_path = file_beside(path, "FPT");
        fpt = true;
    }
    if (!memo_path) return std::nullopt;
    CommandFile file = command_file_open(*memo_path, CommandFileAccess::read_only);
    const MemoBeside read = {fpt, file.opened_size,
                             read_memo_header(table_reader_of(file, file.opened_size), fpt)};
    command_file_close(file);
    return read;
}

std::optional<MemoKind> memo_kind_of(const std::string& path) {
    const std::optional<MemoBeside> memo = memo_file_read(path);
    if (!memo) return std::nullopt;
    // A .FPT is FoxPro's even without a readable header, but a .DBT may be of dBASE III or IV, so
    // its kind stays untold.
    if (!memo->header) return memo->fpt ? std::optional(MemoKind::foxpro) : std::nullopt;
    return memo->header->kind;
}

}  // namespace

// Letter by letter: "CPG" after "dbf" gives "cpg", and after "Dbf" gives "Cpg". Where the model is
// shorter, or has a digit or other sign, the letter stays as it was.
std::string in_case_of(std::string letters, const std::string& model) {
    for (std::size_t at = 0; at < letters.size() && at < model.size(); ++at) {
        const auto letter = static_cast<unsigned char>(letters[at]);
        const auto shape = static_cast<unsigned char>(model[at]);
        if (std::islower(shape)) letters[at] = static_cast<char>(std::tolower(letter));
        if (std::isupper(shape)) letters[at] = static_cast<char>(std::toupper(letter));
    }
    return letters;
}

std::optional<std::string> file_beside(const std::string& table_path,
                                       const std::string& extension) {
    // The folder is split off and put back at the end, because the listing holds bare names.
    const std::string prefix = folder_prefix_of(table_path);
    const NameParts parts = name_parts(table_path.substr(prefix.size()));
    const FolderNames& listed = folder_names(folder_of(table_path));
    if (!listed.listed) return spelled_beside(table_path, extension);
    const auto found = listed.by_lower.find(lower_case(parts.stem + "." + extension));
    if (found == listed.by_lower.end()) return std::nullopt;
    const std::string preferred =
        parts.stem + "." + in_case_of(extension, parts.extension.value_or(""));
    const std::vector<std::string>& names = found->second;
    // The spelling that matches the table's extension wins; failing that, the first in byte order,
    // so the choice does not hang on the order the folder was listed in. For "Roads.dbf" with
    // "Roads.CPG" and "ROADS.CPG" there, "ROADS.CPG" is taken.
    const std::string& chosen = std::find(names.begin(), names.end(), preferred) != names.end()
                                    ? preferred
                                    : *std::min_element(names.begin(), names.end());
    // The listing gives names only and may be older than this call, so the kind is asked for now;
    // a folder of that name, or a file since removed, is not returned.
    const PathKind kind = command_path_status(prefix + chosen).kind;
    if (kind == PathKind::regular || kind == PathKind::symbolic_link) return prefix + chosen;
    return std::nullopt;
}

// While one of these lives, folders are listed once and kept, so a file made in the meantime may
// not be found by file_beside.
FolderListings::FolderListings() {
    const std::lock_guard<std::mutex> held(g_listings.lock);
    if (g_listings.held++ == 0) g_listings.generation.store(++g_listings.runs);
}

// The last one to go drops the shared listings and sets the generation to 0. Listings still held
// by threads are not freed here, but no longer match and are not used.
FolderListings::~FolderListings() {
    const std::lock_guard<std::mutex> held(g_listings.lock);
    if (--g_listings.held == 0) {
        g_listings.folders.clear();
        g_listings.generation.store(0);
    }
}

// Builds a name without looking whether the file exists. The folder stays in front, as the stem
// carries it.
std::string name_beside(const std::string& table_path, const std::string& extension) {
    const NameParts parts = name_parts(table_path);
    return parts.stem + "." + in_case_of(extension, parts.extension.value_or(""));
}

// Gathers all that lies beside the table. The header bytes come first, since the looks at the code
// page and index flag need them; each file then has its own try block, so that one that cannot be
// read does not keep the others from being judged.
FilesBeside look_beside(const std::string& path, const TableReader& table,
                        const TableFacts& facts) {
    FilesBeside beside;
    beside.has_header = facts.has_header;
    if (facts.has_header) {
        std::uint8_t bytes[2];
        table.read(k_flags_offset, bytes);
        beside.flags_byte = bytes[0];
        beside.code_page_byte = bytes[1];
    }
    // A file beside that cannot be read is said, and the table is judged all the same.
    const auto unread = [&beside](const CommandFailure& failure, const char* code) {
        beside.notes.push_back({code, std::string("a file beside the table could not be read: ") +
                                          failure.what() + "."});
    };
    try {
        beside.cpg = read_code_page_file(path);
    } catch (const CommandFailure& failure) {
        unread(failure, codes::file_beside_unreadable);
    }
    if (beside.cpg && !beside.cpg->name) {
        beside.notes.push_back({codes::code_page_file_unknown,
                                quoted_name(beside.cpg->path) + " names no code page known here: " +
                                    quoted_name(beside.cpg->text) + "."});
    }
    // Reads the table itself and not a file beside it, so it stands outside the try blocks.
    look_at_code_page(beside, table, facts);
    try {
        // The memo fields are known only from the field descriptors, so without them the memo file
        // is not looked at.
        if (facts.descriptors_read) look_at_memo_file(beside, path, table, facts);
    } catch (const CommandFailure& failure) {
        // Readers cannot open it either.
        beside.problems.push_back(
            {codes::memo_file_unreadable, std::string("the memo file could not "
                                                      "be read: ") +
                                              failure.what() + "."});
    }
    try {
        look_at_shape_files(beside, path, facts);
    } catch (const CommandFailure& failure) {
        unread(failure, codes::file_beside_unreadable);
    }
    look_at_index_flag(beside, path, facts);
    return beside;
}

std::optional<MemoMend> memo_mend_beside(const std::string& path) {
    try {
        return memo_mend_of(path);
    } catch (const CommandFailure&) {
        return std::nullopt;  // check says why; a repair leaves the memo file alone
    }
}

std::optional<MemoKind> memo_kind_beside(const std::string& path) {
    try {
        return memo_kind_of(path);
    } catch (const CommandFailure&) {
        return std::nullopt;
    }
}

std::optional<std::string> memo_file_beside(const std::string& table_path) {
    if (std::optional<std::string> dbt = file_beside(table_path, "DBT")) return dbt;
    return file_beside(table_path, "FPT");
}

MemoFile memo_beside(const std::string& path) {
    const std::optional<MemoKind> kind = memo_kind_beside(path);
    // No kind can also mean a memo file that could not be read or whose header says nothing; such
    // a file still counts, as dBASE's.
    if (!kind) return memo_file_beside(path) ? MemoFile::dbase : MemoFile::none;
    switch (*kind) {
        case MemoKind::dbase3: return MemoFile::dbase;
        case MemoKind::dbase4: return MemoFile::dbase4;
        case MemoKind::foxpro: return MemoFile::foxpro;
    }
    return MemoFile::dbase;
}

// Gives 0 both where there is no memo file and where it cannot be read, so 0 does not prove that
// the file is absent.
std::uint64_t memo_blocks_beside(const std::string& path) {
    try {
        const std::optional<MemoBeside> memo = memo_file_read(path);
        if (!memo) return 0;
        // Where the header states none: dBASE III's 512 bytes, or for a .FPT the smallest
        // block, so that none of its block numbers is ruled out.
        constexpr std::uint64_t k_dbase3_block = 512;
        const std::uint64_t block = memo->header ? memo->header->block_size
                                    : memo->fpt  ? 1
                                                 : k_dbase3_block;
        // Rounded up, so that a last block only partly filled counts too: 1025 bytes in blocks of
        // 512 give (1025 + 511) / 512 = 3.
        return (memo->size + block - 1) / block;
    } catch (const CommandFailure&) {
        return 0;
    }
}

// Gives the value byte 29 could take from the .cpg, with words that say where it comes from. An
// unknown name, or one with no value for byte 29, gives nothing.
std::optional<CodePageFromFile> code_page_from_file_beside(const std::string& path) {
    std::optional<CodePageFile> cpg;
    try {
        cpg = read_code_page_file(path);
    } catch (const CommandFailure&) {
        return std::nullopt;  // a code page not told is taken from nowhere
    }
    if (!cpg || !cpg->name) return std::nullopt;
    if (cpg->name->utf8) {
        // The 0 here means that byte 29 states no code page; the words with it tell why, so a
        // caller should show them and not take 0 for a page found.
        return CodePageFromFile{0, quoted_name(cpg->path) +
                                       " names UTF-8, for which byte 29 has no value: GDAL and "
                                       "QGIS read the text by the .cpg"};
    }
    const std::optional<std::uint8_t> driver = language_driver_for_name(*cpg->name);
    if (!driver) return std::nullopt;
    return CodePageFromFile{*driver,
                            quoted_name(cpg->path) + " names " + code_page_name_text(*cpg->name)};
}

std::string code_page_line(const FilesBeside& beside) {
    std::string line;
    const std::string byte_text = "byte 29 = " + hex_byte(beside.code_page_byte);
    // Zero is taken before the lookup, so that a byte that states nothing is not shown as an
    // unknown page.
    if (beside.code_page_byte == 0) {
        line = "not stated (" + byte_text + ")";
    } else if (const LanguageDriver* driver = language_driver_of(beside.code_page_byte)) {
        line = std::to_string(driver->code_page) + " (" + byte_text + ", " + driver->name + ")";
    } else {
        line = "unknown (" + byte_text + " names no code page)";
    }
    if (beside.cpg) {
        line += "; " + quoted_name(beside.cpg->path) + " names " +
                (beside.cpg->name ? code_page_name_text(*beside.cpg->name)
                                  : quoted_name(beside.cpg->text));
    }
    // With byte 29 at 0 the guess is shown even for plain ASCII text, as nothing else says what
    // the text is; with a page stated, only bytes above 127 make it worth adding.
    if (beside.text && (beside.code_page_byte == 0 || beside.text->high_bytes != 0)) {
        line += "; the text reads as " + text_guess_text(guess_text(*beside.text));
    }
    return line;
}

std::string grouped_number(std::uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string grouped;
    for (std::size_t at = 0; at < digits.size(); ++at) {
        // A comma goes in where the digits left are a multiple of three: 1234567 gets one before
        // the 2 (six left) and the 5 (three left), giving 1,234,567. The test for 0 keeps 123 from
        // becoming ",123".
        if (at != 0 && (digits.size() - at) % 3 == 0) grouped.push_back(',');
        grouped.push_back(digits[at]);
    }
    return grouped;
}
