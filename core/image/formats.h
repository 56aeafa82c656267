#pragma once
// The format tables of the image tools: what the pickers offer, how a format value maps to
// an ImageMagick format and an output media type, and how an input's media type maps back.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::image {

// One choice of the format picker. `value` is also the output file extension.
struct OutputFormat {
  std::string_view value;
  std::string_view label;
  std::string_view category;
  // False for a value that can be read but never written; the picker shows it disabled
  // with `notWritableReason`.
  bool writable = true;
  std::string_view notWritableReason = {};
};

// The reason shown for every camera-raw value.
inline constexpr std::string_view kCameraRawNotWritable =
    "Camera RAW formats can be read but not written";

// The 27 formats of the Format and resize editor, in picker order.
std::span<const OutputFormat> editorFormats();
// The batch tool's seven formats (category "Common").
std::span<const OutputFormat> batchFormats();
// The PDF-to-images tool's six formats ("Common Formats", "Additional Formats").
std::span<const OutputFormat> pdfImageFormats();

// ImageMagick's format name for a value of editorFormats ("jpg" -> "JPEG"); nullopt otherwise.
std::optional<std::string_view> magickFormatName(std::string_view value);

// The media type of bytes encoded in a value of editorFormats; nullopt for any other value.
// Every camera-raw value gives "image/x-raw".
std::optional<std::string_view> outputMediaType(std::string_view value);

// One row of the input table: an input's media type and the format value it maps to.
struct InputMediaType {
  std::string_view mediaType;
  std::string_view value;
};

// Every media type formatFromMediaType knows, in table order.
std::span<const InputMediaType> inputMediaTypes();

// The media types the intake accepts as images, in the intake's order ("image/jpg" and
// "image/heif" included, as browsers and file managers name them); a name ending ".svg" is
// accepted too. Raw, icon and Photoshop files can be read but are not offered.
std::span<const std::string_view> intakeImageMediaTypes();

// The format value of an input media type; "jpeg" for any type not in the table
// ("image/heif" and "" included).
std::string_view formatFromMediaType(std::string_view mediaType);

// True for the values of the "RAW" category, which ImageMagick reads but cannot write.
bool isCameraRawFormat(std::string_view value);

// True when outputs can be written in the value (unknown values are not writable).
bool isWritableFormat(std::string_view value);

// Why outputs cannot be written in the value: kCameraRawNotWritable for the camera-raw
// values, "" for a writable one, and "This output format is not supported" for a value
// outside editorFormats.
std::string_view notWritableReason(std::string_view value);

// The media type an input file name suggests by its extension ("" when unknown); used by
// the command line, which has names but no media types.
std::string_view mediaTypeFromFileName(std::string_view fileName);

// The engine coders the tools need: the ImageMagick formats of every value in the tables
// above (editor, batch and PDF-to-images lists, input media types), without the camera-raw
// formats (read in-process by LibRaw, never by the engine's delegates) and without SVG (drawn
// by librsvg). Upper-case, sorted, without repeats. The engine's policy allows these and no
// other coder.
std::vector<std::string_view> engineCoderNames();

}  // namespace tarnwick::image
