// A count and its noun as the reports print them, one way for every report: the singular for
// 1 ("1 byte", "1 record"), the plural for every other count ("0 bytes", "95 records"), and
// the verb that agrees with it ("1 byte stands", "2 bytes stand").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// `count` and `noun`, e.g. (1, "byte") as "1 byte" and (95, "whole record") as "95 whole
// records": the nouns counted here all take an s in the plural.
std::string count_text(std::uint64_t count, std::string_view noun);

// `one` for a count of 1, `many` for any other: the word that agrees with the count, such as
// "is" or "are".
const char* agreeing(std::uint64_t count, const char* one, const char* many);
