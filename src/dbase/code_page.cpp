// A table's code page; see code_page.h.
#include "dbase/code_page.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "runtime/values/utf8_sequence.h"

namespace {

// Byte 29's values as dBASE IV, FoxPro and Visual FoxPro write them and the readers take them;
// for each code page the first of its values is the one written.
constexpr LanguageDriver k_drivers[] = {
    {0x01, 437, "U.S. MS-DOS"},
    {0x02, 850, "International MS-DOS"},
    {0x03, 1252, "Windows ANSI"},
    {0x04, 10000, "Standard Macintosh"},
    {0x08, 865, "Danish OEM"},
    {0x09, 437, "Dutch OEM"},
    {0x0A, 850, "Dutch OEM (secondary)"},
    {0x0B, 437, "Finnish OEM"},
    {0x0D, 437, "French OEM"},
    {0x0E, 850, "French OEM (secondary)"},
    {0x0F, 437, "German OEM"},
    {0x10, 850, "German OEM (secondary)"},
    {0x11, 437, "Italian OEM"},
    {0x12, 850, "Italian OEM (secondary)"},
    {0x13, 932, "Japanese Shift-JIS"},
    {0x14, 850, "Spanish OEM (secondary)"},
    {0x15, 437, "Swedish OEM"},
    {0x16, 850, "Swedish OEM (secondary)"},
    {0x17, 865, "Norwegian OEM"},
    {0x18, 437, "Spanish OEM"},
    {0x19, 437, "English OEM (Britain)"},
    {0x1A, 850, "English OEM (Britain) (secondary)"},
    {0x1B, 437, "English OEM (U.S.)"},
    {0x1C, 863, "French OEM (Canada)"},
    {0x1D, 850, "French OEM (secondary)"},
    {0x1F, 852, "Czech OEM"},
    {0x22, 852, "Hungarian OEM"},
    {0x23, 852, "Polish OEM"},
    {0x24, 860, "Portuguese OEM"},
    {0x25, 850, "Portuguese OEM (secondary)"},
    {0x26, 866, "Russian OEM"},
    {0x37, 850, "English OEM (U.S.) (secondary)"},
    {0x40, 852, "Romanian OEM"},
    {0x4D, 936, "Chinese GBK (PRC)"},
    {0x4E, 949, "Korean (ANSI/OEM)"},
    {0x4F, 950, "Chinese Big 5 (Taiwan)"},
    {0x50, 874, "Thai (ANSI/OEM)"},
    {0x57, 1252, "ANSI"},
    {0x58, 1252, "Western European ANSI"},
    {0x59, 1252, "Spanish ANSI"},
    {0x64, 852, "Eastern European MS-DOS"},
    {0x65, 866, "Russian MS-DOS"},
    {0x66, 865, "Nordic MS-DOS"},
    {0x67, 861, "Icelandic MS-DOS"},
    {0x6A, 737, "Greek MS-DOS (437G)"},
    {0x6B, 857, "Turkish MS-DOS"},
    {0x6C, 863, "French-Canadian MS-DOS"},
    {0x78, 950, "Traditional Chinese Windows"},
    {0x79, 949, "Korean Windows"},
    {0x7A, 936, "Chinese Simplified Windows"},
    {0x7B, 932, "Japanese Windows"},
    {0x7C, 874, "Thai Windows"},
    {0x7D, 1255, "Hebrew Windows"},
    {0x7E, 1256, "Arabic Windows"},
    {0x96, 10007, "Russian Macintosh"},
    {0x97, 10029, "Macintosh EE"},
    {0x98, 10006, "Greek Macintosh"},
    {0xC8, 1250, "Eastern European Windows"},
    {0xC9, 1251, "Russian Windows"},
    {0xCA, 1254, "Turkish Windows"},
    {0xCB, 1253, "Greek Windows"},
    {0xCC, 1257, "Baltic Windows"},
};

// ISO-8859-1 by its Windows number; written as 57, which readers decode as 1252, its superset
// in every printable character.
constexpr std::uint16_t k_latin1 = 28591;
constexpr std::uint8_t k_ansi_driver = 0x57;

// Bytes 80-FF as Latin letters in 437, 850 and 1252: `u` upper case, `l` lower case, `.` any
// other character, `-` none (1252 leaves five bytes undefined).
constexpr const char* k_letters[3] = {
    "ullllllllllllluuululllllluu....llllllu.........................."
    ".................................l..........................l...",
    "ullllllllllllluuululllllluul.u.llllllu...............uuu........"
    "......lu........luuuuluuu.....u.uluulu.luuuulu..................",
    ".-.l......u.u-u--.........l.l-lu................................"
    "uuuuuuuuuuuuuuuuuuuuuuu.uuuuuuullllllllllllllllllllllll.llllllll",
};
// Index for index with the strings of k_letters and with letter_points in the sample: a code page
// added or moved here must be added or moved in all of them, and in the loops that run to 3.
constexpr std::uint16_t k_guessed_code_pages[3] = {437, 850, 1252};

// The bytes each single-byte Windows code page leaves undefined, which readers refuse to
// decode; the MS-DOS code pages define every byte (857 but three).
struct UndefinedBytes {
    std::uint16_t code_page;
    // From 80 up without exception: first_record_not_decoded takes 0x80 off each to index
    // first_record.
    std::vector<std::uint8_t> bytes;
};
// Built on the first call and kept. The rows are found by code page, so their order is free.
const std::vector<UndefinedBytes>& undefined_bytes() {
    static const std::vector<UndefinedBytes> table = {
        {857, {0xD5, 0xE7, 0xF2}},
        {874, {0x81, 0x82, 0x83, 0x84, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C,
               0x8D, 0x8E, 0x8F, 0x90, 0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E,
               0x9F, 0xDB, 0xDC, 0xDD, 0xDE, 0xFC, 0xFD, 0xFE, 0xFF}},
        {1250, {0x81, 0x83, 0x88, 0x90, 0x98}},
        {1251, {0x98}},
        {1252, {0x81, 0x8D, 0x8F, 0x90, 0x9D}},
        {1253,
         {0x81, 0x88, 0x8A, 0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x98, 0x9A, 0x9C, 0x9D, 0x9E, 0x9F, 0xAA,
          0xD2, 0xFF}},
        {1254, {0x81, 0x8D, 0x8E, 0x8F, 0x90, 0x9D, 0x9E}},
        {1255, {0x81, 0x8A, 0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x9A, 0x9C, 0x9D, 0x9E, 0x9F,
                0xCA, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xFB, 0xFC, 0xFF}},
        {1257, {0x81, 0x83, 0x88, 0x8A, 0x8C, 0x90, 0x98, 0x9A, 0x9C, 0x9F, 0xA1, 0xA5}},
    };
    return table;
}

// The code pages whose every byte decodes, as far as readers go.
bool whole_single_byte(std::uint16_t code_page) {
    // A code page listed here has its row in undefined_bytes, if any, passed over, so 857, which
    // has such a row, must stay out.
    switch (code_page) {
        case 437:
        case 737:
        case 850:
        case 852:
        case 860:
        case 861:
        case 863:
        case 865:
        case 866:
        case 1256: return true;
        default: return false;
    }
}

// The text without white space at its ends, in upper case. The casts to unsigned char matter: a
// negative char handed to isspace or toupper is undefined behaviour. Text of white space alone
// comes back empty.
std::string upper_trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    std::string upper(text);
    for (char& letter : upper)
        letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    return upper;
}

