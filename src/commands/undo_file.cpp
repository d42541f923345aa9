// The undo file's text; see undo_file.h.
#include "commands/undo_file.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace {

constexpr const char* k_format = "hdrmend-undo";
constexpr std::uint64_t k_version = 2;
// The version that also puts back the memo file beside the table.
constexpr std::uint64_t k_version_with_memo = 3;
// The version of an undo file that does not say which file it was made for.
constexpr std::uint64_t k_version_without_identity = 1;
// The document, its list of ranges and a range: no undo file nests deeper (its memo file is
// one level, its one range held in it).
constexpr std::size_t k_undo_file_nesting = 3;
// The memo file's next free block: the 4 bytes at its start, the only ones a repair writes.
constexpr std::size_t k_next_free_bytes = 4;
constexpr const char* k_not_json = "it is not JSON text.";

// Why an undo file's text is refused; caught in read_undo_record.
struct NotAnUndoFile {
    // Worded to stand as a sentence of its own, since read_undo_record hands it on unchanged as
    // the refusal.
    std::string reason;
};

// Turns each pair of digits into one byte, the high half first: "2F" gives 2 and 15, so 2 << 4 |
// 15 = 47. Empty text gives no bytes and is not refused here. `what` only names the value in the
// refusal.
std::vector<std::uint8_t> bytes_of_hex(const nlohmann::json& value, const char* what) {
    if (!value.is_string()) throw NotAnUndoFile{std::string(what) + " is not hexadecimal text."};
    const std::string& text = value.get_ref<const std::string&>();
    // An even length also keeps text[at + 1] in the loop below within the text.
    if (text.size() % 2 != 0) throw NotAnUndoFile{std::string(what) + " has an odd digit."};
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t at = 0; at < text.size(); at += 2) {
        const int high = hex_digit_value(text[at]);
        const int low = hex_digit_value(text[at + 1]);
        if (high < 0 || low < 0) {
            throw NotAnUndoFile{std::string(what) + " is not hexadecimal text."};
        }
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return bytes;
}

// The result refers into `object` and is valid only as long as that JSON value lives.
const nlohmann::json& member(const nlohmann::json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end()) throw NotAnUndoFile{std::string("it has no \"") + name + "\"."};
    return *found;
}

// An exact whole number from 0 up: "1e300", "-4" and "4.0" are not.
std::uint64_t whole_number(const nlohmann::json& object, const char* name) {
    const nlohmann::json& value = member(object, name);
    // The parser keeps a whole number without a sign as unsigned, and one too large for 64 bits as
    // floating point, so 18446744073709551616 is refused here instead of wrapping round to 0.
    if (!value.is_number_unsigned()) {
        throw NotAnUndoFile{std::string("\"") + name + "\" is not a whole number from 0 up."};
    }
    return value.get<std::uint64_t>();
}

std::string path_of(const nlohmann::json& object) {
    const std::vector<std::uint8_t> bytes =
        bytes_of_hex(member(object, "path_hex"), "\"path_hex\"");
    std::string path(bytes.begin(), bytes.end());
    // A bare name is of the file beside the undo file, in a folder too deep for a path; the
    // device and inode, which every record that has this key holds, say which file it is.
    const bool bare_name = path.find('/') == std::string::npos && path != "." && path != "..";
    if (path.empty() || (path[0] != '/' && !bare_name) || path.find('\0') != std::string::npos) {
        throw NotAnUndoFile{"its path is not an absolute path."};
    }
    return path;
}

// The memo part of version 3: one range, the next free block's 4 bytes at offset 0, inside a
// file whose length the repair left as it was.
UndoMemo memo_of(const nlohmann::json& memo) {
    if (!memo.is_object()) throw NotAnUndoFile{"\"memo\" is not a JSON object."};
    UndoMemo read = {path_of(memo),
                     FileIdentity{whole_number(memo, "device"), whole_number(memo, "inode")},
                     whole_number(memo, "size"),
                     {}};
    ByteRange range = {whole_number(memo, "offset"), bytes_of_hex(member(memo, "old"), "\"old\""),
                       bytes_of_hex(member(memo, "new"), "\"new\"")};
    if (range.offset != 0 || range.old_bytes.size() != k_next_free_bytes ||
        range.new_bytes.size() != k_next_free_bytes || read.size < k_next_free_bytes) {
        throw NotAnUndoFile{"its memo range is not the next free block a repair writes."};
    }
    read.ranges.push_back(std::move(range));
    return read;
}

