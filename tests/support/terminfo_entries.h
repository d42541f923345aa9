// Test support: compiled terminfo entries made by hand, as tic lays them out, in the legacy
// format or the one with 32-bit numbers, with or without the extended section; for the
// reader's tests and the look-up's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A string capability as an entry stores it.
struct StoredString {
    enum class Kind { text, absent, cancelled } kind;
    std::string text;
};

inline StoredString stored(std::string text) { return {StoredString::Kind::text, std::move(text)}; }
inline const StoredString k_stored_absent = {StoredString::Kind::absent, {}};
inline const StoredString k_stored_cancelled = {StoredString::Kind::cancelled, {}};

struct TerminfoSource {
    bool wide_numbers = false;  // magic 01036 and numbers of 32 bits, else 0432 and 16 bits
    std::string names = "test|an entry made by hand";
    std::vector<std::uint8_t> flags;
    std::vector<int> numbers;
    std::vector<StoredString> strings;  // by place in the standard order
    std::vector<std::string> extended_flags;
    std::vector<std::pair<std::string, int>> extended_numbers;
    std::vector<std::pair<std::string, StoredString>> extended_strings;
};

// The bytes, and where the parts a test may want to damage start.
struct BuiltEntry {
    std::string bytes;
    std::size_t string_offsets_at;
    std::size_t string_table_at;
    std::size_t standard_end;  // the end of the string table
    std::size_t extended_at;   // the extended header, after a pad byte to an even offset;
                               // standard_end when there is none
};

inline void put_terminfo_word(std::string& bytes, int value) {
    bytes.push_back(static_cast<char>(value & 0xFF));
    bytes.push_back(static_cast<char>((value >> 8) & 0xFF));
}

inline void put_terminfo_number(std::string& bytes, int value, bool wide) {
    put_terminfo_word(bytes, value & 0xFFFF);
    if (wide) put_terminfo_word(bytes, (value >> 16) & 0xFFFF);
}

inline void pad_to_even(std::string& bytes) {
    if (bytes.size() % 2 != 0) bytes.push_back('\0');
}

// The offsets of `strings` in a table appended to `table`: -1, -2 or where each starts.
inline std::vector<int> put_string_values(const std::vector<StoredString>& strings,
                                          std::string& table) {
    std::vector<int> offsets;
    for (const StoredString& value : strings) {
        if (value.kind == StoredString::Kind::absent) {
            offsets.push_back(-1);
        } else if (value.kind == StoredString::Kind::cancelled) {
            offsets.push_back(-2);
        } else {
            offsets.push_back(static_cast<int>(table.size()));
            table += value.text;
            table.push_back('\0');
        }
    }
    return offsets;
}

inline BuiltEntry build_terminfo_entry(const TerminfoSource& source) {
    BuiltEntry built;
    std::string& bytes = built.bytes;
    std::string table;
    const std::vector<int> offsets = put_string_values(source.strings, table);

    put_terminfo_word(bytes, source.wide_numbers ? 01036 : 0432);
    put_terminfo_word(bytes, static_cast<int>(source.names.size() + 1));
    put_terminfo_word(bytes, static_cast<int>(source.flags.size()));
    put_terminfo_word(bytes, static_cast<int>(source.numbers.size()));
    put_terminfo_word(bytes, static_cast<int>(source.strings.size()));
    put_terminfo_word(bytes, static_cast<int>(table.size()));
    bytes += source.names;
    bytes.push_back('\0');
    bytes.append(source.flags.begin(), source.flags.end());
    pad_to_even(bytes);
    for (int number : source.numbers) put_terminfo_number(bytes, number, source.wide_numbers);
    built.string_offsets_at = bytes.size();
    for (int offset : offsets) put_terminfo_word(bytes, offset);
    built.string_table_at = bytes.size();
    bytes += table;

    const bool extended = !source.extended_flags.empty() || !source.extended_numbers.empty() ||
                          !source.extended_strings.empty();
    if (!extended) {
        built.standard_end = built.extended_at = bytes.size();
        return built;
    }
    built.standard_end = bytes.size();
    pad_to_even(bytes);
    built.extended_at = bytes.size();

    std::vector<StoredString> values;
    std::vector<std::string> names = source.extended_flags;
    for (const auto& number : source.extended_numbers) names.push_back(number.first);
    for (const auto& string : source.extended_strings) {
        names.push_back(string.first);
        values.push_back(string.second);
    }
    std::string extended_table;
    const std::vector<int> value_offsets = put_string_values(values, extended_table);
    std::string name_table;
    std::vector<int> name_offsets;
    for (const std::string& name : names) {
        name_offsets.push_back(static_cast<int>(name_table.size()));
        name_table += name;
        name_table.push_back('\0');
    }
    int present_values = 0;
    for (int offset : value_offsets) present_values += offset >= 0 ? 1 : 0;
    extended_table += name_table;

    put_terminfo_word(bytes, static_cast<int>(source.extended_flags.size()));
    put_terminfo_word(bytes, static_cast<int>(source.extended_numbers.size()));
    put_terminfo_word(bytes, static_cast<int>(source.extended_strings.size()));
    put_terminfo_word(bytes, present_values + static_cast<int>(names.size()));
    put_terminfo_word(bytes, static_cast<int>(extended_table.size()));
    bytes.append(source.extended_flags.size(), '\1');
    pad_to_even(bytes);
    for (const auto& number : source.extended_numbers) {
        put_terminfo_number(bytes, number.second, source.wide_numbers);
    }
    for (int offset : value_offsets) put_terminfo_word(bytes, offset);
    for (int offset : name_offsets) put_terminfo_word(bytes, offset);
    bytes += extended_table;
    return built;
}

// A copy of the first `size` bytes alone on the heap, so that a read past its end is caught
// by the sanitizers rather than finding the rest of a larger buffer.
class ExactCopy {
  public:
    ExactCopy(std::string_view bytes, std::size_t size)
        : data_(new char[size == 0 ? 1 : size]), size_(size) {
        bytes.copy(data_.get(), size);
    }
    std::string_view view() const { return {data_.get(), size_}; }

  private:
    std::unique_ptr<char[]> data_;
    std::size_t size_;
};
