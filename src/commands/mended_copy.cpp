// A mended copy of a table beside the damaged one; see mended_copy.h.
#include "commands/mended_copy.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <utility>

#include "commands/files_beside.h"
#include "commands/name_text.h"
#include "commands/path_parts.h"
#include "commands/table_files.h"
#include "dbase/header_rules.h"
#include "dbase/problem_codes.h"
#include "runtime/platform/interrupted_calls.h"

namespace {

// Why nothing may be made at `path`: something has that name (a link most of all).
std::optional<Finding> taken_refusal(const std::string& path, const char* what,
                                     const std::string& code_prefix) {
    // A missing path is an ordinary status here and the one answer that lets the caller go on. The
    // answer holds only for this moment, so the placement later asks for a new file again.
    // `code_prefix` keeps the two callers' codes apart: "output" gives output_exists or
    // output_is_link, "memo_output" gives memo_output_exists or memo_output_is_link.
    const PathStatus status = command_path_status(path);
    const std::string shown = quoted_name(path);
    switch (status.kind) {
        case PathKind::missing: return std::nullopt;
        case PathKind::symbolic_link:
            return Finding{code_prefix + "_is_link",
                           shown + " is a symbolic link: " + what +
                               " is never made through one, and nothing is made over it."};
        // These three share the refusal below the switch. With each kind listed and no default, a
        // compiler can warn when a new PathKind is not handled here.
        case PathKind::regular:
        case PathKind::folder:
        case PathKind::other: break;
    }
    return Finding{code_prefix + "_exists", shown + " exists already: it is left alone, as " +
                                                what + " is made only as a new file."};
}

std::string bytes_text(std::uint64_t count) {
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// What of the bytes behind the copied records the copy leaves out.
std::vector<std::string> left_out_of(const TableReader& source, const std::string& table_path,
                                     std::uint64_t records_end, std::uint64_t count,
                                     std::uint32_t record_length) {
    // Nothing lies behind the records, not even an end byte, so there is nothing to report and the
    // two reads below would have no byte to fetch.
    if (source.size <= records_end) return {};
    const std::uint64_t behind = source.size - records_end;
    std::uint8_t first = 0;
    std::uint8_t last = 0;
    source.read(records_end, std::span<std::uint8_t>(&first, 1));
    source.read(source.size - 1, std::span<std::uint8_t>(&last, 1));
    // With no records copied, the bytes follow the head directly, so the message names that
    // instead of a "record 0".
    const std::string last_copied = (count == 0 ? "the head" : "record " + std::to_string(count)) +
                                    " of " + quoted_name(table_path);
    if (first == k_end_of_file_mark) {
        if (behind == 1) return {};
        return {"the " + bytes_text(behind - 1) + " behind the end byte 1A that follows " +
                last_copied + " were left out of the copy."};
    }
    // A closing 1A is not part of a cut record. With records of 50 bytes ending at 1000 and a file
    // of 1031 bytes that ends in 1A, behind is 31 and cut is 30: a cut record of 30 bytes. At 1200
    // bytes, cut is 199 or 200, no less than a record, and the last message reports all 200.
    const std::uint64_t cut = last == k_end_of_file_mark ? behind - 1 : behind;
    if (cut < record_length) {
        return {"a cut record of " + bytes_text(cut) + " behind " + last_copied +
                " was left out of the copy."};
    }
    return {"the " + bytes_text(behind) + " behind " + last_copied +
            ", which the mended header does not count, were left out of the copy."};
}

// Writes the bytes of `source` from 0 to `records_end`, the plan's ranges put over them, and
// the 1A behind them, a piece at a time.
void write_mended_bytes(const TemporaryFile& made, const TableReader& source,
                        const RepairPlan& plan, std::uint64_t records_end) {
    // At least one byte, so that the buffer is not empty when records_end is 0; the loop is then
    // skipped and only the end byte is written.
    std::vector<std::uint8_t> piece(static_cast<std::size_t>(
        std::min(k_mended_copy_piece, std::max<std::uint64_t>(records_end, 1))));
    for (std::uint64_t at = 0; at < records_end;) {
        const auto length =
            static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), records_end - at));
        const std::span<std::uint8_t> bytes(piece.data(), length);
        source.read(at, bytes);
        // Each range is clipped to the piece in hand, so one that straddles two pieces is laid
        // down in two parts. With a piece covering 0 to 6, a range of 4 bytes at offset 4 gives
        // bytes 4 and 5 now and 6 and 7 in the next piece. A range wholly outside the piece gives
        // from >= to and changes nothing. Where ranges overlap, the later one in the plan wins.
        for (const ByteRange& range : plan.ranges) {
            const std::uint64_t from = std::max(range.offset, at);
            const std::uint64_t to = std::min(range.offset + range.new_bytes.size(), at + length);
            for (std::uint64_t offset = from; offset < to; ++offset) {
                bytes[static_cast<std::size_t>(offset - at)] =
                    range.new_bytes[static_cast<std::size_t>(offset - range.offset)];
            }
        }
        command_file_write(made.file, at, bytes);
        at += length;
    }
    // Placed right behind the last counted record, whatever the source has there; bytes of a range
    // at or past records_end do not reach the copy.
    const std::uint8_t end_byte = k_end_of_file_mark;
    command_file_write(made.file, records_end, std::span<const std::uint8_t>(&end_byte, 1));
}