UndoRecord record_of(const nlohmann::json& document) {
    if (!document.is_object()) throw NotAnUndoFile{"it is not a JSON object."};
    const nlohmann::json& format = member(document, "format");
    if (!format.is_string() || format.get_ref<const std::string&>() != k_format) {
        throw NotAnUndoFile{"it is not an undo file of hdrmend."};
    }
    const std::uint64_t version = whole_number(document, "version");
    if (version != k_version_without_identity && version != k_version &&
        version != k_version_with_memo) {
        throw NotAnUndoFile{"it is an undo file of another version of hdrmend."};
    }
    UndoRecord record = {{}, std::nullopt, {}};
    if (version == k_version_without_identity) {
        const nlohmann::json& path = member(document, "path");
        if (!path.is_string()) throw NotAnUndoFile{"\"path\" is not text."};
        record.path = path.get<std::string>();
        if (record.path.empty() || record.path[0] != '/' ||
            record.path.find('\0') != std::string::npos) {
            throw NotAnUndoFile{"its path is not an absolute path."};
        }
    } else {
        record.path = path_of(document);
        record.identity =
            FileIdentity{whole_number(document, "device"), whole_number(document, "inode")};
    }
    record.plan.size_before = whole_number(document, "size_before");
    record.plan.size_after = whole_number(document, "size_after");
    const nlohmann::json& ranges = member(document, "ranges");
    if (!ranges.is_array()) throw NotAnUndoFile{"\"ranges\" is not a list."};
    for (const nlohmann::json& range : ranges) {
        if (!range.is_object()) throw NotAnUndoFile{"a range is not a JSON object."};
        record.plan.ranges.push_back({whole_number(range, "offset"),
                                      bytes_of_hex(member(range, "old"), "a range's \"old\""),
                                      bytes_of_hex(member(range, "new"), "a range's \"new\"")});
    }
    if (const char* refusal = plan_refusal(record.plan)) throw NotAnUndoFile{refusal};
    if (version == k_version_with_memo) record.memo = memo_of(member(document, "memo"));
    return record;
}

}  // namespace

// Keeps the order of `ranges`. Starting from array() makes an empty list come out as [], where a
// default JSON value would be null.
nlohmann::json ranges_json(const std::vector<ByteRange>& ranges) {
    nlohmann::json listed = nlohmann::json::array();
    for (const ByteRange& range : ranges) {
        listed.push_back({{"offset", range.offset},
                          {"old", hex_text(range.old_bytes)},
                          {"new", hex_text(range.new_bytes)}});
    }
    return listed;
}

std::string undo_file_text(const UndoRecord& record) {
    const auto path_bytes = std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(record.path.data()), record.path.size());
    // A record read from an undo file of version 1 has no identity to write, and version 2
    // requires one: it is written as it was read. Its path came from JSON text, so is UTF-8.
    const std::uint64_t version = record.memo       ? k_version_with_memo
                                  : record.identity ? k_version
                                                    : k_version_without_identity;
    nlohmann::json document = {{"format", k_format},
                               {"version", version},
                               {"path", record.path},
                               {"path_hex", hex_text(path_bytes)},
                               {"size_before", record.plan.size_before},
                               {"size_after", record.plan.size_after},
                               {"ranges", ranges_json(record.plan.ranges)}};
    if (record.identity) {
        document["device"] = record.identity->device;
        document["inode"] = record.identity->inode;
    }
    if (record.memo) {
        const auto memo_path = std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(record.memo->path.data()),
            record.memo->path.size());
        document["memo"] = {{"path", record.memo->path},
                            {"path_hex", hex_text(memo_path)},
                            {"device", record.memo->identity.device},
                            {"inode", record.memo->identity.inode},
                            {"size", record.memo->size},
                            {"offset", record.memo->ranges.front().offset},
                            {"old", hex_text(record.memo->ranges.front().old_bytes)},
                            {"new", hex_text(record.memo->ranges.front().new_bytes)}};
    }
    // A path that is not UTF-8 is shown with U+FFFD in "path"; "path_hex" keeps its bytes.
    return document.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::size_t json_nesting(std::string_view text) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool in_string = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (in_string) {
            if (c == '\\') {
                ++at;  // the escaped character, a quote among them
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth != 0) {
            --depth;
        }
    }
    return deepest;
}

UndoReading read_undo_record(std::string_view text) {
    if (json_nesting(text) > k_undo_file_nesting) return {std::nullopt, k_not_json};
    try {
        return {record_of(nlohmann::json::parse(text)), {}};
    } catch (const NotAnUndoFile& refused) {
        return {std::nullopt, refused.reason};
    } catch (const nlohmann::json::exception&) {
        return {std::nullopt, k_not_json};
    }
}
