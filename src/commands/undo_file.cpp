// The undo file's text; see undo_file.h.
#include "commands/undo_file.h"

#include <nlohmann/json.hpp>

#include "commands/command_files.h"

namespace {

constexpr const char* k_format = "hdrmend-undo";
constexpr int k_version = 1;

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::vector<std::uint8_t> bytes_of_hex(const std::string& text, const std::string& source) {
    if (text.size() % 2 != 0) throw CommandFailure(source + ": not an undo file (odd hex text)");
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t at = 0; at < text.size(); at += 2) {
        const int high = hex_digit(text[at]);
        const int low = hex_digit(text[at + 1]);
        if (high < 0 || low < 0) throw CommandFailure(source + ": not an undo file (bad hex text)");
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return bytes;
}

}  // namespace

std::string hex_text(std::span<const std::uint8_t> bytes) {
    constexpr char k_digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        text.push_back(k_digits[byte >> 4]);
        text.push_back(k_digits[byte & 0xF]);
    }
    return text;
}

std::string undo_file_text(const UndoRecord& record) {
    nlohmann::json ranges = nlohmann::json::array();
    for (const ByteRange& range : record.plan.ranges) {
        ranges.push_back({{"offset", range.offset},
                          {"old", hex_text(range.old_bytes)},
                          {"new", hex_text(range.new_bytes)}});
    }
    const nlohmann::json document = {{"format", k_format},
                                     {"version", k_version},
                                     {"path", record.path},
                                     {"size_before", record.plan.size_before},
                                     {"size_after", record.plan.size_after},
                                     {"ranges", ranges}};
    return document.dump(1) + "\n";
}

UndoRecord undo_record_from_text(const std::string& text, const std::string& source) {
    try {
        const nlohmann::json document = nlohmann::json::parse(text);
        if (document.at("format").get<std::string>() != k_format ||
            document.at("version").get<int>() != k_version) {
            throw CommandFailure(source + ": not an undo file of this version");
        }
        UndoRecord record = {document.at("path").get<std::string>(), {}};
        record.plan.size_before = document.at("size_before").get<std::uint64_t>();
        record.plan.size_after = document.at("size_after").get<std::uint64_t>();
        for (const nlohmann::json& range : document.at("ranges")) {
            ByteRange read = {range.at("offset").get<std::uint64_t>(),
                              bytes_of_hex(range.at("old").get<std::string>(), source),
                              bytes_of_hex(range.at("new").get<std::string>(), source)};
            if (read.old_bytes.size() > read.new_bytes.size()) {
                throw CommandFailure(source + ": not an undo file (a range with more old bytes)");
            }
            record.plan.ranges.push_back(std::move(read));
        }
        return record;
    } catch (const nlohmann::json::exception&) {
        throw CommandFailure(source + ": not an undo file");
    }
}
