// relayctl's command line: words and options into a Request, by hand and Qt-free.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ctl/request.h"

namespace ctl {

// What the arguments ask for.
enum class Parsed { kRun, kHelp, kVersion, kUsageError };

// The outcome of parsing; request is complete only for kRun, error only for kUsageError.
struct ParsedArguments {
    Parsed kind = Parsed::kUsageError;
    Request request;
    std::string error;  // one line, without the program name
};

// Parses the arguments after the program name. Options may stand before or after the
// command word, as "--name value" or "--name=value"; "--" ends the options.
ParsedArguments ParseArguments(const std::vector<std::string>& arguments);

// The --help text.
std::string HelpText();

// The text with line breaks and other control characters written as escapes ("\n",
// "\x1b"), so that an error line naming it stays one line.
std::string Escaped(std::string_view text);

// Escaped text in single quotes.
std::string Quoted(std::string_view text);

// A whole decimal number within [min, max]; anything else (signs, blanks, junk) is nothing.
bool ParseBoundedNumber(const std::string& text, int min, int max, int& value);

}  // namespace ctl
