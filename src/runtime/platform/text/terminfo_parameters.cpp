// The expansion of parameterised terminfo strings; see terminfo_parameters.h for the
// language.
//
// Two passes over the pattern, as tparm makes them. The first only looks for %p1-%p9 and,
// for a pattern without them, counts the termcap-style parameters it takes: a print, %s or
// %l reached while the directives before it have pushed nothing takes one, at most two. The
// second pass runs the pattern. A directive is a '%', the printf-like part and one character
// that says what it does; the scan moves on past that character, and an operation that reads
// more (%p1, %Pa, %{nn}, %'c') moves past what it read and one character more, so the '}' of
// %{nn} and the closing quote of %'c' are skipped whatever they are. The printf-like part is
// kept as a format for snprintf, which makes the numbers as tparm's sprintf makes them.
#include "runtime/platform/text/terminfo_parameters.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr int k_stack_capacity = 20;
// A width or precision above it makes the directive drop its whole format.
constexpr int k_width_limit = 10000;
constexpr int k_termcap_parameter_limit = 2;

struct Stack {
    int values[k_stack_capacity];
    int depth;
};

void stack_push(Stack& stack, int value) {
    if (stack.depth < k_stack_capacity) stack.values[stack.depth++] = value;
}

int stack_pop(Stack& stack) { return stack.depth > 0 ? stack.values[--stack.depth] : 0; }

