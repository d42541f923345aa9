// File names as the commands print them: on a terminal, in a command to paste into a shell,
// and in JSON. A name is bytes, not text: it may hold control characters, which a terminal
// acts on (an ESC sequence can recolour, retitle or clear the window), and bytes that are no
// UTF-8 at all. Such a name is printed quoted the way `ls --quoting-style=shell-escape` quotes
// it in a UTF-8 locale, so that what the user reads is what ls shows for the same file and
// what a shell reads back names the same bytes. Every other name is printed as it stands.
//
// Control characters here: C0 (00-1F), DEL (7F) and C1 (U+0080-U+009F, as UTF-8): the ones
// terminals act on. UTF-8 is valid as the Unicode standard has it (no overlong forms, no
// surrogates, nothing above U+10FFFF).
//
// Pure: no host calls, so the tests hold every rule without files of such names.
#pragma once

#include <string>
#include <string_view>

// Whether `name` holds a control character or bytes that are not valid UTF-8, so that it
// cannot be printed as it stands.
bool name_needs_quoting(std::string_view name);

// `name` as it stands when it needs no quoting; otherwise as ls quotes it with the shell-escape
// style: printable runs in single quotes, a single quote as '\'', each control character and
// each byte that is not UTF-8 escaped inside $'...' (\a \b \t \n \v \f \r, else three octal
// digits a byte). The result holds no control character and is valid UTF-8.
std::string quoted_name(std::string_view name);

// `name` as one word for a shell, naming the same bytes when pasted: as it stands when it holds
// only characters no shell treats specially, else single-quoted, or in the shell-escape form
// of quoted_name when it needs quoting. A name that starts with '-' becomes ./-..., so that it
// cannot read as an option.
std::string shell_word(std::string_view name);

// `name` as UTF-8 text, each ill-formed sequence (its maximal part, as the Unicode standard
// counts it) replaced by U+FFFD, so that a JSON library can always write it. The same as
// `name` when that is valid UTF-8.
std::string name_as_utf8(std::string_view name);
