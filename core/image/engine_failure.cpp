/*
 * Turns a Magick++ exception into one sentence for the user, judged by its class and by phrases in
 * its text. Both public functions pass the raw text to reportFailureDetail, then run their checks
 * in a fixed order where the first match wins. A memory shortage leaves as std::bad_alloc, not as
 * a sentence.
 */
#include <new>
#include <string>
#include <string_view>

#include "core/image/engine_failure.h"
#include "core/image/user_text.h"

namespace tarnwick::image::detail {
namespace {

bool mentions(std::string_view text, std::string_view word) {
  // The search is case-sensitive, so a phrase that occurs in two spellings is listed twice, as
  // "out of memory" and "Out of memory" are.
  return text.find(word) != std::string_view::npos;
}

// The engine ran out of memory (its pixel cache or an allocation), as against an image whose
// declared size is past the limits: the first is the worker's budget, told as such.
bool isMemoryShortage(const Magick::Exception& e) {
  const std::string_view text = e.what();
  return mentions(text, "cache resources exhausted") ||
         mentions(text, "memory allocation failed") || mentions(text, "MemoryAllocationFailed") ||
         mentions(text, "PixelCacheAllocationFailed") || mentions(text, "unable to extend cache") ||
         mentions(text, "UnableToExtendCache") || mentions(text, "out of memory") ||
         mentions(text, "Out of memory");
}

bool isResourceLimit(const Magick::Exception& e) {
  const std::string_view text = e.what();
  // The phrases catch a limit that is reported under some other exception class.
  return dynamic_cast<const Magick::ErrorResourceLimit*>(&e) ||
         dynamic_cast<const Magick::WarningResourceLimit*>(&e) || mentions(text, "exceeds limit") ||
         mentions(text, "limit exceeded");
}

// Thrown as std::bad_alloc, which the worker answers with its memory-limit sentence.
void throwIfMemoryShortage(const Magick::Exception& e) {
  if (isMemoryShortage(e)) throw std::bad_alloc();
}

bool isDamaged(const Magick::Exception& e) {
  const std::string_view text = e.what();
  return dynamic_cast<const Magick::ErrorCorruptImage*>(&e) ||
         dynamic_cast<const Magick::WarningCorruptImage*>(&e) ||
         mentions(text, "insufficient image data") || mentions(text, "unexpected end-of-file") ||
         mentions(text, "Premature end") || mentions(text, "corrupt") ||
         mentions(text, "truncated");
}

bool isRefusedFormat(const Magick::Exception& e) {
  const std::string_view text = e.what();
  return dynamic_cast<const Magick::ErrorMissingDelegate*>(&e) ||
         dynamic_cast<const Magick::ErrorPolicy*>(&e) || mentions(text, "no decode delegate") ||
         mentions(text, "improper image header") ||
         mentions(text, "not allowed by the security policy") || mentions(text, "not authorized") ||
         mentions(text, "unrecognized image format") || mentions(text, "no data returned") ||
         mentions(text, "delegate");
}

}  // namespace

std::string readFailureText(const Magick::Exception& e) {
  reportFailureDetail(e.what());
  // Has to precede isResourceLimit: an ErrorResourceLimit that says "memory allocation failed"
  // passes both checks and would otherwise be told as an image too large.
  throwIfMemoryShortage(e);
  if (isResourceLimit(e)) return std::string(kTooLarge);
  // Precedes isDamaged because an ErrorCorruptImage with "improper image header" fits both, and is
  // told as an unreadable format.
  if (isRefusedFormat(e)) return std::string(kUnreadableFormat);
  if (isDamaged(e)) return std::string(kDamagedImage);
  return "The image cannot be read";
}

// Refused formats are not checked for here, so an ErrorPolicy that matches no other check comes
// out as failedStep.
std::string stepFailureText(const Magick::Exception& e, std::string_view failedStep) {
  reportFailureDetail(e.what());
  throwIfMemoryShortage(e);
  if (isResourceLimit(e)) return std::string(kTooLarge);
  if (isDamaged(e)) return std::string(kDamagedImage);
  return std::string(failedStep);
}

}  // namespace tarnwick::image::detail
