// Fuzz target: a whole check, repair and undo over the commands' in-memory machine, with a
// fuzzed table, an optional fuzzed template, fuzzed options, a fuzzed place for the undo file
// and one injected failure in the check or the repair.
//
// Every run ends with status 0, 1 or 2 and every file closed. The check changes nothing, nor
// does the check of the whole folder (`check -r`, in half the runs), whose JSON Lines each
// parse. With
// --json each command's report is one document of its format with its status, the repair's
// "written" saying whether the table changed, wherever the standard output took it whole. A
// repair that ends with 1, a dry run, and a repair
// that left no undo file change no byte of any file and leave no new one; no repair changes
// anything but the table, its memo file (where one lies beside it) and its undo file, and a
// repair that says it repaired changed the table or its memo file. Where a repair left an undo
// file, a plain undo (the failure taken back) puts back the table's bytes and length exactly,
// and the memo file's, says so, and removes the undo file, leaving every other file as it was
// before the repair.
//
// Input: a byte each for the table's name, the option bits (the last: a dBASE III memo file
// T.DBT beside the table, of 1 to 4 blocks and a next free block of 0 to 7, both from the
// count's bytes), the count's kind, the count (4 bytes), the undo file's place, the failure's call,
// place and error; then the table and the template, each as a head (a 2-byte length, then the
// bytes), a piece repeated behind it (a length byte, then the bytes), how many bytes of those (3
// bytes) and whether a 1A ends it; then what an existing file at the undo file's place holds (a
// 2-byte length, then the bytes).
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_line.h"
#include "commands/doubles/memory_command_system.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void require(bool holds) {
    if (!holds) std::abort();
}

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    std::uint8_t byte() { return at < size ? data[at++] : 0; }
    std::size_t word() { return byte() | static_cast<std::size_t>(byte()) << 8; }
    Bytes bytes(std::size_t wanted) {
        const std::size_t count = std::min(wanted, size - std::min(at, size));
        Bytes taken(data + at, data + at + count);
        at += count;
        return taken;
    }
};

// A table as the input gives it: its head, then a piece repeated (a record, say), then a 1A.
Bytes file_of(Reader& input) {
    Bytes file = input.bytes(input.word() % 8192);
    const Bytes piece = input.bytes(input.byte());
    const std::size_t rest = (input.word() | static_cast<std::size_t>(input.byte()) << 16) % 131072;
    for (std::size_t at = 0; at < rest; ++at) {
        file.push_back(piece.empty() ? 0 : piece[at % piece.size()]);
    }
    if (input.byte() & 1) file.push_back(0x1A);
    return file;
}

// Every path of the machine, with the bytes of the regular file it leads to.
using MachineState = std::map<std::string, std::optional<Bytes>>;

MachineState machine_state() {
    MachineState state;
    for (const std::string& path : memory_command_paths()) {
        state[path] = memory_command_bytes(path);
    }
    return state;
}

// The machine's name of a path given relative to its folder "/mem".
std::string machine_path(const std::string& path) {
    if (path.starts_with("/")) return path;
    return "/mem/" + (path.starts_with("./") ? path.substr(2) : path);
}

struct Run {
    int status;
    std::string out;
};

Run run(const std::vector<std::string>& arguments) {
    const std::size_t said = memory_command_output().size();
    const int status = run_command_line_on_standard_streams(arguments);
    require(status == 0 || status == 1 || status == 2);
    require(memory_command_open_handles() == 0);
    return {status, memory_command_output().substr(said)};
}

// The JSON document a run printed with --json, checked against its status: null without
// --json, or where the standard output could not take it whole (status 2).
nlohmann::json document_of(const Run& ran, bool json, const char* format) {
    if (!json) return nullptr;
    nlohmann::json document = nlohmann::json::parse(ran.out, nullptr, false);
    if (document.is_discarded()) {
        require(ran.status == 2);
        return nullptr;
    }
    require(document.is_object() && document["format"] == format && document["version"] == 1);
    require(document["status"].is_number() && document["status"].get<int>() == ran.status);
    return document;
}

