// Test support: small dBASE III files made by hand, for the repair's tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

inline void put_word(Bytes& bytes, std::size_t at, int value) {
    bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[at + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

// A dBASE III file of `fields` character fields of 10 bytes and `records` records, with a
// header of `header_length` bytes (32n + 33 today, 32n + 34 from older writers): the header,
// the descriptors, the end mark 0D, a 00 when there is room for it, then the records, each
// behind its blank deletion flag, and the end-of-file byte 1A.
inline Bytes dbase_file(int fields, int header_length, int records, std::uint8_t stamp = 0x03) {
    const int record_length = 1 + 10 * fields;
    Bytes bytes(static_cast<std::size_t>(header_length), 0);
    bytes[0] = stamp;
    bytes[1] = 126;  // the date of the last update: 2026-12-22
    bytes[2] = 12;
    bytes[3] = 22;
    put_word(bytes, 4, records);
    put_word(bytes, 8, header_length);
    put_word(bytes, 10, record_length);
    for (int field = 0; field < fields; ++field) {
        const std::size_t at = 32 + 32 * static_cast<std::size_t>(field);
        const std::string name = "FIELD" + std::to_string(field + 1);
        std::copy(name.begin(), name.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
        bytes[at + 11] = 'C';
        bytes[at + 16] = 10;
    }
    const std::size_t end_mark = 32 + 32 * static_cast<std::size_t>(fields);
    if (end_mark < bytes.size()) bytes[end_mark] = 0x0D;
    for (int record = 0; record < records; ++record) {
        bytes.push_back(' ');
        for (int i = 0; i < 10 * fields; ++i) {
            bytes.push_back(static_cast<std::uint8_t>('a' + (record + i) % 26));
        }
    }
    bytes.push_back(0x1A);
    return bytes;
}

// A field of a hand-made table: its name, type, length and decimals.
struct FieldSpec {
    std::string name;
    char type;
    int length;
    int decimals;
};

// A dBASE III file of `fields` and `records` records with a 32n + 33 header, as dbase_file
// makes it; each record's field bytes are digits (a date in a D field, T, F, Y, N or ? in an L
// field), never a zero byte.
inline Bytes dbase_file_of(const std::vector<FieldSpec>& fields, int records) {
    const int header_length = 32 * static_cast<int>(fields.size()) + 33;
    int record_length = 1;
    for (const FieldSpec& field : fields) record_length += field.length;
    Bytes bytes(static_cast<std::size_t>(header_length), 0);
    bytes[0] = 0x03;
    bytes[1] = 126;
    bytes[2] = 12;
    bytes[3] = 22;
    put_word(bytes, 4, records);
    put_word(bytes, 8, header_length);
    put_word(bytes, 10, record_length);
    for (std::size_t index = 0; index < fields.size(); ++index) {
        const FieldSpec& field = fields[index];
        const std::size_t at = 32 + 32 * index;
        std::copy(field.name.begin(), field.name.end(),
                  bytes.begin() + static_cast<std::ptrdiff_t>(at));
        bytes[at + 11] = static_cast<std::uint8_t>(field.type);
        bytes[at + 16] = static_cast<std::uint8_t>(field.length);
        bytes[at + 17] = static_cast<std::uint8_t>(field.decimals);
    }
    bytes[static_cast<std::size_t>(header_length) - 1] = 0x0D;
    for (int record = 0; record < records; ++record) {
        bytes.push_back(' ');
        int i = 1;
        for (const FieldSpec& field : fields) {
            if (field.type == 'D') {
                // A day of the calendar, as readers read a date.
                const std::string date = "2026" + std::string(record % 12 < 9 ? "0" : "") +
                                         std::to_string(record % 12 + 1) +
                                         std::string(record % 28 < 9 ? "0" : "") +
                                         std::to_string(record % 28 + 1);
                bytes.insert(bytes.end(), date.begin(), date.end());
            } else if (field.type == 'L') {
                bytes.push_back(static_cast<std::uint8_t>("TFYN?"[record % 5]));
            } else {
                for (int at = 0; at < field.length; ++at) {
                    bytes.push_back(static_cast<std::uint8_t>('0' + (record + i + at) % 10));
                }
            }
            i += field.length;
        }
    }
    bytes.push_back(0x1A);
    return bytes;
}

// A dBASE III file made a Visual FoxPro one: the version 30, and the 263 bytes Visual FoxPro
// keeps behind the end mark, the header length counting them.
inline Bytes as_visual_foxpro(Bytes bytes) {
    const int header_length = bytes[8] | bytes[9] << 8;
    bytes[0] = 0x30;
    bytes.insert(bytes.begin() + header_length, 263, 0);
    put_word(bytes, 8, header_length + 263);
    return bytes;
}

// A dBASE 7 table's head, as dBASE 7 lays it out: the 32-byte block, 36 bytes more (the
// language driver's name among them), one 48-byte descriptor of a C(10) field, the end mark
// 0D, then `records` records and 1A.
inline Bytes dbase7_table(int records) {
    constexpr int header_length = 68 + 48 + 1;
    Bytes bytes(header_length, 0);
    bytes[0] = 0x04;
    bytes[1] = 126;
    bytes[2] = 12;
    bytes[3] = 22;
    put_word(bytes, 4, records);
    put_word(bytes, 8, header_length);
    put_word(bytes, 10, 11);
    const std::string name = "NAME";
    std::copy(name.begin(), name.end(), bytes.begin() + 68);
    bytes[68 + 32] = 'C';
    bytes[68 + 33] = 10;
    bytes[header_length - 1] = 0x0D;
    for (int record = 0; record < records; ++record) {
        bytes.push_back(' ');
        for (int i = 0; i < 10; ++i)
            bytes.push_back(static_cast<std::uint8_t>('a' + (record + i) % 26));
    }
    bytes.push_back(0x1A);
    return bytes;
}

// "same", or where two files first differ, for readable failures.
inline std::string first_difference(const Bytes& actual, const Bytes& expected) {
    const std::size_t common = std::min(actual.size(), expected.size());
    for (std::size_t at = 0; at < common; ++at) {
        if (actual[at] != expected[at]) {
            return "byte " + std::to_string(at) + " is " + std::to_string(actual[at]) +
                   ", expected " + std::to_string(expected[at]);
        }
    }
    if (actual.size() != expected.size()) {
        return "length " + std::to_string(actual.size()) + ", expected " +
               std::to_string(expected.size());
    }
    return "same";
}

// `file` with the date of last update in bytes 1-3: `year_byte` (the year less 1900), `month`
// and `day`, whether or not they make a day of the calendar.
inline Bytes with_date(Bytes file, std::uint8_t year_byte, std::uint8_t month, std::uint8_t day) {
    file[1] = year_byte;
    file[2] = month;
    file[3] = day;
    return file;
}

// `file` with its head overwritten by `damage` from offset 0.
inline Bytes damaged(Bytes file, const Bytes& damage) {
    std::copy(damage.begin(), damage.end(), file.begin());
    return file;
}
