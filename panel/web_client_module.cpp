/*
 * Finds the cloud module's entry by name and calls it to build the client, which the caller then
 * owns through the returned unique_ptr.
 */
#include "panel/web_client_module.h"

#include "platform/program_module.h"

namespace panel {

namespace {

using WebClientEntry = decltype(&RelaypanelWebClient);

}  // namespace

std::unique_ptr<cloud::WebClient> LoadWebClient(const std::string& moduleName,
                                                cloud::ResultPoster poster,
                                                const cloud::WebTiming& timing,
                                                std::string* error) {
    // Cast to the declared entry's own type, so the call matches the signature the module exports.
    const auto entry = reinterpret_cast<WebClientEntry>(
        platform::OpenModuleEntry(moduleName, RELAYPANEL_MODULE_DIR, kWebClientEntry, error));
    if (entry == nullptr) return nullptr;
    return std::unique_ptr<cloud::WebClient>(entry(std::move(poster), timing));
}

}  // namespace panel
