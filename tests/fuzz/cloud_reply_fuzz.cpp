// Any reply body from the cloud service: the document element's text is found or refused,
// and a result code is parsed or refused, without a crash.
#include <cstdint>
#include <string_view>

#include "cloud/web_command.h"
#include "cloud/xml_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    if (const auto text = cloud::DocumentElementText(body)) cloud::ParseResultCode(*text);
    cloud::ParseResultCode(body);
    return 0;
}
