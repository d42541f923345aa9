// The host terminal's capabilities: the control strings of the terminfo entry of $TERM (or
// their fall-backs) and the glyphs of the PC character set in the user's locale.
//
// Holds: which strings the terminal is driven with, loaded once at the open; the expansion of
// the parameterised ones (cup, csr, Ss); the glyph of each byte. Only this file reads the
// capabilities of the entry, as tmux's tty-term.c alone talks to terminfo.
// Does not: send anything (host_terminal_output composes the bytes) or decide where the
// cursor goes (host_terminal_screen does).
//
// Control strings come from the terminfo entry of $TERM, read here (host_terminfo.h finds
// it as ncurses would, terminfo_entry.h reads it, terminfo_parameters.h expands cup, csr and
// Ss as tparm does), with these capabilities, each with a plain ANSI/VT100 fall-back for an
// unknown terminal type or a type that lacks it:
//   clear  "\e[H\e[2J"     cup  "\e[%d;%dH"     csr  "\e[%d;%dr"     ind  "\n"
//   cr     "\r"            el   "\e[K"          ed   "\e[J"          sgr0 "\e[m"
//   bel    "\a"            civis "\e[?25l"       cnorm "\e[?25h"
// and, with no fall-back, smkx and rmkx: keypad transmit mode, set once the screen is set up
// and reset wherever the terminal is given back (the end, a stop, the crash restore), so that
// the keys send the strings the entry lists for them (st sends others without it).
// Cursor shapes: the normal cursor is an underline and the taller cursor of insert mode a
// block, set with the extended capability Ss (with 4 and with 2). A type whose entry lacks
// Ss but which is one of k_shape_sequence_types, and an unknown type, get the cursor-shape
// sequence "\e[4 q" and "\e[2 q" instead. Where shapes are set, the start also asks the
// terminal for its cursor style (DECRQSS for DECSCUSR, "\eP$q q\e\\", not waited for), and
// the end gives the user's own shape back: the style the terminal answered, "\e[Ps q", where
// an answer came; else Se where the entry has it; else the default shape "\e[0 q". Another
// type shows the insert cursor with cvvis and the normal one with cnorm, and
// one with neither keeps one cursor. Padding ($<..>) is dropped from every string before it
// is expanded: the terminals this runs on need no delays. A type is unknown when it has no
// usable entry, and also, as setupterm refuses them, when its entry is that of a generic
// type (gn) or a printing terminal (hc). A known type whose entry has no cup cannot place the
// cursor: it is refused at the open.
#include "runtime/platform/host/host_terminal_strings.h"

#include <langinfo.h>
#include <locale.h>
#include <strings.h>

#include <cstdio>
#include <string_view>

#include "runtime/platform/text/cp437.h"
#include "runtime/platform/text/terminfo_parameters.h"

namespace {

// The default cursor shape: the one the user set for the terminal.
constexpr const char* k_default_shape = "\x1b[0 q";
// DECRQSS for DECSCUSR: the terminal's cursor style, which it answers as a control string.
constexpr const char* k_shape_request = "\x1bP$q q\x1b\\";

// Terminal types whose entries may lack Ss though the terminals take the cursor-shape
// sequence "\e[n q": a type is one of them when its name is one of these, or starts with
// one followed by '-' or '.' (xterm-kitty, rxvt-unicode-256color, screen.xterm-256color).
// vte, gnome and xfce are the VTE-based terminals' types.
constexpr std::string_view k_shape_sequence_types[] = {
    "xterm", "kitty", "rxvt-unicode", "mlterm", "konsole", "foot",   "alacritty", "vte",
    "gnome", "xfce",  "st",           "stterm", "tmux",    "screen", "putty"};

// Whether a known type's description holds the capability; an unknown type's holds none.
bool terminal_described(TerminalType type, const TerminfoValue& value) {
    return type == TerminalType::known && value.presence == TerminfoPresence::present;
}

std::string terminal_capability(TerminalType type, const TerminfoValue& value,
                                const char* fall_back) {
    return terminal_described(type, value) ? terminfo_strip_padding(value.text) : fall_back;
}

// The capability as a template to expand, or empty when the ANSI form is to be used.
std::string terminal_template(TerminalType type, const TerminfoValue& value) {
    return terminal_described(type, value) ? std::string(value.text) : std::string();
}

// Whether the type's name is one of k_shape_sequence_types or starts with one of them.
bool terminal_takes_shape_sequence(const char* type_name) {
    if (type_name == nullptr) return false;
    const std::string_view name = type_name;
    for (const std::string_view family : k_shape_sequence_types) {
        if (name.substr(0, family.size()) != family) continue;
        if (name.size() == family.size() || name[family.size()] == '-' ||
            name[family.size()] == '.') {
            return true;
        }
    }
    return false;
}
std::string terminal_expand(const std::string& pattern, int first, int second) {
    return terminfo_output(pattern, {{first, second}}, g_terminal.strings.template_variables);
}

// A control string with two 0-based parameters: the terminal's own template, or the ANSI
// form "ESC [ first+1 ; second+1 final".
std::string terminal_with_two_parameters(const std::string& pattern, char ansi_final, int first,
                                         int second) {
    if (!pattern.empty()) return terminal_expand(pattern, first, second);
    char text[32];
    std::snprintf(text, sizeof text, "\x1b[%d;%d%c", first + 1, second + 1, ansi_final);
    return text;
}
}  // namespace

