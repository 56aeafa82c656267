#pragma once
// A failure about one of a command's several files, carrying which one as data, so a caller
// can name the file itself instead of reading "PDF n" out of the sentence.
#include <cstddef>
#include <string>

namespace tarnwick::pdf {

// The file's place among the command's files, counted from 0.
class AboutFile {
 public:
  explicit AboutFile(std::size_t file) : file_(file) {}
  virtual ~AboutFile() = default;
  std::size_t file() const { return file_; }

 private:
  std::size_t file_;
};

// Error (PdfInputError, PdfEncryptedError, std::invalid_argument, ...) about file `file`:
// caught as Error, and found as AboutFile with dynamic_cast.
template <class Error>
class FileFailure : public Error, public AboutFile {
 public:
  FileFailure(std::size_t file, const std::string& message) : Error(message), AboutFile(file) {}
};

}  // namespace tarnwick::pdf
