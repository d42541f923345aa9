// In-memory files for the test double of the machine services, with injectable failures.
#pragma once

#include <cstdint>

#include "runtime/platform/platform.h"

void memory_files_install_critical_error_handler(void (*handler)(int kind));
FileOpenStatus memory_files_open(const FileName& name, FileHandle* handle);
FileOpenStatus memory_files_create(const FileName& name, FileHandle* handle);
BlockReadStatus memory_files_read_block(FileHandle handle, std::uint32_t block,
                                        std::uint8_t* buffer);
BlockWriteStatus memory_files_write_block(FileHandle handle, std::uint32_t block,
                                          const std::uint8_t* buffer);
void memory_files_close(FileHandle handle);

// --- For tests ---------------------------------------------------------------------------
// Forgets every file, open handle and injected failure.
void memory_files_reset();
