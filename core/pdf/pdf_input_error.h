#pragma once
// A failure whose text is already a sentence about the user's file, passed on as it is.
#include <stdexcept>

namespace tarnwick::pdf {

inline constexpr const char* kNoPagesText = "This PDF has no pages";
inline constexpr const char* kMissingPagesText =
    "The PDF could not be read: its page list is damaged";

class PdfInputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The content asks for more work or memory than a walk over it may spend.
class ContentLimitError : public PdfInputError {
 public:
  using PdfInputError::PdfInputError;
};

}  // namespace tarnwick::pdf
