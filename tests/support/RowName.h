// A table row's description as a test name: gtest takes letters, digits and
// '_' only, so everything else becomes '_'.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

inline std::string RowName(std::string_view text)
{
    std::string name;
    for (const char c : text)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}
