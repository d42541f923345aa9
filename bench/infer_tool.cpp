// The structure inference over a file, for bench/infer_quality.py: prints where the records
// start, their length and count, and the inferred fields in the field-list syntax
// (`FIELD1 C(20); FIELD2 N(8,2); FIELD3 D`), each field's sureness, and how many bytes the
// inference read. With --synthetic BYTES it infers over a table of that size made on the fly,
// whose head is zero bytes, to show how little of a large table is read.
//
// Usage: infer_tool FILE | infer_tool --synthetic BYTES
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dbase/field.h"
#include "dbase/structure_inference.h"

namespace {

// A table of records of 41 bytes (a name, an amount, a date, a flag) behind a zeroed head
// of four descriptors: byte `offset` of it, made from the offset alone.
std::uint8_t synthetic_byte(std::uint64_t size, std::uint64_t offset) {
    constexpr std::uint64_t k_start = 32 * 4 + 33;
    constexpr std::uint64_t k_length = 41;
    if (offset < k_start) return 0;
    if (offset == size - 1) return 0x1A;
    const std::uint64_t record = (offset - k_start) / k_length;
    const std::uint64_t column = (offset - k_start) % k_length;
    static const char* const k_names[] = {"Ann Baker", "Bo Chen", "Carla Diaz", "Dmitri Orlov"};
    char text[48];
    std::snprintf(
        text, sizeof text, " %-21s%10.2f%04d%02d%02d%c", k_names[(record * 2654435761u >> 7) % 4],
        static_cast<double>(record % 9973) * 1.25, static_cast<int>(1950 + record % 70),
        static_cast<int>(1 + record % 12), static_cast<int>(1 + record % 28), "TF"[record % 2]);
    return static_cast<std::uint8_t>(text[column]);
}

int report(const TableReader& table, const std::uint64_t& bytes_read) {
    const InferredStructure structure = infer_structure(table);
    if (!structure.refusal.empty()) {
        std::printf("refused %s\nbytes_read %llu\n", structure.refusal.c_str(),
                    static_cast<unsigned long long>(bytes_read));
        return 2;
    }
    std::string list;
    for (const InferredField& field : structure.fields) {
        if (!list.empty()) list += "; ";
        list += field_text(field.field);
    }
    std::printf("start %llu\nrecord_length %u\ncount %llu\nfields %s\n",
                static_cast<unsigned long long>(structure.start), structure.record_length,
                static_cast<unsigned long long>(structure.count), list.c_str());
    for (const InferredField& field : structure.fields) {
        std::printf("field %s %s\n", field.field.name.c_str(), field.why.c_str());
    }
    std::printf("bytes_read %llu\n", static_cast<unsigned long long>(bytes_read));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t bytes_read = 0;
    if (argc == 3 && std::strcmp(argv[1], "--synthetic") == 0) {
        const std::uint64_t size = std::strtoull(argv[2], nullptr, 10) / 41 * 41 + 161 + 1;
        const TableReader table = {
            size, [&](std::uint64_t offset, std::span<std::uint8_t> into) {
                bytes_read += into.size();
                for (std::size_t at = 0; at < into.size(); ++at) {
                    into[at] = offset + at < size ? synthetic_byte(size, offset + at) : 0;
                }
            }};
        return report(table, bytes_read);
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: infer_tool FILE | infer_tool --synthetic BYTES\n");
        return 64;
    }
    std::FILE* file = std::fopen(argv[1], "rb");
    if (file == nullptr) {
        std::perror(argv[1]);
        return 66;
    }
    std::fseek(file, 0, SEEK_END);
    const auto size = static_cast<std::uint64_t>(std::ftell(file));
    const TableReader table = {size, [&](std::uint64_t offset, std::span<std::uint8_t> into) {
                                   bytes_read += into.size();
                                   std::memset(into.data(), 0, into.size());
                                   if (offset >= size) return;
                                   std::fseek(file, static_cast<long>(offset), SEEK_SET);
                                   const std::size_t got =
                                       std::fread(into.data(), 1, into.size(), file);
                                   (void)got;
                               }};
    const int status = report(table, bytes_read);
    std::fclose(file);
    return status;
}
