// The record-level file services over the host's files, and the presence of its printer
// and serial ports.
//
// A FileName becomes a file of the working directory; blocks of 128 bytes are read and
// written with pread/pwrite, and host failures become block statuses or critical errors.
#pragma once

#include <cstdint>

#include "runtime/platform/platform.h"

void host_files_install_critical_error_handler(void (*handler)(int kind));
FileOpenStatus host_files_open(const FileName& name, FileHandle* handle);
FileOpenStatus host_files_create(const FileName& name, FileHandle* handle);
BlockReadStatus host_files_read_block(FileHandle handle, std::uint32_t block, std::uint8_t* buffer);
BlockWriteStatus host_files_write_block(FileHandle handle, std::uint32_t block,
                                        const std::uint8_t* buffer);
void host_files_close(FileHandle handle);
bool host_port_present(PortKind kind, int index);
