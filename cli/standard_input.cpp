/*
 * Makes piped input look like a named file: the bytes choose the extension, and the finished name
 * then chooses the media type, so the order matters.
 */
#include "cli/standard_input.h"

#include <unistd.h>

#include <string>

#include "core/image/format_sniff.h"
#include "core/image/formats.h"
#include "worker/input_descriptor.h"

namespace tarnwick::cli {

worker::InputFile readStandardInput() {
  worker::InputFile file;
  file.bytes = worker::readAll(STDIN_FILENO, "standard input");
  file.name = "stdin" + std::string(image::extensionFromBytes(file.bytes));
  file.mediaType = std::string(image::mediaTypeFromFileName(file.name));
  return file;
}

}  // namespace tarnwick::cli
