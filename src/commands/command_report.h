// What the commands' reports share: a file's name, findings and byte ranges as JSON, a
// document written out whole, a refusal's or failure's sentences as lines on stderr, and the
// words that say a template is needed.
//
// Every JSON document a command prints starts with "format" (what it is: "hdrmend-check",
// "hdrmend-repair", "hdrmend-undo-report") and "version" (1), so that a program can tell it
// from the others and from an undo file (whose format is "hdrmend-undo").
#pragma once

#include <iosfwd>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dbase/inferred_route.h"
#include "dbase/table_analysis.h"

inline constexpr int k_report_version = 1;

// The start of a document of the format `format`: {"format": ..., "version": 1}.
nlohmann::json report_document(const char* format);

// Writes `document` and a line end, every control character in its texts (C0, DEL, C1) as
// \u00XX, so that a document printed to a terminal cannot act on it; a JSON reader reads back
// the same texts. The one place a command's document is printed. Every text in it is UTF-8
// already; the handler only keeps a stray byte from ever ending the run.
void write_document(const nlohmann::json& document, std::ostream& out);
// The same on one line, for JSON Lines: a document a line, each line read on its own.
void write_document_line(const nlohmann::json& document, std::ostream& out);

// A path for JSON: "path" as UTF-8 text, and where the name holds control characters or bytes
// that are not UTF-8, "path_escaped" with its exact bytes as a shell reads them back.
nlohmann::json name_json(const std::string& path);

// A file that could not be read, for JSON: its name, "readable": false and "error", the line
// that says why.
nlohmann::json unreadable_json(const std::string& path, const std::string& error);

// Findings as a list of {"code": ..., "message": ...}.
nlohmann::json findings_json(const std::vector<Finding>& findings);

// Each sentence on a line of its own behind "hdrmend: ".
void write_sentences(const std::vector<std::string>& sentences, std::ostream& err);

// Fields as JSON: each its name, type, length and decimals.
nlohmann::json fields_json(std::span<const FieldFacts> fields);

// The ways to give a template's fields other than from a table's records, as every refusal
// that offers them words them, in the man page's and the usage's terms.
inline constexpr const char* k_other_fields_sources =
    "give the fields with --fields LIST, or copy them from a sister table with --like TABLE";

// The undo file a repair of `table` writes unless told another: TABLE.undo beside it.
std::string undo_path_for(const std::string& table);

// What stands for the name of a file to make, in a command offered where no free name fits:
// the user puts one of their own in for it.
inline constexpr const char* k_name_placeholder = "NEW.DBF";

// The name offered for the template of `table`: beside it, its stem with "-NEW" (in the
// case of its extension), e.g. "data/CUSTOMER-NEW.DBF"; "-NEW2" and on where that
// name is taken. None where the free one does not fit in k_longest_name_piece bytes.
std::optional<std::string> template_path_for(const std::string& table);

// The name offered for a mended copy of `table` (`repair --output`): "T-MENDED.DBF" beside it,
// in the case of its extension, with 2, 3 and on where that name is taken; none where it
// does not fit.
std::optional<std::string> mended_copy_path_for(const std::string& table);

// `path` where nothing has that name, else its stem with 2, 3 and on behind it where that
// name is free: "T-NEW.DBF", else "T-NEW2.DBF"; none where it does not fit. The name a command
// offers for a file it makes, which refuses a name that is taken.
std::optional<std::string> free_path_like(const std::string& path);

// What a command says where no free name beside `path` fits: that none does, and to put a name
// of the user's own in for k_name_placeholder.
std::string no_free_name_sentence(const std::string& path);

// The two commands that mend `table` without dBASE III where its records tell its fields:
// the template made from them, then the repair from it.
std::vector<std::string> from_records_commands(const std::string& table,
                                               const std::string& template_path);

// What to do where a table's header can be rebuilt only from a template, and none of its own
// fields was given: the commands that make one from what its records tell, where `route` finds
// nothing against it, else why the records cannot tell and the other ways (a field list, a
// sister table); then how to give it to the repair of `table`. The words name the files as a
// shell reads them, and no name stands in for another; where no free name fits for the
// template, they say so, and k_name_placeholder stands for it.
std::vector<std::string> template_needed_sentences(const std::string& table,
                                                   const InferredRoute& route);
