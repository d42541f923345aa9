// Tables and templates as files; see table_files.h.
#include "commands/table_files.h"

#include <algorithm>

#include "dbase/header_rules.h"

namespace {

// The most bytes a header can take: 1,024 descriptors, the end mark and the byte after it.
constexpr std::uint64_t k_most_header_bytes = 32 + 32 * 1024 + 2;

}  // namespace

TableReader table_reader_of(const CommandFile& file) {
    return {command_file_size(file), [&file](std::uint64_t offset, std::span<std::uint8_t> into) {
                command_file_read(file, offset, into);
            }};
}

JudgedTemplate judge_template_file(const std::string& path) {
    CommandFile file = command_file_open(path, CommandFileAccess::read_only);
    JudgedTemplate judged = {path, command_file_size(file), {}, nullptr, 0, 0, 0};
    judged.head.resize(static_cast<std::size_t>(std::min(judged.size, k_most_header_bytes)));
    command_file_read(file, 0, judged.head);
    command_file_close(file);
    judged.refusal = template_refusal(judged.head, judged.size);
    if (judged.refusal == nullptr) {
        judged.header_length = header_word(judged.head, 8);
        judged.field_count =
            field_count_of_header_length(static_cast<std::int16_t>(judged.header_length));
        judged.record_length = header_word(judged.head, 10);
    }
    return judged;
}
