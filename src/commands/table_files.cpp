// Tables and templates as files; see table_files.h.
#include "commands/table_files.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "dbase/header_geometry.h"

TableReader table_reader_of(const CommandFile& file) {
    return table_reader_of(file, command_file_size(file));
}

TableReader table_reader_of(const CommandFile& file, std::uint64_t size) {
    if (size >= k_table_read_whole_below) {
        return {size, [&file](std::uint64_t offset, std::span<std::uint8_t> into) {
                    command_file_read(file, offset, into);
                }};
    }
    // Owned by the reader, which its holders keep by value. A file cut short since its length
    // was taken reads as zero bytes behind its end, as command_file_read gives them.
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(size));
    command_file_read(file, 0, *bytes);
    return {size, [bytes, over = table_reader_over(*bytes).read](
                      std::uint64_t offset, std::span<std::uint8_t> into) { over(offset, into); }};
}

JudgedTemplate judge_template(const CommandFile& file) {
    JudgedTemplate judged = {{}, file.path, file.identity, file.opened_size, {}};
    judged.head.resize(
        static_cast<std::size_t>(std::min<std::uint64_t>(judged.size, k_most_head_bytes)));
    command_file_read(file, 0, judged.head);
    static_cast<TemplateJudgement&>(judged) = judge_template_head(judged.head, judged.size);
    return judged;
}

JudgedTemplate judge_template_file(const std::string& path) {
    CommandFile file = command_file_open(path, CommandFileAccess::read_only);
    JudgedTemplate judged = judge_template(file);
    command_file_close(file);
    return judged;
}

HeaderDate today_as_header_date() {
    const CommandDate today = command_today();
    return {static_cast<std::uint8_t>(today.year - 1900), static_cast<std::uint8_t>(today.month),
            static_cast<std::uint8_t>(today.day)};
}
