// The check command; see check_command.h.
//
// Each file is analysed (table_analysis.h) and, with a template, held against it: where the
// template puts the records, whether its header style is the table's, whether its fields are
// those of the table's own sound descriptors, and the count. The same facts go out as text or
// as JSON (command_report.h); the text ends with the repair command that would mend what was
// found, as it can be run, or with what to make first where a template is needed. Records that
// zero bytes overwrote are reported, but no repair of the header mends them.
#include "commands/check_command.h"

#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>

#include "commands/command_files.h"
#include "commands/command_report.h"
#include "commands/command_status.h"
#include "commands/files_beside.h"
#include "commands/mended_copy.h"
#include "commands/path_parts.h"
#include "commands/table_files.h"
#include "commands/undo_file.h"
#include "dbase/field_list.h"
#include "dbase/line_end_damage.h"
#include "dbase/problem_codes.h"
#include "dbase/repair_planner.h"
#include "dbase/structure_inference.h"
#include "dbase/table_header.h"
#include "dbase/update_date.h"
#include "runtime/values/count_text.h"
#include "runtime/values/hex_text.h"

namespace {

struct FileCheck {
    std::string path;
    FileIdentity identity;             // of the table, once opened
    std::optional<std::string> error;  // the file could not be read
    TableFacts facts;
    std::optional<TemplateFit> fit;  // with a usable template
    // Where the template's fields differ from the table's sound descriptors; none when they
    // match, or when the table's descriptors are damaged and the template tells the fields.
    std::vector<Finding> field_differences;
    std::vector<Finding> problems;      // the table's, then those against the template
    std::size_t template_problems = 0;  // how many of them the template's fit alone finds
    std::vector<Finding> notes;         // the same for what is only worth knowing
    bool template_kind_differs;         // the template cannot rebuild a header of the table's kind
    // A command that can be run as it stands; none where there is nothing to mend, or where a
    // template of the table's own fields must be made first (`template_needed`).
    std::optional<std::string> repair_command;
    bool alone;       // that command is `repair FILE` with no template nor copy
    bool mend_flags;  // with --mend-flags
    bool template_needed;
    // Where a template is needed and the records tell the fields: what they tell, and the
    // commands that make the template from them and then repair from it.
    std::vector<InferredField> inferred;
    std::vector<std::string> mend_commands;
    // Where only a template can rebuild the header: whether the records tell one that serves.
    InferredRoute route;
    // Where a template is needed and no two commands are offered: what to make first, as said.
    std::vector<std::string> template_sentences;
    // No free name for the template or the copy fits beside the table.
    bool no_free_name;
    // Why the planner offers no repair where the table's problems want one: its refusal.
    std::vector<std::string> no_repair;
    // The files beside the table: its code page, memo file, shapefile and index flag.
    FilesBeside beside;
};

const char* rule_name(RecordsStart rule) {
    switch (rule) {
        case RecordsStart::header_length: return "header_length";
        case RecordsStart::style_33: return "32n+33";
        case RecordsStart::style_34: return "32n+34";
        case RecordsStart::visual_foxpro: return "32n+296";
        case RecordsStart::not_found: return "not_found";
    }
    return "not_found";
}

void hold_against_template(FileCheck& check, const TableReader& table,
                           const JudgedTemplate& judged) {
    if (judged.refusal != nullptr) {
        check.problems.push_back(
            {codes::template_unusable,
             "the template " + quoted_name(judged.path) +
                 " cannot serve as the new structure file: " + judged.refusal});
        return;
    }
    const TemplateFit fit =
        fit_template(table, static_cast<std::uint32_t>(judged.field_count), judged.header_length,
                     judged.record_length, check.facts.count);
    check.fit = fit;
    if (const std::optional<Finding> refusal = template_kind_refusal(check.facts, judged.head[0])) {
        check.problems.push_back(*refusal);
        check.template_kind_differs = true;
    }
    // The fields first: where they differ, they are why the records fit the template badly.
    check.field_differences = field_differences(check.facts, judged.head);
    check.problems.insert(check.problems.end(), check.field_differences.begin(),
                          check.field_differences.end());
    // Where the table's own header serves, a repair sets its count alone, and where its own
    // descriptors serve, they rebuild it: how the template's header would lie is then only
    // worth knowing.
    const bool header_serves = (check.facts.header_sound || own_descriptors_rebuild(check.facts)) &&
                               check.field_differences.empty();
    std::vector<Finding>& fit_findings = header_serves ? check.notes : check.problems;
    if (fit.records.rule == RecordsStart::not_found) {
        fit_findings.push_back({codes::template_records_not_found,
                                "the records fit neither header style of the template " +
                                    quoted_name(judged.path) + "."});
    } else if (!fit.style_matches) {
        check.notes.push_back(
            {codes::template_style_differs,
             "the template's header is " + count_text(judged.header_length, "byte") +
                 ", but with its fields the records start at " + std::to_string(fit.records.start) +
                 ": the rebuilt header takes that length."});
    }
    // Where the table's own layout is found, its zeroed records are among its problems
    // already; the template's layout tells them only where the table's header cannot.
    if (check.facts.records.rule == RecordsStart::not_found && fit.zeroed_records) {
        check.problems.push_back(zeroed_records_problem(*fit.zeroed_records));
    }
}

// The repair the planner would carry out for `repair PATH` (with TEMPLATE where given), or
// its refusal: the check offers exactly what the repair does.
std::optional<PlannedRepair> planned_repair(const TableReader& table, const TableFacts& facts,
                                            const std::string& path, const JudgedTemplate* judged,
                                            bool mend_flags, Refusal& refusal) {
    PlanRequest request = {quoted_name(path), std::nullopt,          std::nullopt, false,
                           mend_flags,        today_as_header_date()};
    request.memo_beside = memo_beside(path);
    if (const std::optional<CodePageFromFile> cpg = code_page_from_file_beside(path)) {
        request.code_page_file = PlanCodePage{cpg->driver, cpg->said};
    }
    if (judged) {
        request.template_file = PlanTemplate{quoted_name(judged->path), *judged, judged->head};
    }
    try {
        return plan_repair(table, facts, request);
    } catch (const Refusal& refused) {
        refusal = refused;
        return std::nullopt;
    }
}

// "hdrmend repair PATH", with an undo file named where PATH.undo would be longer than a name
// can be (the repair refuses it then): a free short name beside the table.
std::string repair_words(const std::string& path) {
    std::string words = "hdrmend repair " + shell_word(path);
    if (name_fits(undo_path_for(path))) return words;
    const std::optional<std::string> undo = free_path_like(folder_prefix_of(path) + "hdrmend.undo");
    return words + " --undo " + (undo ? shell_word(*undo) : std::string("UNDO.undo"));
}

// The command that mends what was found, as the planner would carry it out: the repair with no
// template; where only a template can tell the fields, the one given, or the one the records
// tell. Where the planner refuses, its reasons are said instead.
void offer_repair(FileCheck& check, const TableReader& table,
                  const std::optional<JudgedTemplate>& judged) {
    const TableFacts& facts = check.facts;
    Refusal refusal;
    // Flags that are no flags are set to blanks only where the user asks: the command asks.
    const bool flags_to_mend = facts.values && facts.values->bad_flags != 0;
    if (const std::optional<PlannedRepair> planned =
            planned_repair(table, facts, check.path, nullptr, flags_to_mend, refusal)) {
        if (!planned->plan.ranges.empty()) {
            check.repair_command =
                repair_words(check.path) + (flags_to_mend ? " --mend-flags" : "");
            check.alone = true;
            check.mend_flags = flags_to_mend;
        } else {
            check.no_repair = {
                "values that do not read are damage to the records themselves, "
                "which no header mends: restore those records from a copy."};
        }
        return;
    }
    if (refusal.code != codes::template_needed) {
        check.no_repair = refusal.sentences;
        return;
    }
    if (judged && judged->refusal == nullptr && judged->identity != check.identity) {
        Refusal template_refusal;
        if (planned_repair(table, facts, check.path, &*judged, false, template_refusal)) {
            check.repair_command = repair_words(check.path) + " " + shell_word(judged->path);
            return;
        }
    }
    check.template_needed = true;
    check.route = inferred_route(table, facts, memo_blocks_beside(check.path));
    const std::optional<std::string> template_path = template_path_for(check.path);
    check.no_free_name = !template_path;
    if (check.route.refusal.empty() && template_path) {
        check.inferred = check.route.fields;
        check.mend_commands = from_records_commands(check.path, *template_path);
    } else {
        // Said here, where a failure is the file's own, and not while the report is printed.
        check.template_sentences = template_needed_sentences(check.path, check.route);
    }
}

// Where taking out the bytes a line-end conversion inserted puts every record back, the
// mended copy without them, as `repair --output` plans it; else nothing is offered.
void offer_copy_without_line_ends(FileCheck& check, const TableReader& table,
                                  const LineEndDamage& damage) {
    if (!damage.restores || !damage.listed) {
        check.no_repair = {"taking the inserted bytes out does not put every record back."};
        return;
    }
    const TableReader view = without_inserted_bytes(table, damage.offsets);
    Refusal refusal;
    if (!planned_repair(view, analyze_table(view), check.path, nullptr, false, refusal)) {
        check.no_repair = refusal.sentences;
        return;
    }
    const std::string offered = "hdrmend repair " + shell_word(check.path) + " --output ";
    if (const std::optional<std::string> copy = mended_copy_path_for(check.path)) {
        check.repair_command = offered + shell_word(*copy);
        return;
    }
    // Only a command that runs as it stands is offered as one.
    check.no_free_name = true;
    check.no_repair = {no_free_name_sentence(check.path),
                       "a mended copy without them is written by: " + offered + k_name_placeholder};
}

FileCheck check_file(const std::string& path, const std::optional<JudgedTemplate>& judged) {
    FileCheck check = {};
    check.path = path;
    try {
        CommandFile file = command_file_open(path, CommandFileAccess::read_only);
        check.identity = file.identity;
        // Read at the length the open found: nothing is locked or written here.
        const TableReader table = table_reader_of(file, file.opened_size);
        check.facts = analyze_table(table);
        check.problems = check.facts.problems;
        check.notes = check.facts.notes;
        if (judged) {
            const std::size_t before = check.problems.size();
            hold_against_template(check, table, *judged);
            check.template_problems = check.problems.size() - before;
        }
        if (const std::optional<LineEndDamage> damage = line_end_damage_of(table, check.facts)) {
            // No header mends bytes inserted among the records; a copy without them may.
            check.problems.push_back(line_end_problem(*damage));
            offer_copy_without_line_ends(check, table, *damage);
        } else if (!check.problems.empty() && check.facts.descriptors_read &&
                   check.facts.has_header) {
            offer_repair(check, table, judged);
        }
        // Judged after the offer: no header repair mends what lies in the files beside it.
        check.beside = look_beside(path, table, check.facts);
        check.problems.insert(check.problems.end(), check.beside.problems.begin(),
                              check.beside.problems.end());
        check.notes.insert(check.notes.end(), check.beside.notes.begin(), check.beside.notes.end());
        command_file_close(file);
    } catch (const CommandFailure& failure) {
        check.error = failure.what();
    }
    return check;
}

std::optional<std::string> date_of(const TableFacts& facts) {
    return update_date_text(facts.year_byte, facts.month, facts.day);
}

// The header's bytes 1-3 as hexadecimal, e.g. "7B032E".
std::string date_bytes_hex(const TableFacts& facts) {
    const std::uint8_t bytes[] = {facts.year_byte, facts.month, facts.day};
    return hex_text(bytes);
}

// "last update 2026-12-22", or "last update not a date (bytes 7B 03 2E)": bytes that are no
// day of the calendar are never shown as if they were one.
std::string last_update_text(const TableFacts& facts) {
    if (const std::optional<std::string> date = date_of(facts)) return "last update " + *date;
    const std::string hex = date_bytes_hex(facts);
    return "last update not a date (bytes " + hex.substr(0, 2) + " " + hex.substr(2, 2) + " " +
           hex.substr(4, 2) + ")";
}

std::string layout_text(const RecordsLayout& records) {
    if (records.rule == RecordsStart::not_found) return "no start found";
    std::string text = "start at byte " + std::to_string(records.start) + " (" +
                       records_start_rule_text(records.rule) + "); " +
                       count_text(records.implied_count, "record") + " of " +
                       count_text(records.record_length, "byte");
    if (records.cut_bytes != 0) {
        text += ", then " + count_text(records.cut_bytes, "byte") + " of a cut record";
    }
    text += records.end_of_file_byte ? ", then the end-of-file byte 1A" : ", no end-of-file byte";
    if (records.bytes_behind != 0) {
        text += records.end == RecordsEnd::end_byte ? ", then " : ", but ";
        text +=
            count_text(records.bytes_behind, "byte") +
            (records.end == RecordsEnd::end_byte ? " kept behind it" : " behind the last record");
    }
    return text;
}

// "; zero bytes over records 1 to 11", or nothing.
std::string zeroed_text(const std::optional<ZeroedRecords>& zeroed) {
    return zeroed ? "; zero bytes over " + zeroed_records_text(*zeroed) : "";
}

// The lines of what lies beside the table: its code page always, its memo file and shapefile
// where there are any.
void print_beside_lines(const FilesBeside& beside, std::ostream& out) {
    out << "  code page: " << code_page_line(beside) << "\n";
    if (beside.memo) {
        const MemoFileBeside& memo = *beside.memo;
        out << "  memo file: " << quoted_name(memo.path);
        if (const std::optional<MemoHeader>& header = memo.judged.header) {
            out << ", " << memo_kind_name(header->kind) << ", "
                << count_text(memo.judged.blocks, "block") << " of "
                << count_text(header->block_size, "byte") << ", next free block "
                << header->next_free;
        } else {
            out << ", its header unreadable";
        }
        out << "\n";
    }
    if (beside.shapes) {
        const ShapeFilesBeside& shapes = *beside.shapes;
        out << "  shapefile: ";
        if (shapes.shapes) {
            out << grouped_number(*shapes.shapes) << (*shapes.shapes == 1 ? " shape" : " shapes")
                << " (" << quoted_name(*shapes.shx_path) << ")";
        } else if (shapes.shx_path) {
            out << "no whole count of shapes in " << quoted_name(*shapes.shx_path);
        } else {
            out << "no index beside " << quoted_name(*shapes.shp_path);
        }
        out << "\n";
    }
}

void print_text_report(const FileCheck& check, const std::optional<JudgedTemplate>& judged,
                       std::ostream& out) {
    const TableFacts& facts = check.facts;
    out << quoted_name(check.path) << ": " << count_text(facts.size, "byte") << "\n";
    if (facts.has_header && !facts.descriptors_read) {
        out << "  kind: " << table_kind_text(*facts.kind, facts.version) << "\n";
        for (const Finding& note : check.notes) out << "  note: " << note.message << "\n";
        out << "  verdict: not judged\n";
        return;
    }
    if (facts.has_header) {
        const std::string version = hex_byte(facts.version);
        out << "  kind: "
            << (facts.kind ? table_kind_text(*facts.kind, facts.version)
                           : std::string("not told (no dBASE writer uses the version byte ") +
                                 version + "); judged as a dBASE III table")
            << "\n";
        out << "  header: version " << version << ", " << last_update_text(facts)
            << ", record count " << facts.count << ", header length " << facts.header_length
            << ", record length " << facts.record_length << "\n";
        out << "  fields: " << facts.fields.size() << " of "
            << count_text(facts.descriptors, "descriptor") << " sound; ";
        if (facts.end_mark) {
            out << "end mark at byte " << *facts.end_mark;
        } else {
            out << "no end mark found";
        }
        if (facts.fields_record_length) {
            out << "; the fields take " << count_text(*facts.fields_record_length, "byte")
                << " a record";
        }
        out << "\n";
        out << "  records: " << layout_text(facts.records) << zeroed_text(facts.zeroed_records)
            << "\n";
        print_beside_lines(check.beside, out);
    }
    if (judged && judged->refusal == nullptr && check.fit) {
        out << "  template " << quoted_name(judged->path) << ": "
            << count_text(static_cast<std::uint64_t>(judged->field_count), "field") << ", header "
            << count_text(judged->header_length, "byte") << ", records of "
            << count_text(judged->record_length, "byte") << "\n";
        out << "    records for it: " << layout_text(check.fit->records)
            << zeroed_text(check.fit->zeroed_records);
        if (check.fit->records.rule != RecordsStart::not_found) {
            out << (check.fit->style_matches ? "; its header style matches"
                                             : "; its header style differs");
        }
        out << "\n";
    }
    for (const Finding& note : check.notes) out << "  note: " << note.message << "\n";
    if (check.problems.empty()) {
        out << "  verdict: sound\n";
    } else if (facts.problems.empty() && check.beside.problems.empty()) {
        out << (check.field_differences.empty()
                    ? "  verdict: sound, but the template does not suit it\n"
                    : "  verdict: sound, but the template's fields differ from the table's\n");
    } else {
        out << "  verdict: damaged\n";
    }
    for (const Finding& problem : check.problems) out << "    - " << problem.message << "\n";
    // Only a command that runs as it stands is offered as one.
    if (check.repair_command) out << "  to mend it: " << *check.repair_command << "\n";
    for (const std::string& sentence : check.no_repair) out << "  no repair: " << sentence << "\n";
    if (!check.mend_commands.empty()) {
        // The two commands, each as it stands, and the fields the first would make.
        out << "  the records tell these fields (check them before the repair):\n";
        for (const InferredField& inferred : check.inferred) {
            out << "    " << field_text(inferred.field) << "  " << inferred.why << "\n";
        }
        out << "  to mend it: " << check.mend_commands[0] << "\n";
        for (std::size_t at = 1; at < check.mend_commands.size(); ++at) {
            out << "        then: " << check.mend_commands[at] << "\n";
        }
    } else if (check.template_needed) {
        for (const std::string& sentence : check.template_sentences)
            out << "  " << sentence << "\n";
    }
}

const char* records_end_name(RecordsEnd end) {
    switch (end) {
        case RecordsEnd::file_end: return "file_end";
        case RecordsEnd::end_byte: return "end_byte";
        case RecordsEnd::cut_record: return "cut_record";
        case RecordsEnd::bytes_behind: return "bytes_behind";
    }
    return "file_end";
}

nlohmann::json layout_json(const RecordsLayout& records) {
    nlohmann::json layout = {{"rule", rule_name(records.rule)}};
    if (records.rule == RecordsStart::not_found) {
        layout["start"] = nullptr;
        return layout;
    }
    layout["start"] = records.start;
    layout["record_length"] = records.record_length;
    layout["count"] = records.implied_count;
    layout["end"] = records_end_name(records.end);
    layout["end_of_file_byte"] = records.end_of_file_byte;
    layout["cut_bytes"] = records.cut_bytes;
    layout["bytes_behind"] = records.bytes_behind;
    return layout;
}

nlohmann::json zeroed_json(const std::optional<ZeroedRecords>& zeroed) {
    if (!zeroed) return nullptr;
    return {{"first", zeroed->first},
            {"last", zeroed->last},
            {"at_least", zeroed->end == ZeroRunEnd::past_the_read_limit}};
}

// Which member of the dBASE family the table is, by its version byte (the name null where
// that byte is no member's, and the table is judged as a dBASE III table), and whether its
// header was judged at all.
nlohmann::json kind_json(const TableFacts& facts) {
    return {{"name", facts.kind ? nlohmann::json(table_kind_name(*facts.kind)) : nullptr},
            {"version", facts.version},
            {"judged", facts.descriptors_read}};
}

// What lies beside the table: the code page (byte 29, the .cpg, what the text reads as), the
// memo file and the shapefile's counts, null where there is none.
nlohmann::json beside_json(const FilesBeside& beside) {
    const LanguageDriver* driver = language_driver_of(beside.code_page_byte);
    nlohmann::json code_page = {{"byte", beside.code_page_byte},
                                {"code_page", driver ? nlohmann::json(driver->code_page) : nullptr},
                                {"cpg", nullptr},
                                {"text", nullptr}};
    if (beside.cpg) {
        nlohmann::json cpg = name_json(beside.cpg->path);
        cpg["names"] = name_as_utf8(beside.cpg->text);
        cpg["utf8"] = beside.cpg->name && beside.cpg->name->utf8;
        cpg["code_page"] = beside.cpg->name && !beside.cpg->name->utf8
                               ? nlohmann::json(beside.cpg->name->code_page)
                               : nullptr;
        code_page["cpg"] = cpg;
    }
    if (beside.text) code_page["text"] = text_guess_text(guess_text(*beside.text));
    nlohmann::json memo = nullptr;
    if (beside.memo) {
        memo = name_json(beside.memo->path);
        const std::optional<MemoHeader>& header = beside.memo->judged.header;
        memo["size"] = beside.memo->size;
        memo["kind"] = header ? nlohmann::json(memo_kind_name(header->kind)) : nullptr;
        memo["block_size"] = header ? nlohmann::json(header->block_size) : nullptr;
        memo["next_free"] = header ? nlohmann::json(header->next_free) : nullptr;
        memo["blocks"] = beside.memo->judged.blocks;
    }
    nlohmann::json shapes = nullptr;
    if (beside.shapes) {
        const ShapeFilesBeside& found = *beside.shapes;
        shapes = {{"shx", found.shx_path ? name_json(*found.shx_path) : nlohmann::json(nullptr)},
                  {"shp", found.shp_path ? name_json(*found.shp_path) : nlohmann::json(nullptr)},
                  {"shapes", found.shapes ? nlohmann::json(*found.shapes) : nullptr}};
    }
    return {{"code_page", code_page},
            {"memo_file", memo},
            {"memos_expected", beside.memos_expected},
            {"shapefile", shapes},
            {"production_index_flag", beside.index_flag},
            {"production_index_present", beside.index_present}};
}

nlohmann::json file_json(const FileCheck& check, const std::optional<JudgedTemplate>& judged) {
    if (check.error) return unreadable_json(check.path, *check.error);
    nlohmann::json report = name_json(check.path);
    const TableFacts& facts = check.facts;
    report["readable"] = true;
    report["size"] = facts.size;
    if (facts.has_header) {
        const std::optional<std::string> date = date_of(facts);
        report["kind"] = kind_json(facts);
        report["header"] = {{"version", facts.version},
                            {"last_update", date ? nlohmann::json(*date) : nullptr},
                            {"last_update_bytes", date_bytes_hex(facts)},
                            {"record_count", facts.count},
                            {"header_length", facts.header_length},
                            {"record_length", facts.record_length}};
        report["fields"] = fields_json(facts.fields);
        report["descriptors"] = facts.descriptors;
        report["sound_descriptors"] = facts.fields.size();
        report["end_mark"] = facts.end_mark ? nlohmann::json(*facts.end_mark) : nullptr;
        report["fields_record_length"] =
            facts.fields_record_length ? nlohmann::json(*facts.fields_record_length) : nullptr;
        report["records"] = layout_json(facts.records);
        report["zeroed_records"] = zeroed_json(facts.zeroed_records);
        report["beside"] = beside_json(check.beside);
    }
    if (judged) {
        nlohmann::json fit = name_json(judged->path);
        fit["usable"] = judged->refusal == nullptr;
        if (judged->refusal != nullptr) fit["refusal"] = judged->refusal;
        if (check.fit) {
            fit["field_count"] = judged->field_count;
            fit["header_length"] = judged->header_length;
            fit["record_length"] = judged->record_length;
            fit["records"] = layout_json(check.fit->records);
            fit["style_matches"] = check.fit->style_matches;
            fit["zeroed_records"] = zeroed_json(check.fit->zeroed_records);
            fit["field_differences"] = findings_json(check.field_differences);
        }
        report["template"] = fit;
    }
    report["sound"] = check.problems.empty();
    report["problems"] = findings_json(check.problems);
    report["notes"] = findings_json(check.notes);
    report["repair_command"] =
        check.repair_command ? nlohmann::json(*check.repair_command) : nullptr;
    report["template_needed"] = check.template_needed;
    // Why no repair is offered where the problems want one: the planner's reasons.
    nlohmann::json no_repair = nlohmann::json::array();
    for (const std::string& sentence : check.no_repair) no_repair.push_back(name_as_utf8(sentence));
    // The text says it among what to make first; the document has no place for those words.
    if (check.no_free_name && check.template_needed) {
        no_repair.push_back(name_as_utf8(no_free_name_sentence(check.path)));
    }
    report["no_repair"] = no_repair;
    // The commands that mend it where a template must be made first, in order; empty else.
    report["mend_commands"] = check.mend_commands;
    nlohmann::json inferred = nlohmann::json::array();
    for (const InferredField& field : check.inferred) {
        inferred.push_back(
            {{"field", field_text(field.field)}, {"sure", field.sure}, {"why", field.why}});
    }
    report["inferred_fields"] = check.mend_commands.empty() ? nlohmann::json(nullptr) : inferred;
    return report;
}

}  // namespace

