// The fields of a table as one line of text; see field_list.h.
//
// An item is read in two steps: its form (the name, the type letter, and the numbers in
// parentheses, if any) and then the rules of CREATE over what the form gave. A table's own
// descriptors are held to the same rules from the second step on.
#include "dbase/field_list.h"

#include <algorithm>
#include <variant>

#include "runtime/values/count_text.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upper_text(std::string_view text) {
    std::string made(text);
    for (char& c : made) c = upper(c);
    return made;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

// An item's form: its name as given, its type letter, and the numbers it gives. A number too
// large for any rule is kept as one more than the largest allowed anywhere, so that it is
// refused by its rule and never wraps round.
struct ItemShape {
    std::string name;
    char type;
    std::optional<unsigned> length;
    std::optional<unsigned> decimals;
};

constexpr unsigned k_number_ceiling = 100000;

// Reads blanks, digits, blanks from `at`; none when there is no digit.
std::optional<unsigned> number_at(std::string_view text, std::size_t& at) {
    while (at < text.size() && is_blank(text[at])) ++at;
    if (at >= text.size() || !is_digit(text[at])) return std::nullopt;
    unsigned value = 0;
    while (at < text.size() && is_digit(text[at])) {
        value = std::min(k_number_ceiling, value * 10 + static_cast<unsigned>(text[at] - '0'));
        ++at;
    }
    while (at < text.size() && is_blank(text[at])) ++at;
    return value;
}

// The form of a trimmed, non-empty item, or none when it has none of the three forms.
std::optional<ItemShape> item_shape(std::string_view item) {
    std::size_t at = 0;
    while (at < item.size() && !is_blank(item[at])) ++at;
    ItemShape shape = {std::string(item.substr(0, at)), 0, std::nullopt, std::nullopt};
    while (at < item.size() && is_blank(item[at])) ++at;
    if (shape.name.empty() || at >= item.size()) return std::nullopt;
    shape.type = item[at++];
    while (at < item.size() && is_blank(item[at])) ++at;
    if (at == item.size()) return shape;
    if (item[at++] != '(') return std::nullopt;
    shape.length = number_at(item, at);
    if (!shape.length || at >= item.size()) return std::nullopt;
    if (item[at] == ',') {
        ++at;
        shape.decimals = number_at(item, at);
        if (!shape.decimals || at >= item.size()) return std::nullopt;
    }
    if (item[at++] != ')' || at != item.size()) return std::nullopt;
    return shape;
}

bool is_name(std::string_view name) {
    if (name.empty() || name.size() > 10 || !is_letter(name[0])) return false;
    for (const char c : name) {
        if (!is_letter(c) && !is_digit(c) && c != '_') return false;
    }
    return true;
}

struct Broken {
    FieldListRule rule;
    std::string reason;
};

// The field a form makes, or the rule it breaks; the name is taken as it stands.
std::variant<FieldFacts, Broken> field_of(const ItemShape& shape) {
    if (!is_name(shape.name)) {
        return Broken{FieldListRule::name_form,
                      "a name has 1 to 10 letters, digits or _, and starts with a letter."};
    }
    FieldFacts field = {shape.name, upper(shape.type), 0, 0, true};
    const std::string type(1, field.type);
    switch (field.type) {
        case 'C':
            if (!shape.length || *shape.length < 1 || *shape.length > 254) {
                return Broken{FieldListRule::character_length, "C takes a length from 1 to 254."};
            }
            if (shape.decimals) {
                return Broken{FieldListRule::character_decimals,
                              "C takes a length alone, no decimals."};
            }
            field.length = static_cast<std::uint8_t>(*shape.length);
            return field;
        case 'N': {
            if (!shape.length || *shape.length < 1 || *shape.length > k_longest_created_number) {
                return Broken{
                    FieldListRule::numeric_length,
                    "N takes a length from 1 to " + std::to_string(k_longest_created_number) + "."};
            }
            const unsigned length = *shape.length;
            const unsigned most = length >= 2 ? length - 2 : 0;
            const unsigned decimals = shape.decimals.value_or(0);
            if (decimals > most) {
                return Broken{
                    FieldListRule::numeric_decimals,
                    "N takes decimals from 0 to its length less 2 (" +
                        (most == 0 ? std::string("0 only") : "0 to " + std::to_string(most)) +
                        " for a length of " + std::to_string(length) + ")."};
            }
            field.length = static_cast<std::uint8_t>(length);
            field.decimals = static_cast<std::uint8_t>(decimals);
            return field;
        }
        case 'D':
        case 'L':
        case 'M': {
            const std::uint8_t fixed = *field_fixed_length(field.type);
            if (shape.length) {
                return Broken{FieldListRule::length_fixed,
                              type + " takes no length: it is always " + count_text(fixed, "byte") +
                                  ", written " + type + " alone."};
            }
            field.length = fixed;
            return field;
        }
        default: break;
    }
    return Broken{FieldListRule::type_unknown, "the type is one of C, N, D, L and M."};
}

