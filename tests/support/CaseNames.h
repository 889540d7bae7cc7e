#pragma once
// Names for the cases of parameterised tests, so that CTest lists, and a
// failure names, the case itself rather than its number:
//     INSTANTIATE_TEST_SUITE_P(Odd, Lookup, testing::Values(...), NameFrom<&LookupCase::text>);
// gives "Odd/Lookup.FindsTheValue/3_Password_a_b_c".
#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>

// The case's number (which keeps names unique) and the letters and digits
// of its text, every other run of characters as one "_", cut to a length a
// test list can show.
inline std::string ReadableCaseName(std::size_t index, std::string_view text)
{
    constexpr std::size_t MaxLength = 48;
    std::string name = std::to_string(index) + '_';
    for (const char c : text) {
        if (name.size() >= MaxLength)
            break;
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
        else if (name.back() != '_')
            name += '_';
    }
    while (name.back() == '_')
        name.pop_back();
    return name;
}

// A name generator that reads the case's text from one of its fields.
template <auto Field>
inline constexpr auto NameFrom = [](const auto& info) { return ReadableCaseName(info.index, info.param.*Field); };