// The pattern's byte at `at`; 0 past its end, where tparm meets the NUL.
char byte_at(std::string_view pattern, std::size_t at) {
    return at < pattern.size() ? pattern[at] : '\0';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_one_of(char c, const char* set) { return c != '\0' && std::strchr(set, c) != nullptr; }

bool is_conversion(char c) { return is_one_of(c, "cdoxXs"); }

// The operations that pop their right operand, then their left, and push the result.
bool is_binary_operation(char c) { return is_one_of(c, "+-*/mAO&|^=<>"); }

// Wrapping 32-bit arithmetic, as the C int arithmetic tparm does behaves on the machine.
int wrap(unsigned value) { return static_cast<int>(value); }
int add(int x, int y) { return wrap(static_cast<unsigned>(x) + static_cast<unsigned>(y)); }
int subtract(int x, int y) { return wrap(static_cast<unsigned>(x) - static_cast<unsigned>(y)); }
int multiply(int x, int y) { return wrap(static_cast<unsigned>(x) * static_cast<unsigned>(y)); }
// The one quotient that does not fit wraps too; its remainder is 0.
int divide(int x, int y) { return y == 0 ? 0 : y == -1 ? subtract(0, x) : x / y; }
int remainder_of(int x, int y) { return y == 0 || y == -1 ? 0 : x % y; }

struct Directive {
    std::string format;  // '%', flags, width, precision and the conversion, for snprintf
    std::size_t at;      // the character that says what the directive does
};

// The printf-like part of a directive whose '%' stands just before `at`.
Directive read_directive(std::string_view pattern, std::size_t at) {
    Directive directive = {"%", at};
    bool minus_allowed = false;
    bool dot = false;
    bool refused = false;
    int value = 0;
    for (;;) {
        const char c = byte_at(pattern, directive.at);
        if (is_conversion(c)) {
            directive.format += c;
            break;
        }
        if (c == ':') {
            // Lets a '-' be a flag rather than the operator; not itself part of the format.
            minus_allowed = true;
            ++directive.at;
            continue;
        }
        if (c == '.') {
            refused = refused || dot;
            dot = true;
            value = 0;
        } else if (is_digit(c)) {
            if (value <= k_width_limit) value = value * 10 + (c - '0');
            refused = refused || value > k_width_limit;
        } else if (!(c == '#' || c == ' ' || (c == '-' && minus_allowed))) {
            break;
        }
        directive.format += c;
        ++directive.at;
    }
    if (refused) directive.format = std::string{'%', byte_at(pattern, directive.at)};
    return directive;
}

// What the first pass finds.
struct PatternShape {
    bool numbered;                // it names a parameter (%p1 to %p9)
    int termcap_parameter_count;  // else: how many parameters are on the stack at its start
};

PatternShape read_shape(std::string_view pattern) {
    PatternShape shape = {false, 0};
    int level = -1;  // what the directives so far have pushed, less one
    const auto take_parameter = [&] {
        if (level < 0 && shape.termcap_parameter_count < k_termcap_parameter_limit) {
            ++shape.termcap_parameter_count;
        }
    };
    for (std::size_t at = 0; at < pattern.size(); ++at) {
        if (pattern[at] != '%') continue;
        at = read_directive(pattern, at + 1).at;
        switch (byte_at(pattern, at)) {
            case 'c':
            case 'd':
            case 'o':
            case 'x':
            case 'X':
                take_parameter();
                --level;
                break;
            case 's':
            case 'l': take_parameter(); break;
            case 'p': {
                const char number = byte_at(pattern, ++at);
                if (is_digit(number)) {
                    ++level;
                    shape.numbered = shape.numbered || number != '0';
                }
                break;
            }
            case 'P': ++at; break;
            case 'g':
                ++level;
                ++at;
                break;
            case '\'':
                ++level;
                at += 2;
                break;
            case '{':
                ++level;
                ++at;
                while (is_digit(byte_at(pattern, at))) ++at;
                break;
            default:
                if (is_binary_operation(byte_at(pattern, at))) --level;
                break;
        }
    }
    return shape;
}

// Where the part skipped by a false %t (which ends at a %e or %; of its own level) or by a
// %e (which ends at a %; only) ends: the position of that 'e' or ';', or the pattern's end.
std::size_t skip_branch(std::string_view pattern, std::size_t at, bool else_ends_it) {
    int level = 0;
    while (byte_at(pattern, at) != '\0') {
        if (byte_at(pattern, at) == '%') {
            const char c = byte_at(pattern, ++at);
            if (c == '?') {
                ++level;
            } else if (c == ';') {
                if (level == 0) return at;
                --level;
            } else if (c == 'e' && level == 0 && else_ends_it) {
                return at;
            }
        }
        if (byte_at(pattern, at) != '\0') ++at;
    }
    return at;
}

// The result as tparm's C string has it: cut at a NUL, and at the limit.
struct Output {
    std::string text;
    bool ended;
};

void output_append(Output& output, const char* bytes, std::size_t length) {
    if (output.ended) return;
    const std::size_t room = k_terminfo_expansion_limit - output.text.size();
    const std::size_t until_nul = ::strnlen(bytes, length);
    output.text.append(bytes, std::min({until_nul, length, room}));
    output.ended = until_nul < length || output.text.size() == k_terminfo_expansion_limit;
}

void output_character(Output& output, int value) {
    // tparm sends 0200 for a 0, which would end its string.
    const char byte = value == 0 ? '\x80' : static_cast<char>(value);
    output_append(output, &byte, 1);
}

// A number or a string through the directive's format, as sprintf makes it. The format is
// not a literal: the parser builds it from the directive's flags, width, precision and
// conversion, each from a closed set, so sprintf's own reading of them is the one wanted.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
template <typename Value>
void output_formatted(Output& output, const std::string& format, Value value) {
    const int length = std::snprintf(nullptr, 0, format.c_str(), value);
    if (length <= 0) return;
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), format.c_str(), value);
    output_append(output, text.data(), static_cast<std::size_t>(length));
}
#pragma GCC diagnostic pop

int* variable_of(char name, int (&dynamic)[26], TerminfoStaticVariables& statics) {
    if (name >= 'a' && name <= 'z') return &dynamic[name - 'a'];
    if (name >= 'A' && name <= 'Z') return &statics.values[name - 'A'];
    return nullptr;
}

}  // namespace

