// An in-memory machine for the commands (command_system.h), for the tests and the fuzz targets:
// files, hard links, symbolic links, folders and FIFOs by path, locks held by an open file or
// by "another program", the standard output and error as text, and failures injected into any
// call. Not here: any host access at all.
//
// Conventions: a relative path is taken from the folder "/mem", and "./" pieces are dropped, so
// "T.DBF", "./T.DBF" and "/mem/T.DBF" name one file; folders exist once named (or implicitly, as
// the folder of any file). A path with a piece over 255 bytes is refused with ENAMETOOLONG, as
// a host's file system refuses it. An injected failure is checked before anything else in a call,
// and a failed call changes nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_system.h"

// The calls, for counting and for failures.
enum class MemoryCommandCall {
    open_file,
    create_temporary,
    file_status,
    path_status,
    read_at,
    write_at,
    truncate,
    flush,
    close,
    lock,
    rename_new,
    rename_over,
    remove,
    flush_folder,
    absolute_path,
    write_standard,
    list_folder,
};
inline constexpr int k_memory_command_calls = 17;

// Forgets every file, handle, lock, failure and what the streams got; makes g_command_system
// this machine (memory_command_system_leave puts the host's back).
void memory_command_system_enter();
void memory_command_system_leave();

void memory_command_put(const std::string& path, std::vector<std::uint8_t> bytes,
                        unsigned mode = 0644);
void memory_command_put_link(const std::string& path, const std::string& target);
void memory_command_put_hard_link(const std::string& path, const std::string& existing);
void memory_command_put_folder(const std::string& path);
void memory_command_put_fifo(const std::string& path);
// The bytes of the regular file at `path` (links followed), if there is one.
std::optional<std::vector<std::uint8_t>> memory_command_bytes(const std::string& path);
// Every path there is, links and folders included, in order.
std::vector<std::string> memory_command_paths();
// Another program takes a lock on the file at `path`.
void memory_command_lock_elsewhere(const std::string& path);
// The date the machine's clock says today is; 2026-12-25 after memory_command_system_enter.
void memory_command_set_today(int year, int month, int day);
// Handles open now.
int memory_command_open_handles();

// What the commands wrote to standard output and error.
std::string memory_command_output();
std::string memory_command_errors();

// Fails the `place`th call (from 1) of `call` with `error`: that call only (once), or it and
// every later one (for good).
enum class MemoryFailure { once, for_good };
void memory_command_fail(MemoryCommandCall call, int place, int error, MemoryFailure how);
// Fails with EIO every call of any kind from the `calls`th one made from now on (from 1): the
// machine stops there, as for a run killed just before that call.
void memory_command_stop_after(int calls);
// How many calls of `call` were made since the machine was entered.
int memory_command_calls(MemoryCommandCall call);
// How many calls of any kind were made.
int memory_command_all_calls();
// How many bytes the read_at calls gave since the machine was entered.
std::uint64_t memory_command_bytes_read();
// Takes back every injected failure, keeping the files.
void memory_command_clear_failures();
