// A table's code page: the language-driver values of header byte 29 and the code pages readers
// decode them to, the names a .cpg file or the user gives a code page (as GDAL, QGIS and ESRI
// write them), and what the text of the records says when byte 29 says nothing: plain ASCII,
// UTF-8, or the code page among 437, 850 and 1252 whose letters the bytes above 127 make.
//
// Pure: names and bytes in, facts out. A guess is only ever said, never written: a repair
// writes byte 29 from what survived, a template, a .cpg, or the user's own word.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dbase/field.h"
#include "dbase/table_reader.h"

// The header byte that names the code page.
inline constexpr std::uint64_t k_code_page_offset = 29;

// One value of byte 29, as dBASE, FoxPro, dbfread, python3-dbf and GDAL read it.
struct LanguageDriver {
    std::uint8_t byte;
    std::uint16_t code_page;  // 437, 1252, ...; 10000 and up: the Macintosh ones
    const char* name;         // "Windows ANSI"
};

// What byte 29's value names; none for 00 (not stated) or a value no writer uses.
const LanguageDriver* language_driver_of(std::uint8_t byte);
// The value writers put for `code_page` (437: 01, 850: 02, 1252: 03, 852: 64, 1250: C8, ...);
// none where no value names it.
std::optional<std::uint8_t> language_driver_for(std::uint16_t code_page);

// A code page as a name gives it: UTF-8, or a numbered one (ISO-8859-1 as 28591).
struct CodePageName {
    bool utf8;
    std::uint16_t code_page;  // 0 for UTF-8
};
// Reads a code page's name, letter case and blanks around it aside: "UTF-8", "UTF8", "1252",
// "ANSI 1252", "CP1252", "Windows-1252", "OEM 850", "IBM850", "ISO-8859-1", "8859-1", "88591",
// "LATIN1", "LDID/87". None for a name it does not know.
std::optional<CodePageName> parse_code_page_name(std::string_view text);
// The value byte 29 takes for a name; ISO-8859-1 is 57 (ANSI), which readers decode as 1252.
// None for UTF-8, which no value of byte 29 names, and for code pages none names.
std::optional<std::uint8_t> language_driver_for_name(const CodePageName& name);
// "code page 1252", "UTF-8".
std::string code_page_name_text(const CodePageName& name);

// What the text fields (C) of the records read hold beyond ASCII.
struct TextSample {
    std::uint64_t records;     // records read
    std::uint64_t high_bytes;  // bytes above 127 in their text
    // UTF-8: sequences of two to four bytes that are well formed, and bytes above 127 that are
    // in none.
    std::uint64_t utf8_sequences;
    std::uint64_t utf8_strays;
    // How well the bytes spell Latin letters in code pages 437, 850 and 1252, in that order: two
    // points a byte that is a letter of the same case as the ASCII letter before it (or with none
    // before), one a letter of the other case.
    std::array<std::uint64_t, 3> letter_points;
    // For each byte value from 128, the first record (from 1) whose text holds it; 0 for none.
    std::array<std::uint64_t, 128> first_record;
};

// The most bytes of records read for the text: a check of a large table stays a few reads of
// a few dozen KiB.
inline constexpr std::uint64_t k_most_text_bytes = 4 * 1024;

// Reads the text fields of the first records of `count` records of `record_length` bytes from
// `start`, in one read of at most k_most_text_bytes (one record at least).
TextSample sample_text(const TableReader& table, std::span<const FieldFacts> fields,
                       std::uint64_t start, std::uint32_t record_length, std::uint64_t count);

enum class TextKind {
    ascii,        // no byte above 127
    utf8,         // every byte above 127 in a well-formed UTF-8 sequence
    single_byte,  // letters of one of 437, 850, 1252
    unknown,      // bytes above 127 that spell no letters in any of them
};

// What the text is, and how sure that is: "surely", "likely" or "perhaps".
struct TextGuess {
    TextKind kind;
    std::vector<std::uint16_t> code_pages;  // for single_byte: the best, tied ones together
    const char* sure;
};
TextGuess guess_text(const TextSample& sample);
// "plain ASCII", "UTF-8 (surely)", "code page 1252 (likely)", "code page 437 or 850 (perhaps)".
std::string text_guess_text(const TextGuess& guess);

// The first record whose text byte 29 cannot decode under `driver` (00 decodes ASCII alone, as
// dbfread and python3-dbf take it); 0 when every byte decodes. A multi-byte code page (932, 936,
// 949, 950) or a Macintosh one is not judged: 0.
std::uint64_t first_record_not_decoded(const TextSample& sample, std::uint8_t driver);
