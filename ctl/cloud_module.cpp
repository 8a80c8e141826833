// Loads the cloud link from its module, so that only --cloud calls load libcurl.
#include "ctl/board_link.h"
#include "platform/program_module.h"

namespace ctl {

namespace {

constexpr const char* kModuleName = "relayctl-cloud.so";

using CloudLinkEntry = decltype(&RelayctlCloudLink);

}  // namespace

std::unique_ptr<BoardLink> MakeCloudLink(const CloudAccount& account, const Deadline& deadline) {
    std::string error;
    const auto entry = reinterpret_cast<CloudLinkEntry>(
        platform::OpenModuleEntry(kModuleName, RELAYCTL_MODULE_DIR, kCloudLinkEntry, &error));
    if (entry == nullptr) throw LinkError("cloud mode is not available: " + error);
    return std::unique_ptr<BoardLink>(entry(account, deadline));
}

}  // namespace ctl