// Changes `text` only when it returns true. A text shorter than the prefix compares unequal, so
// nothing is cut from it.
bool strip_prefix(std::string& text, std::string_view prefix) {
    if (text.compare(0, prefix.size(), prefix) != 0) return false;
    text.erase(0, prefix.size());
    return true;
}

// Decimal digits and nothing else: a sign, a space, a letter after the digits ("437X"), an empty
// text or a number too large for unsigned gives none. Leading zeros pass.
std::optional<unsigned> whole_number(std::string_view digits) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

// One text value's bytes counted into the sample, for record `record`.
void sample_value(TextSample& sample, std::span<const std::uint8_t> value, std::uint64_t record) {
    // No step in the loop header: each path through the body moves `at` on by at least one byte.
    for (std::size_t at = 0; at < value.size();) {
        const std::uint8_t byte = value[at];
        if (byte < 0x80) {
            ++at;
            continue;
        }
        const Utf8Sequence sequence = utf8_sequence_at(value.subspan(at));
        // 0 marks a stray byte. It is counted alone and the scan goes on at the very next byte,
        // which may start a sequence of its own.
        const std::size_t length = sequence.well_formed ? sequence.length : 0;
        if (length != 0) {
            ++sample.utf8_sequences;
        } else {
            ++sample.utf8_strays;
        }
        // Goes over the whole sequence, or the one stray byte. All bytes of a well-formed sequence
        // that starts above 7F are themselves 80 or more, so the index into first_record stays in
        // range.
        for (std::size_t k = at; k < at + std::max<std::size_t>(length, 1); ++k) {
            ++sample.high_bytes;
            // Records count from 1, so 0 means the byte was not yet seen. As sample_text goes
            // through the records in rising order, the first one noted is the lowest.
            if (sample.first_record[value[k] - 0x80] == 0)
                sample.first_record[value[k] - 0x80] = record;
        }
        // Letters by the ASCII letter before the byte, in each code page guessed.
        const std::uint8_t before = at == 0 ? 0 : value[at - 1];
        // With no ASCII letter before it (the start of the value, a space, a digit), the byte may
        // be of either case and counts as agreeing.
        const bool before_upper = std::isupper(before) != 0;
        const bool before_lower = std::islower(before) != 0;
        for (std::size_t page = 0; page < 3; ++page) {
            const char shape = k_letters[page][byte - 0x80];
            if (shape != 'u' && shape != 'l') continue;
            const bool agrees = (!before_upper && !before_lower) ||
                                (shape == 'u' && before_upper) || (shape == 'l' && before_lower);
            // For "caf" and then E9, the byte is lower case in 1252 (2 points), upper case in 850
            // (1 point) and no letter in 437 (none). Only the first byte of a UTF-8 sequence is
            // scored.
            sample.letter_points[page] += agrees ? 2 : 1;
        }
        at += std::max<std::size_t>(length, 1);
    }
}

}  // namespace

