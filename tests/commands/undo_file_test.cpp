// The undo file's text: every record it can hold, written out, reads back as the same record,
// the old kind that names no file included.
#include "commands/undo_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A case holds only the input text. No expected record is stored, because the test compares a
// first reading with a second one, so a case shows that nothing is lost in writing, not that the
// first reading was right.
struct RecordCase {
    const char* rule;
    std::string undo_text;  // as a repair, or an older hdrmend, wrote it
};

// A range at offset 4 that turns 00 into 06 comes out as 4:00>06.
std::string range_text(const ByteRange& range) {
    return std::to_string(range.offset) + ":" + hex_text(range.old_bytes) + ">" +
           hex_text(range.new_bytes);
}

// The whole record as one string, for comparing and for readable failures.
std::string record_text(const UndoRecord& record) {
    // The path goes in as hex because it may hold bytes that are not UTF-8, such as the FF in the
    // third case, which would garble a failure message. The cast only views the path's own bytes
    // for the length of this call.
    std::string text = hex_text(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(record.path.data()), record.path.size()));
    // A missing identity gets words of its own, so an old record that came back with a device and
    // inode would compare as different.
    text += record.identity ? " file " + std::to_string(record.identity->device) + "/" +
                                  std::to_string(record.identity->inode)
                            : " no file";
    text += " " + std::to_string(record.plan.size_before) + "->" +
            std::to_string(record.plan.size_after);
    for (const ByteRange& range : record.plan.ranges) text += " " + range_text(range);
    return text;
}

TEST(UndoFile, EveryRecordItReadsIsWrittenSoThatItReadsBackTheSame) {
    const RecordCase cases[] = {
        {"a count set",
         R"({"format": "hdrmend-undo", "version": 2, "path": "/d/T.DBF",
             "path_hex": "2F642F542E444246", "device": 2049, "inode": 77,
             "size_before": 416, "size_after": 416,
             "ranges": [{"offset": 4, "old": "00", "new": "06"}]})"},
        {"a head rebuilt on a file that grows",
         R"({"format": "hdrmend-undo", "version": 2, "path": "/d/S.DBF",
             "path_hex": "2F642F532E444246", "device": 2049, "inode": 78,
             "size_before": 100, "size_after": 103,
             "ranges": [{"offset": 4, "old": "06", "new": "00"},
                        {"offset": 100, "old": "", "new": "00000D"}]})"},
        {"a path that is not UTF-8",
         R"({"format": "hdrmend-undo", "version": 2, "path": "/d/\ufffd.DBF",
             "path_hex": "2F642FFF2E444246", "device": 1, "inode": 2,
             "size_before": 8, "size_after": 8,
             "ranges": [{"offset": 4, "old": "01", "new": "02"}]})"},
        {"the old kind, which names no file",
         R"({"format": "hdrmend-undo", "version": 1, "path": "/d/T.DBF",
             "size_before": 416, "size_after": 416,
             "ranges": [{"offset": 4, "old": "00", "new": "06"}]})"},
        {"the old kind with a path of more than ASCII",
         R"({"format": "hdrmend-undo", "version": 1, "path": "/d/M\u00fcller.DBF",
             "size_before": 40, "size_after": 40, "ranges": []})"},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.rule);
        const UndoReading read = read_undo_record(c.undo_text);
        // The assertion ends the whole test, not just this case, because the lines below
        // dereference the record.
        ASSERT_TRUE(read.record) << read.refusal;
        const UndoReading again = read_undo_record(undo_file_text(*read.record));
        ASSERT_TRUE(again.record) << again.refusal << "\n" << undo_file_text(*read.record);
        // Records are compared rather than texts, since spacing in the written text may differ
        // from the case's.
        EXPECT_EQ(record_text(*again.record), record_text(*read.record));
    }
}

TEST(UndoFile, TheNestingIsCountedOutsideStringsOnly) {
    // The expected number is the deepest level reached, not the level at the end. An escaped quote
    // keeps the string open, so its brackets do not count; after an escaped backslash the quote
    // does close it, and the object plus three arrays give 4. Unmatched closers never take the
    // level below zero: the four before two openers still leave 2.
    const struct {
        const char* text;
        std::size_t nesting;
    } cases[] = {
        {"4", 0},
        {"{}", 1},
        {R"({"ranges": [{"offset": 4}]})", 3},
        {R"({"path": "/d/[[[[{{{{.DBF"})", 1},
        {R"({"path": "/d/\"[[[[.DBF", "a": [[]]})", 3},
        {R"({"path": "/d/\\", "a": [[[]]]})", 4},
        {"]]]][[", 2},
        {"[[[[", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(json_nesting(c.text), c.nesting);
    }
}

TEST(UndoFile, ATextNestedDeeperThanAnUndoFileIsNotJson) {
    // As deep as a 1 MiB undo file can nest; refused as text that does not parse is.
    const std::string deep(k_most_undo_file_bytes, '[');
    const UndoReading read = read_undo_record(deep);
    EXPECT_FALSE(read.record);
    EXPECT_EQ(read.refusal, "it is not JSON text.");
    // One level deeper than the document, its ranges and a range.
    const UndoReading four = read_undo_record(
        R"({"format": "hdrmend-undo", "version": 1, "path": "/d/T.DBF",
            "size_before": 416, "size_after": 416,
            "ranges": [[{"offset": 4, "old": "00", "new": "06"}]]})");
    // Unlike the unclosed brackets above, this text is well-formed JSON, so only its fourth level
    // can earn this refusal.
    EXPECT_EQ(four.refusal, "it is not JSON text.");
}

}  // namespace
