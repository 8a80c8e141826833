// Loads the cloud link from its module, so that only --cloud calls load libcurl.
#include <dlfcn.h>

#include <filesystem>

#include "ctl/board_link.h"
#include "settings/panel_config.h"

namespace ctl {

namespace {

constexpr const char* kModuleName = "relayctl-cloud.so";

using CloudLinkEntry = decltype(&RelayctlCloudLink);

}  // namespace

std::unique_ptr<BoardLink> MakeCloudLink(const CloudAccount& account, const Deadline& deadline) {
    // Beside the program (build tree, portable copies), else the installed library folder.
    const std::filesystem::path programDir = settings::ExecutableDir();
    std::string error = "no module " + std::string(kModuleName);
    for (const std::filesystem::path& candidate :
         {programDir / kModuleName, programDir / RELAYCTL_MODULE_DIR / kModuleName}) {
        std::error_code missing;
        if (!std::filesystem::is_regular_file(candidate, missing)) continue;
        // Never closed: the link it makes lives until the process ends.
        void* module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        const auto entry =
            module ? reinterpret_cast<CloudLinkEntry>(dlsym(module, kCloudLinkEntry)) : nullptr;
        if (entry != nullptr) return std::unique_ptr<BoardLink>(entry(account, deadline));
        error = dlerror();
    }
    throw LinkError("cloud mode is not available: " + error);
}

}  // namespace ctl