// Copies the whole of `from` into `made`, a piece at a time.
void write_copied_bytes(const TemporaryFile& made, const CommandFile& from) {
    // Taken once, so the loop has a fixed end even if the file grows while it is copied.
    const std::uint64_t size = command_file_size(from);
    std::vector<std::uint8_t> piece(
        static_cast<std::size_t>(std::min(k_mended_copy_piece, std::max<std::uint64_t>(size, 1))));
    for (std::uint64_t at = 0; at < size;) {
        const auto length =
            static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), size - at));
        const std::span<std::uint8_t> bytes(piece.data(), length);
        command_file_read(from, at, bytes);
        command_file_write(made.file, at, bytes);
        at += length;
    }
}

// The result is dropped: this runs while another failure is on its way to the caller, and that one
// must be the one reported. The file may therefore remain if the removal fails too.
void remove_quietly(const std::string& path) {
    retry_interrupted_status([&] { return g_command_system->remove(path.c_str()); });
}

}  // namespace

// The copy's stem with the memo file's own extension, so that file_beside's rule finds it beside
// the copy. The letter case follows the output's extension only when that has three letters to
// match one by one: OUT.dbf with a memo T.DBT gives OUT.dbt.
std::string memo_copy_name(const std::string& output_path, const std::string& memo_path) {
    const NameParts output = name_parts(output_path);
    const std::string memo_extension = name_parts(memo_path).extension.value_or("");
    const bool three_letters = output.extension && output.extension->size() == 3;
    return output.stem + "." +
           (three_letters ? in_case_of(memo_extension, *output.extension) : memo_extension);
}