const MemoryCommandCall k_calls[] = {
    MemoryCommandCall::open_file,     MemoryCommandCall::create_unnamed,
    MemoryCommandCall::create_new,    MemoryCommandCall::name_unnamed,
    MemoryCommandCall::file_status,   MemoryCommandCall::path_status,
    MemoryCommandCall::read_at,       MemoryCommandCall::write_at,
    MemoryCommandCall::truncate,      MemoryCommandCall::flush,
    MemoryCommandCall::close,         MemoryCommandCall::lock,
    MemoryCommandCall::rename_new,    MemoryCommandCall::rename_over,
    MemoryCommandCall::remove,        MemoryCommandCall::flush_folder,
    MemoryCommandCall::absolute_path, MemoryCommandCall::write_standard,
    MemoryCommandCall::open_folder,   MemoryCommandCall::read_folder,
    MemoryCommandCall::entry_status,
};
constexpr std::size_t k_call_choices = sizeof k_calls / sizeof k_calls[0];
const int k_errors[] = {EIO, ENOSPC, EINTR, EAGAIN, ENOLCK, EACCES};

const char* const k_table_names[] = {"T.DBF", "./T.DBF", "/mem/T.DBF", "TLINK"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader input = {data, size};
    const std::string table_name = k_table_names[input.byte() % 4];
    const std::uint8_t bits = input.byte();
    const bool with_template = bits & 1;
    const bool json = bits & 2;
    const bool dry_run = bits & 4;
    const bool force = bits & 8;
    const MemoryFailure how = bits & 16 ? MemoryFailure::for_good : MemoryFailure::once;
    const bool link_leads_nowhere = bits & 32;
    const bool fail_in_check = bits & 64;
    const bool walk_the_folder = bits & 128;
    const bool with_memo = input.byte() & 1;
    const std::uint8_t count_kind = input.byte() % 3;  // none, auto, a number
    const std::uint32_t count = input.byte() | input.byte() << 8 | input.byte() << 16 |
                                static_cast<std::uint32_t>(input.byte()) << 24;
    const std::uint8_t undo_choice = input.byte() % 9;
    const std::size_t failed_call = input.byte() % (k_call_choices + 1);  // the last: none
    const int failed_place = input.byte() % 24 + 1;
    const int failed_error = k_errors[input.byte() % 6];
    const Bytes table = file_of(input);
    const Bytes template_file = file_of(input);
    const Bytes existing = input.bytes(input.word());

    memory_command_system_enter();
    memory_command_put("T.DBF", table);
    if (table_name == "TLINK") memory_command_put_link("TLINK", "T.DBF");
    if (with_template) memory_command_put("TEMPLATE.DBF", template_file);
    Bytes memo(512 * (1 + (count >> 8) % 4), 0);
    memo[0] = static_cast<std::uint8_t>(count % 8);
    if (with_memo) memory_command_put("T.DBT", memo);
    std::optional<std::string> undo_named;
    switch (undo_choice) {
        case 0: break;
        case 1: memory_command_put(table_name + ".undo", existing); break;
        case 2: undo_named = "NEW.undo"; break;
        case 3: undo_named = "T.DBF"; break;
        case 4: undo_named = "TEMPLATE.DBF"; break;
        case 5:
            undo_named = "LINK.undo";
            memory_command_put_link("LINK.undo", link_leads_nowhere ? "GONE.undo" : "T.DBF");
            break;
        case 6:
            undo_named = "OLD.undo";
            memory_command_put("OLD.undo", existing);
            break;
        case 7:
            undo_named = "HARD.undo";
            memory_command_put_hard_link("HARD.undo", "T.DBF");
            break;
        case 8: undo_named = "/nowhere/X.undo"; break;
    }
    const std::string undo_path = undo_named.value_or(table_name + ".undo");
    const std::string undo_key = machine_path(undo_path);
    const MachineState before = machine_state();
    const auto fail = [&] {
        if (failed_call == k_call_choices) return;
        const MemoryCommandCall call = k_calls[failed_call];
        memory_command_fail(call, memory_command_calls(call) + failed_place, failed_error, how);
    };

    // The check reads only, whatever fails.
    if (fail_in_check) fail();
    std::vector<std::string> check = {"check", table_name};
    if (with_template) check.insert(check.end(), {"--template", "TEMPLATE.DBF"});
    if (json) check.push_back("--json");
    const Run checked = run(check);
    require(machine_state() == before);
    document_of(checked, json, "hdrmend-check");
    // So does the check of the whole folder, and with --json each line is a document of its
    // own, the last the summary of as many tables as the lines before it.
    std::vector<std::string> walked = {"check", "-r", "/mem", "-j", "2"};
    if (json) walked.push_back("--json");
    const Run tree = walk_the_folder ? run(walked) : Run{0, ""};
    require(machine_state() == before);
    if (walk_the_folder && json && tree.out.ends_with("\n")) {
        std::vector<nlohmann::json> lines;
        for (std::size_t at = 0, end = 0; at < tree.out.size(); at = end + 1) {
            end = tree.out.find('\n', at);
            lines.push_back(nlohmann::json::parse(tree.out.substr(at, end - at), nullptr, false));
            require(!lines.back().is_discarded());
        }
        const nlohmann::json& summary = lines.back();
        require(summary["format"] == "hdrmend-check-summary");
        require(summary["status"] == tree.status || tree.status == 2);
        require(summary["tables"] == lines.size() - 1 || tree.status == 2);
    }

    if (!fail_in_check) fail();
    std::vector<std::string> repair = {"repair", table_name};
    if (with_template) repair.push_back("TEMPLATE.DBF");
    if (count_kind == 1) repair.insert(repair.end(), {"--count", "auto"});
    if (count_kind == 2) repair.insert(repair.end(), {"--count", std::to_string(count)});
    if (dry_run) repair.push_back("--dry-run");
    if (force) repair.push_back("--force");
    if (undo_named) repair.insert(repair.end(), {"--undo", *undo_named});
    if (json) repair.push_back("--json");
    const Run repaired = run(repair);
    const nlohmann::json repair_report = document_of(repaired, json, "hdrmend-repair");
    const MachineState after = machine_state();
    if (repaired.status == 1 || dry_run) require(after == before);
    // Nothing but the table (by any of its names), its memo file and the undo file changes.
    for (const auto& [path, bytes] : after) {
        if (path == "/mem/T.DBF" || path == "/mem/TLINK" || path == undo_key) continue;
        if (path == "/mem/T.DBT" && with_memo) continue;
        const auto was = before.find(path);
        require(was != before.end() && was->second == bytes);
    }
    for (const auto& [path, bytes] : before) {
        if (path != undo_key) require(after.count(path) != 0);
    }
    if (with_template) require(after.at("/mem/TEMPLATE.DBF") == template_file);
    const bool table_changed = after.at("/mem/T.DBF") != table;
    const bool memo_changed = with_memo && after.at("/mem/T.DBT") != memo;
    if (memo_changed) require(after.at("/mem/T.DBT")->size() == memo.size());
    const auto undo_now = after.find(undo_key);
    const auto undo_before = before.find(undo_key);
    const bool undo_left = undo_now != after.end() && undo_now->second &&
                           (undo_before == before.end() || undo_before->second != undo_now->second);
    const bool nothing_to_repair =
        json ? repair_report.is_object() && repair_report["outcome"] == "nothing_to_repair"
             : repaired.out.find("nothing to repair") != std::string::npos;
    if (repaired.status == 0 && !dry_run && !nothing_to_repair) {
        require(table_changed || memo_changed);
    }
    if (repair_report.is_object()) require(repair_report["written"] == table_changed);
    if (table_changed || memo_changed) require(undo_now != after.end() && undo_now->second);
    if (!table_changed && !memo_changed && !undo_left) return 0;

    // The undo, with nothing failing, gives the table back as it was and goes.
    memory_command_clear_failures();
    std::vector<std::string> undo = {"undo", undo_path};
    if (json) undo.push_back("--json");
    const Run undone = run(undo);
    require(undone.status == 0);
    if (json) {
        const nlohmann::json undo_report = nlohmann::json::parse(undone.out);
        require(undo_report["format"] == "hdrmend-undo-report");
        require(undo_report["outcome"] == "put_back" && undo_report["as_before"] == true);
        require(undo_report["undo_file"]["removed"] == true);
    } else {
        require(undone.out.find("the file is as it was before the repair") != std::string::npos);
    }
    const MachineState restored = machine_state();
    require(restored.at("/mem/T.DBF") == table);
    require(restored.count(undo_key) == 0);
    for (const auto& [path, bytes] : restored) {
        const auto was = before.find(path);
        require(was != before.end() && was->second == bytes);
    }
    for (const auto& [path, bytes] : before) {
        if (path != undo_key) require(restored.count(path) != 0);
    }
    return 0;
}