// Null for a byte not in the table, 0 among them. The pointer is into k_drivers, so it stays valid
// and must not be freed.
const LanguageDriver* language_driver_of(std::uint8_t byte) {
    for (const LanguageDriver& driver : k_drivers) {
        if (driver.byte == byte) return &driver;
    }
    return nullptr;
}

// Looks in three places in turn: Latin-1, which k_drivers does not list, then k_written, then the
// first match in k_drivers. So 437 gives 01 and 1252 gives 03, but 852 gives 64 although 1F stands
// first in k_drivers.
std::optional<std::uint8_t> language_driver_for(std::uint16_t code_page) {
    if (code_page == k_latin1) return k_ansi_driver;
    // The values dBASE IV and FoxPro write for a code page of their own, where older
    // country-by-country ones name it too.
    constexpr struct {
        std::uint16_t code_page;
        std::uint8_t byte;
    } k_written[] = {{852, 0x64}, {866, 0x65}, {865, 0x66}, {861, 0x67}, {737, 0x6A}, {857, 0x6B},
                     {863, 0x6C}, {874, 0x7C}, {932, 0x7B}, {936, 0x7A}, {949, 0x79}, {950, 0x78}};
    for (const auto& written : k_written) {
        if (written.code_page == code_page) return written.byte;
    }
    for (const LanguageDriver& driver : k_drivers) {
        if (driver.code_page == code_page) return driver.byte;
    }
    return std::nullopt;
}