// Fails in two ways: what can be told beforehand comes back in `refusal` with nothing made, while
// failures of the file calls throw. All refusals are therefore settled before the first temporary
// file.
MendedCopy write_mended_copy(const MendedCopyRequest& request) {
    const CommandFile& table = *request.table;
    const TableReader source = request.bytes ? *request.bytes : table_reader_of(table);
    MendedCopy copy;
    // One below the largest value, which leaves room for the end byte: records_end + 1 cannot
    // wrap. Dividing instead of multiplying keeps the test itself from overflowing, and a record
    // length of 0 passes only with no records.
    const std::uint64_t most = std::numeric_limits<std::uint64_t>::max() - 1;
    const bool fits = request.record_length == 0
                          ? request.count == 0
                          : request.count <= (most - request.records_start) / request.record_length;
    const std::uint64_t records_end = request.records_start + request.count * request.record_length;
    if (!fits || (request.count > 0 && records_end > source.size)) {
        copy.refusal =
            Finding{codes::records_missing, quoted_name(table.path) + " holds fewer than the " +
                                                std::to_string(request.count) + " records of " +
                                                bytes_text(request.record_length) + " from byte " +
                                                std::to_string(request.records_start) +
                                                " that the mended header counts: no copy is made."};
        return copy;
    }
    if ((copy.refusal = taken_refusal(request.output_path, "a mended copy", "output"))) return copy;
    const std::optional<std::string> memo = memo_file_beside(table.path);
    std::string memo_path;
    if (memo) {
        memo_path = memo_copy_name(request.output_path, *memo);
        // An output named NEW.DBT for a table with the memo T.DBT would give both copies the name
        // NEW.DBT. Both checks for a taken name would pass, as neither file exists yet.
        if (memo_path == request.output_path) {
            copy.refusal = Finding{codes::output_names_memo,
                                   quoted_name(request.output_path) +
                                       " is the name the copy of the memo file " +
                                       quoted_name(*memo) + " would take: name a .DBF file."};
            return copy;
        }
        if ((copy.refusal = taken_refusal(memo_path, "the copy of a memo file", "memo_output"))) {
            return copy;
        }
    }

    // Judged before anything is made, so that no read of the table fails once the copy is there.
    copy.left_out =
        left_out_of(source, table.path, records_end, request.count, request.record_length);
    // The table's read and write bits are kept and the execute and special bits dropped: 0755
    // becomes 0644.
    TemporaryFile made = command_temporary_file(request.output_path, table.mode & 0666);
    write_mended_bytes(made, source, *request.plan, records_end);
    std::optional<TemporaryFile> memo_made;
    if (memo) {
        CommandFile memo_file = command_file_open(*memo, CommandFileAccess::read_only);
        memo_made.emplace(command_temporary_file(memo_path, memo_file.mode & 0666));
        write_copied_bytes(*memo_made, memo_file);
        // The copy's next free block set right where the memo file's lies inside its blocks.
        if (const std::optional<MemoMend> mend = memo_mend_beside(table.path);
            mend && mend->path == *memo && mend->size == command_file_size(memo_file)) {
            // Reached only where the mend was judged on the same path and length as the file just
            // copied; otherwise its numbers might not fit these bytes. Only the copy is changed.
            command_file_write(memo_made->file, 0, mend->range.new_bytes);
            copy.memo_mended =
                "the copy " + quoted_name(memo_path) + " has its next free block set from " +
                std::to_string(mend->next_free) + " to " + std::to_string(mend->mended) + ".";
        }
        command_file_close(memo_file);
        // The memo first: a table in place is a table whole, its memo file beside it.
        command_temporary_place(*memo_made, Placement::new_only, {0, 0});
    }
    // The memo copy already has its name here, so a failure to place the table must take it away
    // again, or it would stay behind without its table and block the next try.
    try {
        command_temporary_place(made, Placement::new_only, {0, 0});
    } catch (...) {
        if (memo) remove_quietly(memo_path);
        throw;
    }
    // One flush serves both names, since the memo copy shares the output's stem and so its folder.
    if (const int flushed = command_folder_flush_error(request.output_path)) {
        // Not known to be on the disk: not made.
        remove_quietly(request.output_path);
        if (memo) remove_quietly(memo_path);
        command_fail(folder_of(request.output_path), flushed);
    }
    // The end byte is counted: 3 records of 10 bytes from byte 97 end at 127, and the copy has 128
    // bytes.
    copy.size = records_end + 1;
    if (memo) {
        copy.memo_from = memo;
        copy.memo_path = memo_path;
    }
    return copy;
}

// The same check write_mended_copy makes for the output, for a caller that wants the answer before
// any planning. It does not look at the memo copy's name, and write_mended_copy checks again.
std::optional<Finding> output_name_refusal(const std::string& output_path) {
    return taken_refusal(output_path, "a mended copy", "output");
}
