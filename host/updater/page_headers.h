#pragma once
// The `headers` argument the page may pass to the update check. The page itself sends none;
// what it may pass can only describe what it wants to read, never where or how the request
// goes: only "Accept-Language" is taken, with a value of visible ASCII.
#include <map>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace tarnwick::updater {

// The checked headers of args["headers"] (absent or null: none), under their usual spelling.
// Throws std::invalid_argument with the sentence the page shows: "The update check does not
// take the header `Host` from the page", "The update check header `Accept-Language` holds a
// line break, NUL or another character that is not visible ASCII", or a type error.
std::map<std::string, std::string> pageHeaders(const nlohmann::json& args);

}  // namespace tarnwick::updater