ControlStrings terminal_load_strings(TerminalType type, const TerminfoEntry& entry,
                                     const char* type_name) {
    const auto standard = [&](TerminfoString capability) {
        return terminfo_string(entry, capability);
    };
    ControlStrings strings = {};
    strings.clear = terminal_capability(type, standard(TerminfoString::clear), "\x1b[H\x1b[2J");
    strings.sgr0 = terminal_capability(type, standard(TerminfoString::sgr0), "\x1b[m");
    strings.el = terminal_capability(type, standard(TerminfoString::el), "\x1b[K");
    strings.ed = terminal_capability(type, standard(TerminfoString::ed), "\x1b[J");
    strings.ind = terminal_capability(type, standard(TerminfoString::ind), "\n");
    strings.cr = terminal_capability(type, standard(TerminfoString::cr), "\r");
    strings.civis = terminal_capability(type, standard(TerminfoString::civis), "\x1b[?25l");
    strings.cnorm = terminal_capability(type, standard(TerminfoString::cnorm), "\x1b[?25h");
    strings.bel = terminal_capability(type, standard(TerminfoString::bel), "\a");
    strings.cvvis = terminal_capability(type, standard(TerminfoString::cvvis), "");
    strings.smkx = terminal_capability(type, standard(TerminfoString::smkx), "");
    strings.rmkx = terminal_capability(type, standard(TerminfoString::rmkx), "");
    strings.cup_template = terminal_template(type, standard(TerminfoString::cup));
    strings.csr_template = terminal_template(type, standard(TerminfoString::csr));
    strings.ss_template = terminal_template(type, terminfo_extended_string(entry, "Ss"));
    const bool shapes_taken = type == TerminalType::unknown || !strings.ss_template.empty() ||
                              terminal_takes_shape_sequence(type_name);
    strings.shapes = shapes_taken             ? ShapeStrings::set_shape
                     : !strings.cvvis.empty() ? ShapeStrings::visibility
                                              : ShapeStrings::none;
    const std::string se = terminal_capability(type, terminfo_extended_string(entry, "Se"), "");
    strings.shape_reset = !shapes_taken ? "" : se.empty() ? k_default_shape : se;
    strings.shape_request = shapes_taken ? k_shape_request : "";
    return strings;
}

std::string terminal_cup(int row, int column) {
    return terminal_with_two_parameters(g_terminal.strings.cup_template, 'H', row, column);
}

std::string terminal_csr(int top_row, int bottom_row) {
    return terminal_with_two_parameters(g_terminal.strings.csr_template, 'r', top_row, bottom_row);
}

// Ss (or the shape sequence) with the steady underline (4) or the steady block (2).
std::string terminal_shape(CursorForm form) {
    const int shape = form == CursorForm::block ? 2 : 4;
    if (!g_terminal.strings.ss_template.empty()) {
        return terminal_expand(g_terminal.strings.ss_template, shape, 0);
    }
    return "\x1b[" + std::to_string(shape) + " q";
}

std::string terminal_shape_of_style(int style) { return "\x1b[" + std::to_string(style) + " q"; }

bool terminal_printable_ascii(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x7E; }

// Printable ASCII is its own glyph in UTF-8 and in the stand-ins alike, and all the first
// screen holds: the locale is consulted only for another glyph, or once a wait has found
// nothing to do, so that loading it delays neither the first prompt nor, on a busy
// processor, the terminal that is to show it.
void terminal_prepare_ascii_glyphs() {
    for (int byte = 0x20; byte <= 0x7E; ++byte) {
        g_terminal.glyphs[byte] = {{static_cast<char>(byte)}, 1};
    }
    g_terminal.glyphs_of_locale = false;
}

void terminal_prepare_glyphs() {
    // The locale is consulted, not put in force: the program's own locale stays as it is.
    bool utf8 = false;
    const locale_t user_locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (user_locale != static_cast<locale_t>(0)) {
        const char* codeset = nl_langinfo_l(CODESET, user_locale);
        utf8 = codeset != nullptr &&
               (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0);
        freelocale(user_locale);
    }
    for (int byte = 0; byte < 256; ++byte) {
        Glyph& glyph = g_terminal.glyphs[byte];
        if (utf8) {
            glyph.length = cp437_to_utf8(static_cast<std::uint8_t>(byte), glyph.bytes);
        } else {
            glyph.bytes[0] = cp437_ascii_stand_in(static_cast<std::uint8_t>(byte));
            glyph.length = 1;
        }
    }
    g_terminal.glyphs_of_locale = true;
}
