// Writes the media types the desktop entry declares (its MimeType list, before the link
// scheme) from the core's intake table, so "Open With" offers what the intake accepts:
//
//   desktop_media_types <file>    writes "image/jpeg;…;application/pdf;" into the file
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "core/image/formats.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: desktop_media_types <file>\n";
    return 2;
  }
  std::string list;
  for (const auto type : tarnwick::image::intakeImageMediaTypes()) list.append(type).append(";");
  // The intake takes every PDF; there is no PDF table to read it from.
  list.append("application/pdf;\n");

  const std::filesystem::path target = argv[1];
  const std::filesystem::path temporary = target.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << list;
    if (!out.flush()) {
      std::cerr << "desktop_media_types: cannot write " << temporary << "\n";
      return 1;
    }
  }
  std::filesystem::rename(temporary, target);
  return 0;
}
