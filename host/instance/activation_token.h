#pragma once
// The launcher's activation token (Wayland's XDG_ACTIVATION_TOKEN, X11's DESKTOP_STARTUP_ID):
// a window may come to the front only with the token of the launch that asked for it. A
// second copy hands its token to the first copy as an option right after the program path,
// which the rest of the launch message's readers skip like any other option.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::host {

inline constexpr std::string_view kActivationTokenOption = "--activation-token=";

// The token to use from the two variables (either may be null); XDG_ACTIVATION_TOKEN wins.
// Empty when neither holds a usable token.
std::string activationToken(const char* xdgActivationToken, const char* desktopStartupId);

// A token is 1 to 512 printable ASCII characters without spaces: anything else is not one a
// launcher made, and is not passed to the display server.
bool isUsableActivationToken(std::string_view token);

// args (program path first) with the token's option after the program path; args unchanged
// when the token is empty.
std::vector<std::string> withActivationToken(std::vector<std::string> args,
                                             const std::string& token);

// Removes the option from args when it follows the program path and returns its token (only a
// usable one); nullopt when there is none.
std::optional<std::string> takeActivationToken(std::vector<std::string>& args);

}  // namespace tarnwick::host
