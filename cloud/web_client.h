// What the window asks of the cloud client: the calls of TWebController that need no
// construction, so that the client can live in a module loaded on first use.
#pragma once

#include <string>

namespace cloud {

class WebClient {
  public:
    virtual ~WebClient() = default;

    // See TWebController: wakes the query worker; false when it cannot take the query.
    virtual bool RequestState() = 0;
    // See TWebController: hands a command to the command worker; false when it cannot.
    virtual bool SendCommand(const std::string& command) = 0;
    // Credentials and server, copied in; a request under way keeps its copy.
    virtual void SetCloudServer(const std::string& server) = 0;
    virtual void SetDeviceId(const std::string& deviceId) = 0;
    virtual void SetDevicePassword(const std::string& password) = 0;
};

}  // namespace cloud
