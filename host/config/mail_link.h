#pragma once
// The mailto: links the page may open: one or more addresses, and of the query only
// subject, body, cc and bcc. Mail programs read more (attach=, from=, headers), so every part
// is checked as the mail program will read it, after percent-decoding.
#include <string_view>

namespace tarnwick::host {

// url starts with "mailto:".
bool isAllowedMailLink(std::string_view url);

}  // namespace tarnwick::host
