// `hdrmend template NEW.DBF --fields LIST | --like TABLE | --from-records TABLE [--dry-run]
// [--json]`: makes the empty table that dBASE III's CREATE would make for a list of fields
// (field_list.h), for the fields of another table's sound descriptors, or for the structure a
// damaged table's records tell, to serve as the template a repair rebuilds a damaged header
// from. The table is dBASE III's: version 03 (83 with a memo field), today's
// date, count 0, its descriptors, the end mark 0D and the end-of-file byte 1A. No memo file
// (.DBT) is made: a repair reads only the template's header.
//
// NEW.DBF is put in place whole, and only where nothing has that name: an existing file or a
// symbolic link there is refused and left alone.
#pragma once

#include <iosfwd>
#include <string>

// Where the template's fields come from.
enum class TemplateSource {
    fields,   // a list of fields in the --fields syntax
    like,     // the sound descriptors of another table
    records,  // the structure a damaged table's records tell (structure_inference.h)
};

struct TemplateRequest {
    std::string path;  // NEW.DBF
    TemplateSource source;
    std::string source_text;  // the list for `fields`, the table's path for the others
    bool dry_run;             // show the fields and the size; make nothing
    bool json;                // the summary as one JSON document, errors in it
};

// 0 made (or a dry run), 1 refused with nothing made (NEW.DBF exists; the other table's
// descriptors cannot serve; its records cannot tell its fields), 2 a list that breaks a rule or
// a file that could not be read or written.
int run_template(const TemplateRequest& request, std::ostream& out, std::ostream& err);