// Takes a name in any case, with white space around it; none when it names no code page that has a
// language driver byte, UTF-8 apart.
std::optional<CodePageName> parse_code_page_name(std::string_view text) {
    std::string name = upper_trimmed(text);
    if (name == "UTF-8" || name == "UTF8" || name == "65001") return CodePageName{true, 0};
    if (strip_prefix(name, "LDID/")) {
        // The number is decimal: "LDID/87" is byte 57 and so gives 1252. Only the code page is
        // kept, not the byte, and language_driver_for then answers 03 for it.
        const std::optional<unsigned> value = whole_number(name);
        if (!value || *value > 0xFF) return std::nullopt;
        const LanguageDriver* driver = language_driver_of(static_cast<std::uint8_t>(*value));
        if (!driver) return std::nullopt;
        return CodePageName{false, driver->code_page};
    }
    for (const char* latin1 : {"ISO-8859-1", "ISO8859-1", "ISO_8859-1", "ISO88591", "8859-1",
                               "88591", "LATIN1", "LATIN-1", "28591"}) {
        if (name == latin1) return CodePageName{false, k_latin1};
    }
    // At most one prefix is taken off, and a longer one must stand before its own beginning: were
    // "CP" tried before "CP-", "CP-1252" would leave "-1252", which whole_number refuses.
    for (const char* prefix : {"ANSI ", "OEM ", "WINDOWS-", "WINDOWS ", "CP-", "CP", "IBM", "MS"}) {
        if (strip_prefix(name, prefix)) break;
    }
    const std::optional<unsigned> number = whole_number(name);
    // The cast drops the high bits, so the last test is needed: 65973 becomes 437, which has a
    // driver byte, and is refused only for being above FFFF.
    if (!number || !language_driver_for(static_cast<std::uint16_t>(*number)) || *number > 0xFFFF) {
        return std::nullopt;
    }
    return CodePageName{false, static_cast<std::uint16_t>(*number)};
}

// UTF-8 has no language driver byte, and its code_page of 0 stands for nothing, so it is answered
// before any lookup.
std::optional<std::uint8_t> language_driver_for_name(const CodePageName& name) {
    if (name.utf8) return std::nullopt;
    return language_driver_for(name.code_page);
}

// For people to read: parse_code_page_name does not take "code page 437" back.
std::string code_page_name_text(const CodePageName& name) {
    if (name.utf8) return "UTF-8";
    if (name.code_page == k_latin1) return "ISO-8859-1";
    return "code page " + std::to_string(name.code_page);
}

TextSample sample_text(const TableReader& table, std::span<const FieldFacts> fields,
                       std::uint64_t start, std::uint32_t record_length, std::uint64_t count) {
    TextSample sample = {};
    // Keeps the divisions below from dividing by zero, and `table.size - start` from wrapping
    // round.
    if (record_length == 0 || start >= table.size) return sample;
    // The least of the count given, the whole records the file has room for, and what the byte
    // limit allows, though at least one record however long. With size 1000, start 100 and length
    // 50, a count of 40 comes down to 18 or fewer. A record cut off at the end of the file is left
    // out.
    const std::uint64_t records =
        std::min({count, (table.size - start) / record_length,
                  std::max<std::uint64_t>(1, k_most_text_bytes / record_length)});
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(records * record_length));
    table.read(start, bytes);
    for (std::uint64_t k = 0; k < records; ++k) {
        const std::span<const std::uint8_t> record = std::span<const std::uint8_t>(bytes).subspan(
            static_cast<std::size_t>(k * record_length), record_length);
        // Byte 0 of a dBASE record is its deletion mark; the fields follow it end to end.
        std::size_t at = 1;
        for (const FieldFacts& field : fields) {
            // A field that would run past the record ends the walk, as those after it would start
            // later still.
            if (at + field.length > record.size()) break;
            if (field.type == 'C') {
                sample_value(sample, record.subspan(at, field.length), k + 1);
            }
            // Fields of other types are stepped over too, or the next text field would be read
            // from the wrong place.
            at += field.length;
        }
    }
    sample.records = records;
    return sample;
}

