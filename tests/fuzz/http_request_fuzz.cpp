// Any bytes a browser (or anybody on the LAN) sends to relayd's web page are read into a
// request, found incomplete, or refused with a status, never a crash; a request never takes
// more bytes than it was given, nor a head or body past their bounds.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "relayd/web_http.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const relayd::HttpParse parse = relayd::ParseHttpRequest(bytes);
    using Outcome = relayd::HttpParse::Outcome;
    if (parse.outcome == Outcome::kFault && (parse.status < 400 || parse.status > 599))
        std::abort();
    if (parse.outcome == Outcome::kIncomplete &&
        size > relayd::kMaxHeadBytes + relayd::kMaxBodyBytes + 4)
        std::abort();
    if (parse.outcome != Outcome::kRequest) return 0;
    if (parse.consumed == 0 || parse.consumed > size) std::abort();
    if (parse.consumed > relayd::kMaxHeadBytes + 2 + relayd::kMaxBodyBytes + 2) std::abort();
    if (parse.request.body.size() > relayd::kMaxBodyBytes) std::abort();
    (void)relayd::CookieValue(parse.request.Header("cookie"), "relayd_session");
    return 0;
}
