// The entry of the cloud client module relaypanel-cloud.so.
#include <curl/curl.h>

#include "panel/web_client_module.h"

extern "C" cloud::WebClient* RelaypanelWebClient(cloud::ResultPoster poster,
                                                 cloud::WebTiming timing) {
    // This libcurl's global set-up is thread-safe (it reports CURL_VERSION_THREADSAFE), so it
    // may run now that Qt's threads are up; a second call only counts up.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return new cloud::TWebController(std::move(poster), timing);
}