CheckTemplate read_check_template(const CheckRequest& request, std::ostream& err) {
    CheckTemplate given = {std::nullopt, std::nullopt};
    if (!request.template_path) return given;
    try {
        given.judged = judge_template_file(*request.template_path);
    } catch (const CommandFailure& failure) {
        // As for a table that cannot be read: with --json, said in the document alone.
        given.unread = unreadable_json(*request.template_path, failure.what());
        if (!request.json) err << "hdrmend: " << failure.what() << "\n";
    }
    return given;
}

int run_check(const CheckRequest& request, std::ostream& out, std::ostream& err) {
    // Each folder of the tables listed once for the files beside them, however many tables.
    const FolderListings listings;
    nlohmann::json document = report_document("hdrmend-check");
    const CheckTemplate given = read_check_template(request, err);
    const std::optional<JudgedTemplate>& judged = given.judged;
    if (given.unread) {
        if (!request.json) return k_command_failed;
        document["template"] = *given.unread;
        document["files"] = nlohmann::json::array();
        document["status"] = k_command_failed;
        write_document(document, out);
        return k_command_failed;
    }
    int status = k_command_done;
    nlohmann::json files = nlohmann::json::array();
    for (const std::string& path : request.files) {
        const FileCheck check = check_file(path, judged);
        if (check.error) {
            status = k_command_failed;
            if (!request.json) err << "hdrmend: " << *check.error << "\n";
        } else if (!check.problems.empty() && status == k_command_done) {
            status = k_command_refused;
        }
        if (request.json) {
            files.push_back(file_json(check, judged));
        } else if (!check.error) {
            print_text_report(check, judged, out);
        }
    }
    if (request.json) {
        document["files"] = files;
        document["status"] = status;
        write_document(document, out);
    }
    return status;
}

