// The cloud client lives in a module of its own (relaypanel-cloud.so) that the window opens
// when cloud mode is first needed, so that a panel on the LAN loads neither libcurl nor the
// libraries it brings (about 3 ms of each start and 5.5 MiB).
#pragma once

#include <memory>
#include <string>

#include "cloud/web_client.h"
#include "cloud/web_controller.h"

namespace panel {

// File name of the module, beside the program or in its installed folder.
inline constexpr char kWebClientModuleName[] = "relaypanel-cloud.so";
// Name of the module's entry, RelaypanelWebClient below.
inline constexpr char kWebClientEntry[] = "RelaypanelWebClient";

// Opens the module moduleName and makes the client; nullptr when the module cannot be
// opened (error then says why).
std::unique_ptr<cloud::WebClient> LoadWebClient(const std::string& moduleName,
                                                cloud::ResultPoster poster,
                                                const cloud::WebTiming& timing, std::string* error);

}  // namespace panel

// The module's entry: libcurl's global set-up, then a new cloud controller.
extern "C" cloud::WebClient* RelaypanelWebClient(cloud::ResultPoster poster,
                                                 cloud::WebTiming timing);