// The fields as they are added one by one, and the rules over the list as a whole.
class ListJudge {
  public:
    // Adds the field the item's form makes, or says why it cannot be added.
    std::optional<FieldListRefusal> add(std::string_view item_text, const ItemShape& shape) {
        const std::size_t item = fields_.size() + 1;
        const auto refused = [&](FieldListRule rule, std::string reason) {
            return FieldListRefusal{item, std::string(item_text), rule, std::move(reason)};
        };
        std::variant<FieldFacts, Broken> made = field_of(shape);
        if (const Broken* broken = std::get_if<Broken>(&made)) {
            return refused(broken->rule, broken->reason);
        }
        FieldFacts& field = std::get<FieldFacts>(made);
        const std::string name = upper_text(field.name);
        for (std::size_t earlier = 0; earlier < fields_.size(); ++earlier) {
            if (upper_text(fields_[earlier].name) == name) {
                return refused(FieldListRule::name_repeated,
                               "a name is given only once: " + name + " is item " +
                                   std::to_string(earlier + 1) + " too.");
            }
        }
        if (item > k_most_created_fields) {
            return refused(
                FieldListRule::too_many_fields,
                "a table has at most " + std::to_string(k_most_created_fields) + " fields.");
        }
        record_length_ += field.length;
        if (record_length_ > k_most_created_record_length) {
            return refused(FieldListRule::record_too_long,
                           "a record is at most " + std::to_string(k_most_created_record_length) +
                               " bytes long, and the fields up to this one make " +
                               std::to_string(record_length_) + ".");
        }
        fields_.push_back(std::move(field));
        return std::nullopt;
    }

    std::vector<FieldFacts> take_fields() { return std::move(fields_); }

  private:
    std::vector<FieldFacts> fields_;
    std::uint32_t record_length_ = 1;  // the deletion flag
};

FieldListRefusal no_fields_refusal() {
    return {1, "", FieldListRule::no_fields, "a table has at least one field."};
}

}  // namespace

const char* field_list_rule_code(FieldListRule rule) {
    switch (rule) {
        case FieldListRule::no_fields: return "no_fields";
        case FieldListRule::item_empty: return "item_empty";
        case FieldListRule::item_form: return "item_form";
        case FieldListRule::name_form: return "name_form";
        case FieldListRule::name_repeated: return "name_repeated";
        case FieldListRule::type_unknown: return "type_unknown";
        case FieldListRule::character_length: return "character_length";
        case FieldListRule::character_decimals: return "character_decimals";
        case FieldListRule::numeric_length: return "numeric_length";
        case FieldListRule::numeric_decimals: return "numeric_decimals";
        case FieldListRule::length_fixed: return "length_fixed";
        case FieldListRule::too_many_fields: return "too_many_fields";
        case FieldListRule::record_too_long: return "record_too_long";
    }
    return "unknown";
}

FieldListReading parse_field_list(std::string_view text) {
    std::vector<std::string_view> items;
    for (std::size_t from = 0;;) {
        const std::size_t end = text.find(';', from);
        items.push_back(
            trimmed(text.substr(from, end == std::string_view::npos ? text.npos : end - from)));
        if (end == std::string_view::npos) break;
        from = end + 1;
    }
    // One ';' may end the list: the empty item behind it is none.
    if (items.size() > 1 && items.back().empty()) items.pop_back();
    if (items.size() == 1 && items[0].empty()) return {{}, no_fields_refusal()};
    ListJudge judge;
    for (std::size_t at = 0; at < items.size(); ++at) {
        const std::string_view item = items[at];
        if (item.empty()) {
            return {{},
                    FieldListRefusal{at + 1, "", FieldListRule::item_empty,
                                     "an item names a field: nothing stands between two ';'."}};
        }
        std::optional<ItemShape> shape = item_shape(item);
        if (!shape) {
            return {{},
                    FieldListRefusal{at + 1, std::string(item), FieldListRule::item_form,
                                     "an item is NAME TYPE, NAME TYPE(LEN) or "
                                     "NAME TYPE(LEN,DEC)."}};
        }
        shape->name = upper_text(shape->name);
        if (std::optional<FieldListRefusal> refusal = judge.add(item, *shape)) {
            return {{}, std::move(refusal)};
        }
    }
    return {judge.take_fields(), std::nullopt};
}

std::optional<FieldListRefusal> field_list_refusal(std::span<const FieldFacts> fields) {
    if (fields.empty()) return no_fields_refusal();
    ListJudge judge;
    for (const FieldFacts& field : fields) {
        // The form the list would give this field: D, L and M at their one length are
        // written bare, and so are C's decimals of 0.
        ItemShape shape = {field.name, field.type, field.length, std::nullopt};
        if (field_fixed_length(field.type) == field.length) shape.length.reset();
        if (field.decimals != 0 || field.type == 'N') shape.decimals = field.decimals;
        if (std::optional<FieldListRefusal> refusal = judge.add(field_text(field), shape)) {
            return refusal;
        }
    }
    return std::nullopt;
}

std::string field_list_text(std::span<const FieldFacts> fields) {
    std::string text;
    for (const FieldFacts& field : fields) {
        text += (text.empty() ? "" : "; ") + field_text(field);
    }
    return text;
}
