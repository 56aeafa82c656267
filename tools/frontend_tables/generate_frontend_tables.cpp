// Writes the page's copy of the format tables, taken from the core's own tables, and the
// page's typed calls and failure kinds of the worker's commands (worker/commands.json), so
// that the page cannot drift from what the worker does. Each file is rewritten only when its
// content changes, which keeps the front-end build from running needlessly.
//
//   generate_frontend_tables <folder>...   writes formats.json, imageCommands.ts,
//                                          pdfCommands.ts and failureKinds.ts into each
#include <filesystem>
#include <fstream>
#include <iostream>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "core/image/formats.h"
#include "tools/frontend_tables/command_api.h"

namespace {

using nlohmann::ordered_json;
using tarnwick::image::OutputFormat;

constexpr const char* kNotice =
    "Generated from the core's tables by tools/frontend_tables at build time; do not edit.";

ordered_json formatList(std::span<const OutputFormat> formats) {
  ordered_json list = ordered_json::array();
  for (const auto& f : formats) {
    ordered_json entry = {
        {"value", f.value}, {"label", f.label}, {"category", f.category}, {"writable", f.writable}};
    if (!f.writable) entry["notWritableReason"] = f.notWritableReason;
    list.push_back(std::move(entry));
  }
  return list;
}

// One member per line, and one list entry per line, so that a change reads as a small diff.
std::string layout(const ordered_json& document) {
  std::ostringstream out;
  out << "{\n";
  std::size_t member = 0;
  for (const auto& [key, value] : document.items()) {
    out << "  " << ordered_json(key).dump() << ": ";
    if (value.is_array() || value.is_object()) {
      const bool array = value.is_array();
      out << (array ? "[" : "{") << "\n";
      std::size_t i = 0;
      for (const auto& [innerKey, inner] : value.items()) {
        out << "    ";
        if (!array) out << ordered_json(innerKey).dump() << ": ";
        out << inner.dump() << (++i < value.size() ? ",\n" : "\n");
      }
      out << "  " << (array ? "]" : "}");
    } else {
      out << value.dump();
    }
    out << (++member < document.size() ? ",\n" : "\n");
  }
  out << "}\n";
  return out.str();
}

std::string formatsDocument() {
  namespace image = tarnwick::image;
  ordered_json byMediaType = ordered_json::object();
  for (const auto& row : image::inputMediaTypes())
    byMediaType[std::string(row.mediaType)] = row.value;
  ordered_json intakeTypes = ordered_json::array();
  for (const auto type : image::intakeImageMediaTypes()) intakeTypes.push_back(type);
  return layout({{"notice", kNotice},
                 {"editorFormats", formatList(image::editorFormats())},
                 {"batchFormats", formatList(image::batchFormats())},
                 {"pdfImageFormats", formatList(image::pdfImageFormats())},
                 {"formatByMediaType", byMediaType},
                 // What formatFromMediaType gives for a type outside the table.
                 {"fallbackFormat", image::formatFromMediaType("")},
                 {"intakeImageTypes", intakeTypes}});
}

void writeIfChanged(const std::filesystem::path& path, const std::string& content) {
  std::ifstream in(path, std::ios::binary);
  if (in) {
    std::ostringstream current;
    current << in.rdbuf();
    if (current.str() == content) return;
  }
  in.close();
  std::filesystem::create_directories(path.parent_path());
  const std::filesystem::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out.flush()) throw std::runtime_error("cannot write " + temporary.string());
  }
  std::filesystem::rename(temporary, path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: generate_frontend_tables <folder>...\n";
    return 2;
  }
  try {
    const std::string formats = formatsDocument();
    const auto modules = tarnwick::tables::commandApiModules();
    for (int i = 1; i < argc; ++i) {
      const std::filesystem::path folder = argv[i];
      writeIfChanged(folder / "formats.json", formats);
      for (const auto& [name, text] : modules) writeIfChanged(folder / name, text);
    }
  } catch (const std::exception& e) {
    std::cerr << "generate_frontend_tables: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
