// Names for the cases of parametrized tests: ctest lists a case by this name, so it must read
// as words and stay the same from one build to the next (without a name, ctest shows the
// case's printed value, which for a plain struct is its bytes).
#pragma once

#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>

namespace testing_support {

// A GoogleTest case name from any text: letters and digits are kept, every other run of
// characters becomes one '_'; "" becomes "Empty". Prefix with the case's index where two
// texts could give one name.
inline std::string CaseName(std::string_view text) {
    std::string name;
    for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    return name.empty() ? "Empty" : name;
}

// The case's index and text: "3_HX02FF00". For tables whose rows have no name of their own.
inline std::string IndexedCaseName(std::size_t index, std::string_view text) {
    return std::to_string(index) + "_" + CaseName(text);
}

}  // namespace testing_support