namespace {

TableJudgement judgement_of(const FileCheck& check, const std::optional<JudgedTemplate>& judged,
                            CheckForm form) {
    TableJudgement judgement = {};
    judgement.error = check.error;
    judgement.judged = !check.error && !(check.facts.has_header && !check.facts.descriptors_read);
    for (const Finding& problem : check.problems) judgement.problem_codes.push_back(problem.code);
    judgement.table_sound = !check.error && check.problems.size() == check.template_problems;
    judgement.repair_command = check.repair_command;
    judgement.alone = check.alone;
    judgement.mend_flags = check.mend_flags;
    judgement.mend_commands = check.mend_commands;
    judgement.template_needed = check.template_needed;
    judgement.status = check.error               ? k_command_failed
                       : !check.problems.empty() ? k_command_refused
                                                 : k_command_done;
    std::ostringstream report;
    if (form == CheckForm::json) {
        nlohmann::json document = report_document("hdrmend-check");
        document["files"] = nlohmann::json::array({file_json(check, judged)});
        document["status"] = judgement.status;
        write_document_line(document, report);
    } else if (form == CheckForm::text && !check.error) {
        print_text_report(check, judged, report);
    }
    judgement.report = report.str();
    return judgement;
}

}  // namespace

TableJudgement judge_table(const std::string& path, const std::optional<JudgedTemplate>& judged,
                           CheckForm form) {
    return judgement_of(check_file(path, judged), judged, form);
}

TableJudgement unreadable_table(const std::string& path, const std::string& error, CheckForm form) {
    FileCheck check = {};
    check.path = path;
    check.error = error;
    return judgement_of(check, std::nullopt, form);
}
