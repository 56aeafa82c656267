/*
 * Maps an errno value to a short phrase without a capital or full stop, which fits inside a longer
 * message; codes that have no case here fall back to the C library's text.
 */
#include "worker/file_error_text.h"

#include <cerrno>
#include <cctype>
#include <cstring>

namespace tarnwick::worker {

std::string fileErrorText(int error) {
  switch (error) {
    case ENOENT:
      return "there is no such file or folder";
    case EACCES:
    case EPERM:
      return "permission denied";
    case ENOSPC:
      return "the disk is full";
    case EDQUOT:
      return "the disk quota is used up";
    case EROFS:
      return "the disk is read-only";
    case EISDIR:
      return "it is a folder";
    case ENOTDIR:
      return "a part of the path is not a folder";
    case ENAMETOOLONG:
      return "the name is too long";
    case EEXIST:
      return "a file of that name is already there";
    case EIO:
      return "the disk could not be read or written";
    case EMFILE:
    case ENFILE:
      return "too many files are open at once";
    case EFBIG:
      return "the file is too large for the disk";
    case EPIPE:
      return "the reading end was closed";
    default: {
      std::string text = std::strerror(error);
      // "Device or resource busy" becomes "device or resource busy". The cast matters because
      // tolower is undefined for negative char values other than EOF.
      if (!text.empty()) text[0] = char(std::tolower(static_cast<unsigned char>(text[0])));
      return text;
    }
  }
}

}  // namespace tarnwick::worker
