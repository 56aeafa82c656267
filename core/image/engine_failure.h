#pragma once
// The one place where engine exceptions become the sentences a user reads (internal to
// core/image). The engine's own text names source files, temporary paths and coder names,
// so none of it is shown: each failure is told by what it means for the user's file.
// Include standard headers before this one: Magick++ pulls ImageMagick's C headers in.
#include <string>
#include <string_view>

#include <Magick++.h>

namespace tarnwick::image::detail {

// "The file is not an image in a format that can be read" (unknown content, or a format the
// security policy refuses).
inline constexpr std::string_view kUnreadableFormat =
    "The file is not an image in a format that can be read";
inline constexpr std::string_view kDamagedImage = "The image data is damaged or truncated";
inline constexpr std::string_view kTooLarge = "The image is too large to process";

// What a failure while reading the user's file means. An engine short of memory throws
// std::bad_alloc instead (both functions), which the caller's caller tells as the budget.
std::string readFailureText(const Magick::Exception& e);

// What a failure of any other step means: one of the sentences above where the cause is
// known (too large, damaged data), else `failedStep` ("Failed to resize the image").
std::string stepFailureText(const Magick::Exception& e, std::string_view failedStep);

}  // namespace tarnwick::image::detail
