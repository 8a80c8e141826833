// Display text for the byte strings of Config.ini: files come from Windows systems in the
// ANSI code page (GBK on a Chinese system) or from Linux editors in UTF-8.
#pragma once

#include <QString>
#include <string_view>

namespace settings {

// bytes as UTF-8 when they are valid UTF-8 (a BOM is dropped), otherwise as GBK.
QString DecodeConfigText(std::string_view bytes);

}  // namespace settings
