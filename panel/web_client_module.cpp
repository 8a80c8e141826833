#include "panel/web_client_module.h"

#include "platform/program_module.h"

namespace panel {

namespace {

constexpr char kModuleName[] = "relaypanel-cloud.so";

using WebClientEntry = decltype(&RelaypanelWebClient);

}  // namespace

std::unique_ptr<cloud::WebClient> LoadWebClient(cloud::ResultPoster poster,
                                                const cloud::WebTiming& timing,
                                                std::string* error) {
    const auto entry = reinterpret_cast<WebClientEntry>(
        platform::OpenModuleEntry(kModuleName, RELAYPANEL_MODULE_DIR, kWebClientEntry, error));
    if (entry == nullptr) return nullptr;
    return std::unique_ptr<cloud::WebClient>(entry(std::move(poster), timing));
}

}  // namespace panel
