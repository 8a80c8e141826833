// Display text for the byte strings of Config.ini, and the bytes of a text the operator
// changed, both in the file's own encoding (settings::TextEncoding).
#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "settings/text_encoding.h"

namespace settings {

// A value's bytes as text: ValueText (GBK in a GBK file, otherwise UTF-8; invalid bytes show
// as U+FFFD).
QString DecodeConfigText(std::string_view bytes, TextEncoding encoding);

// A text as the bytes a value of a file in that encoding holds: the inverse of
// DecodeConfigText. GBK files take GB18030, which GBK readers share for every character GBK
// has and which holds every other character too.
std::string EncodeConfigText(const QString& text, TextEncoding encoding);

// A message that may name a file by its path bytes, as text: UTF-8 when the bytes are valid
// UTF-8, else GB18030 (a folder named on a Chinese Windows system keeps its GBK bytes).
QString MessageText(std::string_view bytes);

// The bytes to store for text in place of stored: stored itself when it shows as text, so an
// unchanged value keeps its bytes; otherwise text encoded.
std::string ConfigTextBytes(const QString& text, const std::string& stored, TextEncoding encoding);

}  // namespace settings
