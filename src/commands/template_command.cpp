// The template command; see template_command.h.
//
// The order: the fields found (the list read, or the other table analysed) and every rule
// judged; NEW.DBF's name judged; the bytes made with today's date; the file put in place under
// a temporary name and moved to NEW.DBF only where nothing has that name. Nothing is made
// before the last step, so any refusal leaves the folder as it was.
//
// Each run records what it did (TemplateReport), said at its end as text (the summary on
// stdout, each sentence of a refusal or failure on its own line of stderr) or as one JSON
// document on stdout (command_report.h) with the refusal or failure in it.
#include "commands/template_command.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <ostream>
#include <vector>

#include "commands/command_files.h"
#include "commands/command_outcome.h"
#include "commands/command_report.h"
#include "commands/command_status.h"
#include "commands/files_beside.h"
#include "commands/mended_copy.h"
#include "commands/table_files.h"
#include "dbase/code_page.h"
#include "dbase/field_list.h"
#include "dbase/problem_codes.h"
#include "dbase/structure_inference.h"
#include "dbase/table_header.h"
#include "runtime/values/count_text.h"
#include "runtime/values/hex_text.h"

namespace {

// Why nothing is made: a stable code, the status (1, or 2 for a list that breaks a rule) and
// the sentences for people, the first saying what is refused and why.
constexpr const char* k_nothing_made = "nothing was made.";

// What a run did, told at its end.
struct TemplateReport {
    int status = k_command_done;
    std::vector<FieldFacts> fields;             // once found
    std::optional<TableKind> like_kind;         // the other table's kind, for --like
    std::uint8_t like_version = 0;              // and its version byte
    std::uint8_t like_code_page = 0;            // and its byte 29, where it names a code page
    std::vector<std::uint8_t> bytes;            // the table made, or that would be
    bool made = false;                          // NEW.DBF is in place
    std::optional<FieldListRefusal> list_rule;  // the rule a list broke
    std::vector<InferredField> inferred;        // for --from-records: each field and why
    std::optional<Refusal> refusal;
    std::optional<std::string> failure;  // a file failure's line
};

// The other table's fields, when its descriptors are all sound with their end mark found and
// the fields keep every rule of a list.
std::vector<FieldFacts> fields_like(const std::string& path, TemplateReport& report) {
    CommandFile file = command_file_open(path, CommandFileAccess::read_only);
    const TableReader table = table_reader_of(file, file.opened_size);
    const TableFacts facts = analyze_table(table);
    std::uint8_t code_page = 0;
    if (facts.has_header) table.read(k_code_page_offset, std::span<std::uint8_t>(&code_page, 1));
    command_file_close(file);
    const std::string shown = quoted_name(path);
    if (!facts.fields_record_length || !facts.descriptors_read) {
        Refusal refusal = {codes::like_descriptors_unsound,
                           {"the fields of " + shown +
                            " cannot be copied: its field descriptors are not all "
                            "sound with their end mark found."}};
        for (const std::vector<Finding>* findings : {&facts.problems, &facts.notes}) {
            for (const Finding& finding : *findings) {
                const std::optional<CodeEntry> entry = code_entry(finding.code);
                if (entry && entry->tells_descriptors_unusable) {
                    refusal.sentences.push_back(finding.message);
                }
            }
        }
        throw refusal;
    }
    report.like_kind = facts.kind;
    report.like_version = facts.version;
    // The sister table's code page, by which readers decode the records the template repairs.
    if (language_driver_of(code_page)) report.like_code_page = code_page;
    if (const std::optional<FieldListRefusal> broken = field_list_refusal(facts.fields)) {
        const std::string field =
            broken->rule == FieldListRule::no_fields
                ? shown + " has no fields."
                : "field " + std::to_string(broken->item) + " of " + shown + ", " +
                      broken->item_text +
                      ", cannot be a field of a dBASE III table: " + broken->reason;
        throw Refusal{codes::like_fields_unfit, {field}};
    }
    std::vector<FieldFacts> fields = facts.fields;
    for (FieldFacts& field : fields) field.judged = true;
    return fields;
}

// The fields a damaged table's records tell, each with how sure the inference is of it.
std::vector<FieldFacts> fields_from_records(const std::string& path, TemplateReport& report) {
    CommandFile file = command_file_open(path, CommandFileAccess::read_only);
    InferredStructure structure =
        infer_structure(table_reader_of(file, file.opened_size), memo_blocks_beside(path));
    command_file_close(file);
    if (!structure.refusal.empty()) {
        throw Refusal{codes::records_tell_no_structure,
                      {"the fields of " + quoted_name(path) +
                           " cannot be told from its records: " + structure.refusal,
                       std::string("instead, ") + k_other_fields_sources + "."}};
    }
    report.inferred = structure.fields;
    std::vector<FieldFacts> fields;
    for (const InferredField& inferred : structure.fields) fields.push_back(inferred.field);
    return fields;
}

void refuse_if_taken(const std::string& path) {
    const PathStatus status = command_path_status(path);
    const std::string shown = quoted_name(path);
    switch (status.kind) {
        case PathKind::missing: return;
        case PathKind::symbolic_link:
            throw Refusal{codes::template_is_link,
                          {shown + " is a symbolic link: a template is never made "
                                   "through one, and nothing is made over it.",
                           "name a new file."}};
        case PathKind::regular:
        case PathKind::folder:
        case PathKind::other: break;
    }
    throw Refusal{
        codes::template_exists,
        {shown + " exists already: it is left alone, as a template is made only as a new file.",
         "name a new file."}};
}

std::uint8_t year_byte_of(int year) {
    return static_cast<std::uint8_t>(std::clamp(year - 1900, 0, 255));
}

TemplateReport make_template(const TemplateRequest& request) {
    TemplateReport report;
    try {
        if (request.source == TemplateSource::fields) {
            FieldListReading reading = parse_field_list(request.source_text);
            if (reading.refusal) {
                const FieldListRefusal& broken = *reading.refusal;
                report.list_rule = broken;
                throw Refusal{codes::field_list_invalid,
                              {"item " + std::to_string(broken.item) + " \"" +
                               quoted_name(broken.item_text) + "\": " + broken.reason}};
            }
            report.fields = std::move(reading.fields);
        } else if (request.source == TemplateSource::like) {
            report.fields = fields_like(request.source_text, report);
        } else {
            report.fields = fields_from_records(request.source_text, report);
        }
        refuse_if_taken(request.path);
        const CommandDate today = command_today();
        report.bytes = empty_table_bytes(report.fields, year_byte_of(today.year),
                                         static_cast<std::uint8_t>(today.month),
                                         static_cast<std::uint8_t>(today.day));
        report.bytes[k_code_page_offset] = report.like_code_page;
        if (request.dry_run) return report;
        command_file_place(request.path,
                           std::string_view(reinterpret_cast<const char*>(report.bytes.data()),
                                            report.bytes.size()),
                           0644, Placement::new_only, {0, 0});
        report.made = true;
    } catch (const Refusal& refusal) {
        report.status = refusal_status(refusal);
        report.refusal = refusal;
    } catch (const CommandFailure& failure) {
        report.status = k_command_failed;
        report.failure = failure.what();
    }
    return report;
}

// "an empty table of 5 fields, records of 40 bytes", and where the fields came from.
std::string made_text(const TemplateRequest& request, const TemplateReport& report) {
    std::string text = "an empty dBASE III table of " + count_text(report.fields.size(), "field") +
                       ", records of " + count_text(record_length_of_fields(report.fields), "byte");
    if (request.source == TemplateSource::records) {
        text += ", from what the records of " + quoted_name(request.source_text) + " tell";
    }
    if (request.source == TemplateSource::like) {
        text += ", from the fields of " + quoted_name(request.source_text);
        if (report.like_kind && *report.like_kind != TableKind::dbase3) {
            text += " (" + table_kind_text(*report.like_kind, report.like_version) + ")";
        }
        if (const LanguageDriver* driver = language_driver_of(report.like_code_page)) {
            text += ", its code page " + std::to_string(driver->code_page) +
                    " (byte 29 = " + hex_byte(report.like_code_page) + ")";
        }
    }
    return text;
}

void print_template_text(const TemplateRequest& request, const TemplateReport& report,
                         std::ostream& out, std::ostream& err) {
    if (report.refusal || report.failure) {
        std::vector<std::string> said =
            report.refusal ? report.refusal->sentences : std::vector<std::string>{*report.failure};
        said.push_back(k_nothing_made);
        write_sentences(said, err);
        return;
    }
    const std::string shown = quoted_name(request.path);
    if (!request.dry_run) {
        out << shown << ": made " << made_text(request, report) << "\n";
    } else {
        out << shown << ": would make " << made_text(request, report) << ", "
            << count_text(report.bytes.size(), "byte") << " in all:\n";
    }
    if (request.source != TemplateSource::records) {
        if (request.dry_run) {
            for (const FieldFacts& field : report.fields) {
                out << "  " << field_text(field) << "\n";
            }
        }
        return;
    }
    // What the records told, a field a line with how sure it is, and the list to correct.
    for (const InferredField& inferred : report.inferred) {
        out << "  " << field_text(inferred.field) << "  " << inferred.why << "\n";
    }
    // Made, the template has its name now, and another template takes a free one.
    const std::optional<std::string> again = free_path_like(request.path);
    out << "  to correct the list, make the template again with: hdrmend template "
        << shell_word(again.value_or(k_name_placeholder)) << " --fields "
        << shell_word(field_list_text(report.fields)) << "\n";
    if (!again) out << "  " << no_free_name_sentence(request.path) << "\n";
}

const char* template_outcome(const TemplateRequest& request, const TemplateReport& report) {
    if (report.refusal) return "refused";
    if (report.failure) return "failed";
    return request.dry_run ? "dry_run" : "made";
}

nlohmann::json template_json(const TemplateRequest& request, const TemplateReport& report) {
    nlohmann::json document = report_document("hdrmend-template");
    document["file"] = name_json(request.path);
    document["status"] = report.status;
    document["outcome"] = template_outcome(request, report);
    document["dry_run"] = request.dry_run;
    document["made"] = report.made;
    const char* source_kind = request.source == TemplateSource::fields ? "fields"
                              : request.source == TemplateSource::like ? "like"
                                                                       : "records";
    nlohmann::json source = {{"kind", source_kind}};
    if (request.source == TemplateSource::fields) {
        source["fields"] = name_as_utf8(request.source_text);
    } else if (request.source == TemplateSource::records) {
        source["table"] = name_json(request.source_text);
        nlohmann::json told = nlohmann::json::array();
        for (const InferredField& inferred : report.inferred) {
            told.push_back({{"field", field_text(inferred.field)},
                            {"sure", inferred.sure},
                            {"why", inferred.why}});
        }
        source["inferred"] = told;
    } else {
        source["table"] = name_json(request.source_text);
        source["table_kind"] =
            report.like_kind ? nlohmann::json(table_kind_name(*report.like_kind)) : nullptr;
    }
    document["source"] = source;
    const bool found = !report.fields.empty();
    const nlohmann::json fields = fields_json(report.fields);
    document["fields"] = found ? fields : nlohmann::json(nullptr);
    document["field_list"] = found ? nlohmann::json(field_list_text(report.fields)) : nullptr;
    document["record_length"] =
        found ? nlohmann::json(record_length_of_fields(report.fields)) : nullptr;
    document["size"] =
        report.bytes.empty() ? nlohmann::json(nullptr) : nlohmann::json(report.bytes.size());
    document["refusal"] = nullptr;
    if (report.refusal) {
        nlohmann::json refusal = reason_json(report.refusal->code, report.refusal->sentences);
        if (report.list_rule) {
            refusal["item"] = report.list_rule->item;
            refusal["item_text"] = name_as_utf8(report.list_rule->item_text);
            refusal["rule"] = field_list_rule_code(report.list_rule->rule);
        }
        document["refusal"] = refusal;
    }
    document["error"] = report.failure ? reason_json(codes::file_failed, {*report.failure})
                                       : nlohmann::json(nullptr);
    return document;
}

}  // namespace

int run_template(const TemplateRequest& request, std::ostream& out, std::ostream& err) {
    const TemplateReport report = make_template(request);
    if (request.json) {
        write_document(template_json(request, report), out);
    } else {
        print_template_text(request, report, out, err);
    }
    return report.status;
}
