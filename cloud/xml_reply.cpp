/*
 * Extracts the text held by an XML reply's document element, parsing with pugixml and the encoding
 * it detects; any parse failure or any other shape of document gives nullopt.
 */
#include "cloud/xml_reply.h"

#include <pugixml.hpp>

namespace cloud {

std::optional<std::string> DocumentElementText(std::string_view body) {
    pugi::xml_document document;
    const pugi::xml_parse_result parsed =
        document.load_buffer(body.data(), body.size(), pugi::parse_default, pugi::encoding_auto);
    if (!parsed) {
        return std::nullopt;
    }
    // Counting the top-level elements rejects a body with several of them. "<r>ok</r>" gives "ok",
    // while "<r/>" or "<r>a<b/></r>" fail the single-text test below.
    int elements = 0;
    for (const pugi::xml_node node : document.children()) {
        elements += node.type() == pugi::node_element ? 1 : 0;
    }
    const pugi::xml_node root = document.document_element();
    const pugi::xml_node text = root.first_child();
    const bool singleText = text && !text.next_sibling() &&
                            (text.type() == pugi::node_pcdata || text.type() == pugi::node_cdata);
    if (elements != 1 || !singleText) {
        return std::nullopt;
    }
    return std::string(text.value());
}

}  // namespace cloud