std::string terminfo_expand(std::string_view pattern, const TerminfoParameters& parameters,
                            TerminfoStaticVariables& statics) {
    pattern = pattern.substr(0, pattern.find('\0'));
    int parameter[k_terminfo_parameter_count];
    std::memcpy(parameter, parameters.values, sizeof parameter);
    int dynamic[26] = {};
    Stack stack = {};
    Output output = {};

    const PatternShape shape = read_shape(pattern);
    const bool termcap = !shape.numbered;
    if (termcap) {
        for (int i = shape.termcap_parameter_count - 1; i >= 0; --i)
            stack_push(stack, parameter[i]);
    }
    bool incremented = false;

    for (std::size_t at = 0; at < pattern.size(); ++at) {
        if (pattern[at] != '%') {
            output_append(output, &pattern[at], 1);
            continue;
        }
        const Directive directive = read_directive(pattern, at + 1);
        at = directive.at;
        int x = 0;
        int y = 0;
        const char operation = byte_at(pattern, at);
        if (is_binary_operation(operation)) {
            y = stack_pop(stack);
            x = stack_pop(stack);
        }
        switch (operation) {
            case '%': output_append(output, "%", 1); break;
            case 'd':
            case 'o':
            case 'x':
            case 'X': output_formatted(output, directive.format, stack_pop(stack)); break;
            case 'c': output_character(output, stack_pop(stack)); break;
            case 's':
                stack_pop(stack);
                output_formatted(output, directive.format, "");
                break;
            case 'l':
                stack_pop(stack);
                stack_push(stack, 0);
                break;
            case 'p': {
                const char number = byte_at(pattern, ++at);
                if (number >= '1' && number <= '9') stack_push(stack, parameter[number - '1']);
                break;
            }
            case 'P':
                if (int* variable = variable_of(byte_at(pattern, ++at), dynamic, statics)) {
                    *variable = stack_pop(stack);
                }
                break;
            case 'g':
                if (int* variable = variable_of(byte_at(pattern, ++at), dynamic, statics)) {
                    stack_push(stack, *variable);
                }
                break;
            case '\'':
                stack_push(stack, static_cast<unsigned char>(byte_at(pattern, ++at)));
                ++at;
                break;
            case '{': {
                unsigned number = 0;
                while (is_digit(byte_at(pattern, ++at))) {
                    number = number * 10 + static_cast<unsigned>(byte_at(pattern, at) - '0');
                }
                stack_push(stack, wrap(number));
                break;
            }
            case '+': stack_push(stack, add(x, y)); break;
            case '-': stack_push(stack, subtract(x, y)); break;
            case '*': stack_push(stack, multiply(x, y)); break;
            case '/': stack_push(stack, divide(x, y)); break;
            case 'm': stack_push(stack, remainder_of(x, y)); break;
            case '&': stack_push(stack, x & y); break;
            case '|': stack_push(stack, x | y); break;
            case '^': stack_push(stack, x ^ y); break;
            case '=': stack_push(stack, x == y); break;
            case '<': stack_push(stack, x < y); break;
            case '>': stack_push(stack, x > y); break;
            case 'A': stack_push(stack, x && y); break;
            case 'O': stack_push(stack, x || y); break;
            case '!': stack_push(stack, !stack_pop(stack)); break;
            case '~': stack_push(stack, ~stack_pop(stack)); break;
            case 'i':
                if (!incremented) {
                    incremented = true;
                    parameter[0] = add(parameter[0], 1);
                    parameter[1] = add(parameter[1], 1);
                    // A termcap pattern has its parameters on the stack already: tparm
                    // writes them into the stack's first two places.
                    if (termcap) {
                        stack.values[0] = parameter[0];
                        stack.values[1] = parameter[1];
                    }
                }
                break;
            case 't':
                if (stack_pop(stack) == 0) at = skip_branch(pattern, at + 1, true);
                break;
            case 'e': at = skip_branch(pattern, at + 1, false); break;
            default: break;  // %? and %; mark places only
        }
    }
    return output.text;
}

std::string terminfo_strip_padding(std::string_view text) {
    std::string result;
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] != '$') {
            result.push_back(text[at]);
        } else if (byte_at(text, ++at) != '<') {
            result.push_back('$');
            if (at < text.size()) result.push_back(text[at]);
        } else {
            ++at;
            const char first = byte_at(text, at);
            if ((!is_digit(first) && first != '.') ||
                text.find('>', at) == std::string_view::npos) {
                result += "$<";
                continue;  // the character after "$<" is read anew
            }
            while (is_digit(byte_at(text, at))) ++at;
            if (byte_at(text, at) == '.') {
                ++at;
                while (is_digit(byte_at(text, at))) ++at;
            }
            while (byte_at(text, at) == '*' || byte_at(text, at) == '/') ++at;
        }
        if (at >= text.size()) break;
        ++at;
    }
    return result;
}

std::string terminfo_output(std::string_view pattern, const TerminfoParameters& parameters,
                            TerminfoStaticVariables& statics) {
    return terminfo_expand(terminfo_strip_padding(pattern), parameters, statics);
}
