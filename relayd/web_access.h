// Who may use relayd's web page: the access token kept in a file beside relayd's state, and
// the sessions (cookie and CSRF token) a browser gets for it. Qt-free.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace relayd {

// The token file's name in the state folder.
inline constexpr std::string_view kWebTokenFileName = "web-token";
// Sessions kept at once; a new one beyond this ends the oldest.
inline constexpr std::size_t kMaxWebSessions = 64;

// $XDG_STATE_HOME/relayd (the service sets XDG_STATE_HOME=/var/lib), else
// ~/.local/state/relayd.
std::string DefaultStateDir(const char* xdgStateHome, const char* home);

// 32 random bytes from the kernel as 64 hex digits.
std::string RandomSecret();

// The token in dir/web-token. At first start it creates the folder (mode 0700) and the file
// (mode 0600) with a new token; a file others may read is refused, as is an unreadable one.
std::optional<std::string> LoadOrCreateWebToken(const std::string& dir, std::string* error);

class WebSessions {
  public:
    explicit WebSessions(std::string token) : token_(std::move(token)) {}

    // A new session's cookie value when the token is right; nothing otherwise.
    std::optional<std::string> Open(std::string_view token);
    // The CSRF token of the session with this cookie value; nothing for an unknown one.
    std::optional<std::string> Csrf(std::string_view session) const;

  private:
    std::string token_;
    std::map<std::string, std::string, std::less<>> csrf_;  // session -> CSRF token
    std::deque<std::string> order_;                         // oldest first
};

}  // namespace relayd
