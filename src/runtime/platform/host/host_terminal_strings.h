// The host terminal's capabilities: its control strings and its glyphs; see
// host_terminal_strings.cpp for every string used and its fall-back.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/platform/host/host_terminal_state.h"
#include "runtime/platform/text/terminfo_entry.h"

// The strings of the type's entry (an unknown type's: the fall-backs), padding removed.
ControlStrings terminal_load_strings(TerminalType type, const TerminfoEntry& entry,
                                     const char* type_name);

// cup and csr with 0-based rows and columns, in the terminal's own form or the ANSI one.
std::string terminal_cup(int row, int column);
std::string terminal_csr(int top_row, int bottom_row);
// Ss (or the shape sequence) with the steady underline (4) or the steady block (2).
std::string terminal_shape(CursorForm form);
// The cursor-shape sequence of a DECSCUSR style (0 to 6), "\e[Ps q".
std::string terminal_shape_of_style(int style);

bool terminal_printable_ascii(std::uint8_t byte);
// The glyphs of printable ASCII only, which need no locale; set at the open.
void terminal_prepare_ascii_glyphs();
// All 256 glyphs, as the user's locale shows them (UTF-8, else ASCII stand-ins).
void terminal_prepare_glyphs();
