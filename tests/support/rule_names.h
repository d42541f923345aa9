// Test support: names parameterised cases after the rule they check, so a failure reads as
// the rule ("a_full_row_wraps_before_the_next_byte"), not as a number.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

// For test cases whose parameter has a `rule` text.
struct NameByRule {
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case>& param_info) const {
        std::string name;
        for (const char ch : std::string(param_info.param.rule)) {
            name.push_back(std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_');
        }
        return name;
    }
};
