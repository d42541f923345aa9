// Tables and templates as files for the commands: a table's bytes offered to the analysis,
// and a template read and judged by the same rules as in the dialogue. The names of both are
// printed through name_text.h, included here for the commands that print them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/command_files.h"
#include "commands/name_text.h"
#include "dbase/header_rules.h"
#include "dbase/table_analysis.h"
#include "dbase/table_header.h"

// The analysis's view of an open file, as long as it is now. A table smaller than
// k_table_read_whole_below is read whole here, in one call, and its reads are served from
// those bytes: the analysis reads a few dozen single bytes of a table, each of which would
// otherwise cost a call of its own. A larger one is read only where the analysis asks, so that
// it costs no more than any other; that reader is good while the file stays open. Either way
// the bytes are the file's as it is read, not as it is written afterwards: a command that
// writes the table reads again what it writes over.
TableReader table_reader_of(const CommandFile& file);
// The same for a file of `size` bytes: its opened_size, where the file is read right after it
// is opened and neither locked nor written, spares another fstat of its length.
TableReader table_reader_of(const CommandFile& file, std::uint64_t size);

// Today as a header's bytes 1-3 hold it, the date a header rebuilt from its own descriptors
// takes where its own is no day of the calendar.
HeaderDate today_as_header_date();

// Tables smaller than this are read whole by table_reader_of.
inline constexpr std::uint64_t k_table_read_whole_below = 256 * 1024;

// A template file and its judgement (judge_template_head, as the dialogue judges one): why it
// cannot serve, or its field count, header length and record length.
struct JudgedTemplate : TemplateJudgement {
    std::string path;
    FileIdentity identity;
    std::uint64_t size;
    std::vector<std::uint8_t> head;  // every byte a header can hold, as far as the file goes
};

// Reads and judges the open template `file`, as long as it was when it was opened.
JudgedTemplate judge_template(const CommandFile& file);
// The same for the template at `path`; throws CommandFailure when it cannot be read.
JudgedTemplate judge_template_file(const std::string& path);
