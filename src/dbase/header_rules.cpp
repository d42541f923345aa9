// The rules of a header repair; see header_rules.h.
#include "dbase/header_rules.h"

#include <algorithm>
#include <vector>

#include "runtime/values/count_text.h"
#include "runtime/values/single.h"

// Both bytes must be there: a span that ends between them gives 0, not the low byte alone. Bytes
// 81 00 give 129.
std::uint16_t header_word(std::span<const std::uint8_t> bytes, std::uint32_t at) {
    if (at + 2 > bytes.size()) return 0;
    return static_cast<std::uint16_t>(bytes[at] | static_cast<std::uint16_t>(bytes[at + 1]) << 8);
}

std::uint32_t header_count(std::span<const std::uint8_t> bytes) {
    // Without this test of all four bytes, a span of 6 bytes would give its low word as if it were
    // the whole count.
    if (k_count_offset + 4 > bytes.size()) return 0;
    return header_word(bytes, k_count_offset) |
           std::uint32_t{header_word(bytes, k_count_offset + 2)} << 16;
}

// The casts keep 8 bits each, so 0x0181 is stored as 81 01. Unlike header_word, nothing here
// checks the bounds.
void put_header_word(std::span<std::uint8_t> bytes, std::uint32_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

std::int16_t field_count_of_header_length(std::int16_t header_length) {
    // The multiplication by 1/32 only lowers the exponent, so the product is exact and the
    // rounding alone decides: n - 1/32 (a 32n + 33 header) and n (32n + 34) both give n.
    const auto difference = static_cast<std::int16_t>(header_length - 34);
    // A length of 129 gives 95/32 = 2.97 and 130 gives 96/32 = 3, so both make 3 fields. From
    // -32768 to -32735 the subtraction wraps to a large positive number, but that gives 1023 or
    // 1024, still above the usable range.
    return round_single_to_int16(
        multiply_singles(single_from_int16(difference), k_single_one_thirty_second));
}

namespace {

struct HeaderShape {
    std::int16_t header_length;  // as stored, signed as the dialogue reads it
    std::int16_t field_count;
};

HeaderShape shape_of(std::span<const std::uint8_t> head) {
    // A stored length above 32767 turns negative here, and the field count it then gives is
    // outside the usable range: 40000 is read as -25536.
    const auto header_length = static_cast<std::int16_t>(header_word(head, k_header_length_offset));
    return {header_length, field_count_of_header_length(header_length)};
}

// Callers test this before they cast the count to unsigned, where a negative one would become a
// huge offset. Zero passes.
bool field_count_usable(std::int16_t field_count) {
    return field_count >= 0 && field_count <= k_most_field_count;
}

// Whether `head` is laid out as Visual FoxPro lays a header out: an end mark behind k
// descriptors, and a header length of 32k + 296 (or one more), the 263 bytes it keeps
// between the end mark and the records. Such a header length gives dBASE III's rule 8 more
// descriptors than the table has, whose end mark is then not where that rule looks.
bool visual_foxpro_layout(std::span<const std::uint8_t> head, std::int16_t header_length) {
    // For 3 fields Visual FoxPro's length is 392: less 263 that is 129, so the end mark is looked
    // for at 128. dBASE III's rule gives 11 fields for 392 and looks at 384.
    const std::int32_t own_length = header_length - static_cast<std::int32_t>(k_visual_foxpro_area);
    // Below 33 the unsigned subtraction in descriptors_before could wrap, so such lengths stop
    // here.
    if (own_length < static_cast<std::int32_t>(style_33_header_length(0))) return false;
    const auto length = static_cast<std::uint32_t>(own_length);
    if (length % k_header_record_size != 1 && length % k_header_record_size != 2) return false;
    const std::uint32_t end_mark = end_mark_offset(descriptors_before(length));
    return end_mark < head.size() && head[end_mark] == k_descriptors_end_mark;
}

}  // namespace

std::uint32_t template_bytes_to_judge(std::span<const std::uint8_t> first_bytes,
                                      std::uint64_t size) {
    // An empty head also comes this way: it is how judge_template_records gets its first record
    // asked for.
    if (first_bytes.size() < k_header_record_size) return k_header_record_size;
    const HeaderShape shape = shape_of(first_bytes);
    if (!field_count_usable(shape.field_count)) return k_header_record_size;
    const std::uint32_t through_end_mark =
        style_33_header_length(static_cast<std::uint32_t>(shape.field_count));
    // Rounding can give more descriptors than the length holds: 50 gives 16/32, rounded up to 1
    // field, which needs 65 bytes.
    if (shape.header_length < static_cast<std::int32_t>(through_end_mark)) {
        return k_header_record_size;
    }
    if (size < static_cast<std::uint64_t>(shape.header_length)) return k_header_record_size;
    return through_end_mark;
}

// The order of the tests matters: up to the size test they need just the first 32 bytes, and they
// are the same conditions under which template_bytes_to_judge asks for no more. The later tests
// index the descriptors and rely on the earlier ones.
const char* template_refusal(std::span<const std::uint8_t> head, std::uint64_t size) {
    if (size == 0) return "it is empty or did not exist; make it with CREATE in dBASE III first.";
    const HeaderShape shape = shape_of(head);
    if (!field_count_usable(shape.field_count)) {
        return "its header length is not that of a dBASE III file.";
    }
    const auto field_count = static_cast<std::uint32_t>(shape.field_count);
    if (shape.header_length < static_cast<std::int32_t>(style_33_header_length(field_count))) {
        return "its header is too short for its field descriptors and their end mark.";
    }
    if (size < static_cast<std::uint64_t>(shape.header_length)) {
        return "the file is shorter than its header says.";
    }
    const std::uint32_t end_mark = end_mark_offset(field_count);
    // The mark's place decides, not the exact length: a header of 32n + 40 bytes with 0D at 32n +
    // 32 goes on to the record length. The tests inside this block just choose which reason to
    // give.
    if (head.size() <= end_mark || head[end_mark] != k_descriptors_end_mark) {
        if (visual_foxpro_layout(head, shape.header_length)) {
            return "its header is not dBASE III's layout: its records start behind its end mark "
                   "and 263 more bytes, as Visual FoxPro lays a header out.";
        }
        if (shape.header_length != static_cast<std::int32_t>(style_33_header_length(field_count)) &&
            shape.header_length != static_cast<std::int32_t>(style_34_header_length(field_count))) {
            return "its header length is not 32n + 33 or 32n + 34 for n field descriptors and "
                   "their end mark.";
        }
        return "its field descriptors are not followed by their end mark.";
    }
    std::uint32_t field_lengths = 0;
    for (std::uint32_t index = 0; index < field_count; ++index) {
        // The end mark was found in `head` behind these descriptors, so each index lies inside it.
        // The sum needs more than 16 bits: 1022 fields of 255 bytes make 260,610.
        field_lengths += head[descriptor_offset(index) + k_descriptor_length_byte];
    }
    if (header_word(head, k_record_length_offset) != 1 + field_lengths) {
        return "its record length is not 1 plus the lengths of its fields.";
    }
    return nullptr;
}

TemplateJudgement judge_template_head(std::span<const std::uint8_t> head, std::uint64_t size) {
    TemplateJudgement judged = {template_refusal(head, size), 0, 0, 0};
    if (judged.refusal == nullptr) {
        const HeaderShape shape = shape_of(head);
        judged.field_count = shape.field_count;
        // Reading the word unsigned gives the same value as the signed one judged above, since a
        // length that passed is positive.
        judged.header_length = header_word(head, k_header_length_offset);
        judged.record_length = header_word(head, k_record_length_offset);
    }
    return judged;
}

TemplateJudgement judge_template_records(const TemplateRecordRead& read_record,
                                         std::uint64_t size) {
    std::vector<std::uint8_t> head;
    // The bound is worked out anew on each pass: 32 while `head` is empty, then what the first
    // record's header length asks for. A length of 129 takes five records, 160 bytes.
    for (std::uint32_t record = 0; head.size() < template_bytes_to_judge(head, size); ++record) {
        head.resize(head.size() + k_header_record_size);
        // The span is taken after the resize, which may move the vector's storage.
        read_record(record, std::span(head).last(k_header_record_size));
    }
    return judge_template_head(head, size);
}

std::uint32_t rebuilt_head_length(std::uint32_t header_length, std::int16_t field_count,
                                  std::uint64_t records_start) {
    const std::uint32_t descriptors_end =
        style_34_header_length(static_cast<std::uint32_t>(field_count));
    // With 3 fields, a length of 129 copies 129 bytes and one of 135 copies 130. Records starting
    // at 129 hold either to 129, so their first flag is not overwritten.
    const std::uint64_t head =
        std::min<std::uint64_t>({header_length, descriptors_end, records_start});
    return static_cast<std::uint32_t>(head);
}

bool first_flag_needs_blank(std::uint32_t count, std::uint64_t size, std::uint64_t offset,
                            std::span<const std::uint8_t> first_record) {
    // The empty case must leave first: there is no first byte to read, and all_of is true of an
    // empty range.
    if (count == 0 || size <= offset || first_record.empty()) return false;
    const std::uint8_t flag = first_record[0];
    const bool ends_the_file = size == offset + 1;
    const bool zeroed_whole = std::all_of(first_record.begin(), first_record.end(),
                                          [](std::uint8_t b) { return b == 0; });
    // A 1A with more bytes behind it is no end mark and needs the blank. So does a 00 flag
    // followed by a byte that is not zero.
    return flag != k_record_kept && flag != k_record_deleted &&
           !(flag == k_end_of_file_mark && ends_the_file) && !zeroed_whole;
}

std::uint64_t repaired_length(std::uint64_t size_before, std::uint32_t head_length) {
    // The file is never shortened: 100 bytes with a head of 129 become 129, while 5000 stay 5000.
    return std::max<std::uint64_t>(size_before, head_length);
}

// Each branch subtracts the smaller number from the larger, as the unsigned difference would wrap
// otherwise. Of 100 whole records, 200 given is 100 beyond and 5 given hides 95.
GivenCount judge_given_count(std::uint32_t given, std::uint64_t whole_records) {
    if (given > whole_records) {
        return {GivenCountVerdict::beyond_the_file, given, whole_records, given - whole_records};
    }
    if (given < whole_records) {
        return {GivenCountVerdict::hides_records, given, whole_records, whole_records - given};
    }
    return {GivenCountVerdict::fits, given, whole_records, 0};
}

std::optional<std::string> given_count_refusal(const GivenCount& count) {
    switch (count.verdict) {
        case GivenCountVerdict::fits: return std::nullopt;
        case GivenCountVerdict::beyond_the_file:
            // This names the two totals, while the hiding case names the difference.
            return "its records do not fit in the file: it holds " +
                   count_text(count.whole_records, "whole record") + ", not " +
                   std::to_string(count.given) + ".";
        case GivenCountVerdict::hides_records:
            return "it would hide " + count_text(count.difference, "record") + ": the file holds " +
                   count_text(count.whole_records, "whole record") + ".";
    }
    return std::nullopt;
}

std::optional<std::string> forced_count_effect(const GivenCount& count) {
    const std::string named = "the count " + std::to_string(count.given);
    switch (count.verdict) {
        case GivenCountVerdict::fits: return std::nullopt;
        case GivenCountVerdict::beyond_the_file:
            // Here the difference is the excess: 200 given for 100 whole records claims 100 more.
            return named + " claims " + count_text(count.difference, "record") +
                   " more than the file holds";
        case GivenCountVerdict::hides_records:
            return named + " hides " + count_text(count.difference, "record");
    }
    return std::nullopt;
}
