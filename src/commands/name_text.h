// Names as the commands print them: a name with control characters or bytes that are not
// UTF-8 is quoted the way a shell reads it back, so that no name can act on the terminal.
#pragma once

#include <string>
#include <string_view>

// Whether the name holds a control character or is not valid UTF-8.
bool name_needs_quoting(std::string_view name);
// The name as it stands, or quoted as `ls --quoting-style=shell-escape` quotes it.
std::string quoted_name(std::string_view name);
// The name as valid UTF-8, bytes that are not replaced by U+FFFD.
std::string name_as_utf8(std::string_view name);
// `text` as one word for a shell: as it is when it holds only safe characters, else quoted.
std::string shell_word(const std::string& text);
