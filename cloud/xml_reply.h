// Reading the service's XML replies: the document element holds one text node.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cloud {

// The text of the document element of an XML reply (encoding taken from the document,
// result in UTF-8). nullopt when the body is not a well-formed XML document or its document
// element does not hold exactly one text node.
std::optional<std::string> DocumentElementText(std::string_view body);

}  // namespace cloud