// The order of the tests matters: UTF-8 is judged before the letters, since its bytes may score as
// letters too. One stray byte is enough to rule UTF-8 out.
TextGuess guess_text(const TextSample& sample) {
    if (sample.high_bytes == 0) return {TextKind::ascii, {}, "surely"};
    if (sample.utf8_strays == 0) {
        // There is at least one sequence here, as there are high bytes and no strays. One or two
        // may be single-byte characters that happen to pair up: C3 A9 is also two characters in
        // 1252.
        return {TextKind::utf8, {}, sample.utf8_sequences >= 3 ? "surely" : "likely"};
    }
    std::uint64_t best = 0;
    for (const std::uint64_t points : sample.letter_points) best = std::max(best, points);
    if (best == 0) return {TextKind::unknown, {}, "perhaps"};
    TextGuess guess = {TextKind::single_byte, {}, "likely"};
    // The best score among the code pages below the top one; pages that tie at the top are all
    // listed and do not count here. Scores of 2 and 1 over one high byte stay "likely"; 10 and 6
    // become "perhaps", as 12 is more than 10.
    std::uint64_t runner_up = 0;
    for (std::size_t page = 0; page < 3; ++page) {
        if (sample.letter_points[page] == best) {
            guess.code_pages.push_back(k_guessed_code_pages[page]);
        } else {
            runner_up = std::max(runner_up, sample.letter_points[page]);
        }
    }
    // Letters a byte in two code pages alike tell them apart no better than a guess.
    if (runner_up * 2 > best || best < sample.high_bytes) guess.sure = "perhaps";
    return guess;
}

std::string text_guess_text(const TextGuess& guess) {
    switch (guess.kind) {
        case TextKind::ascii: return "plain ASCII";
        case TextKind::utf8: return std::string("UTF-8 (") + guess.sure + ")";
        case TextKind::unknown: return "bytes above 127 that spell no letters in 437, 850 or 1252";
        case TextKind::single_byte: break;
    }
    std::string pages;
    for (std::size_t at = 0; at < guess.code_pages.size(); ++at) {
        // Three pages read "437, 850 or 1252", two read "437 or 850".
        if (at != 0) pages += at + 1 == guess.code_pages.size() ? " or " : ", ";
        pages += std::to_string(guess.code_pages[at]);
    }
    return "code page " + pages + " (" + guess.sure + ")";
}

// The lowest record, counted from 1, with a byte that `driver` leaves undefined; 0 when none is
// known. Driver 0 names no code page, so there any byte above 7F counts.
std::uint64_t first_record_not_decoded(const TextSample& sample, std::uint8_t driver) {
    std::uint64_t first = 0;
    // Keeps the lowest record over all calls: with driver 03, 81 first seen in record 7 and 9D in
    // record 3 give 3. Bytes not seen hold 0 and are passed over.
    const auto take = [&](std::uint8_t byte) {
        const std::uint64_t record = sample.first_record[byte - 0x80];
        if (record != 0 && (first == 0 || record < first)) first = record;
    };
    if (driver == 0) {
        // The counter is wider than a byte because a uint8_t would go from FF back to 0 and the
        // loop would not end.
        for (unsigned byte = 0x80; byte <= 0xFF; ++byte) take(static_cast<std::uint8_t>(byte));
        return first;
    }
    const LanguageDriver* named = language_driver_of(driver);
    if (!named || whole_single_byte(named->code_page)) return 0;
    // A code page with no row, such as 932, also ends in 0, so 0 does not prove that its text
    // decodes.
    for (const UndefinedBytes& undefined : undefined_bytes()) {
        if (undefined.code_page != named->code_page) continue;
        for (const std::uint8_t byte : undefined.bytes) take(byte);
    }
    return first;
}
