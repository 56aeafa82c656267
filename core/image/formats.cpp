/*
 * Keeps the format tables as compile-time constants and answers lookups by searching them in
 * order. The editor table is the centre: engine name, output media type, category and writability
 * are read from one row, and the editor's picker list is copied out of it. The other lists stand
 * alone, but their values need an editor row to get an engine name. Spans and views handed out
 * point into static storage, so they stay valid for the whole run.
 */
#include "core/image/formats.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace tarnwick::image {
namespace {

// Joins a picker entry to what the picker does not show: the engine's format name and the media
// type of the output.
struct EditorRow {
  OutputFormat format;
  std::string_view magick;
  std::string_view mediaType;
};

// The row count is part of the type: a row too many does not compile, but a row too few leaves an
// empty one at the end, which a lookup of "" would then find. Values must be unique, as the first
// match wins.
constexpr std::array<EditorRow, 27> kEditor = {{
    {{"jpeg", "JPEG", "Common"}, "JPEG", "image/jpeg"},
    {{"jpg", "JPG", "Common"}, "JPEG", "image/jpeg"},
    {{"png", "PNG", "Common"}, "PNG", "image/png"},
    {{"gif", "GIF", "Common"}, "GIF", "image/gif"},
    {{"bmp", "BMP", "Common"}, "BMP", "image/bmp"},
    {{"webp", "WebP", "Common"}, "WEBP", "image/webp"},
    {{"avif", "AVIF", "Common"}, "AVIF", "image/avif"},
    {{"heic", "HEIC", "Common"}, "HEIC", "image/heic"},
    {{"tiff", "TIFF", "Common"}, "TIFF", "image/tiff"},
    {{"tif", "TIF", "Common"}, "TIFF", "image/tiff"},
    {{"ico", "ICO", "Common"}, "ICO", "image/x-icon"},
    {{"psd", "PSD", "Common"}, "PSD", "image/vnd.adobe.photoshop"},
    {{"svg", "SVG", "Common"}, "SVG", "image/svg+xml"},
    {{"dng", "DNG (Digital Negative)", "RAW", false, kCameraRawNotWritable}, "DNG", "image/x-raw"},
    {{"raw", "RAW (Generic)", "RAW", false, kCameraRawNotWritable}, "RAW", "image/x-raw"},
    {{"cr2", "CR2 (Canon)", "RAW", false, kCameraRawNotWritable}, "CR2", "image/x-raw"},
    {{"cr3", "CR3 (Canon)", "RAW", false, kCameraRawNotWritable}, "CR3", "image/x-raw"},
    {{"nef", "NEF (Nikon)", "RAW", false, kCameraRawNotWritable}, "NEF", "image/x-raw"},
    {{"arw", "ARW (Sony)", "RAW", false, kCameraRawNotWritable}, "ARW", "image/x-raw"},
    {{"raf", "RAF (Fujifilm)", "RAW", false, kCameraRawNotWritable}, "RAF", "image/x-raw"},
    {{"rw2", "RW2 (Panasonic)", "RAW", false, kCameraRawNotWritable}, "RW2", "image/x-raw"},
    {{"orf", "ORF (Olympus)", "RAW", false, kCameraRawNotWritable}, "ORF", "image/x-raw"},
    {{"erf", "ERF (Epson)", "RAW", false, kCameraRawNotWritable}, "ERF", "image/x-raw"},
    {{"mrw", "MRW (Minolta)", "RAW", false, kCameraRawNotWritable}, "MRW", "image/x-raw"},
    {{"pef", "PEF (Pentax)", "RAW", false, kCameraRawNotWritable}, "PEF", "image/x-raw"},
    {{"mos", "MOS (Mamiya)", "RAW", false, kCameraRawNotWritable}, "MOS", "image/x-raw"},
    {{"x3f", "X3F (Sigma)", "RAW", false, kCameraRawNotWritable}, "X3F", "image/x-raw"},
}};

// The picker needs a span of adjacent OutputFormat objects, which the wider editor rows cannot
// give, so their format parts are copied at compile time in the same order.
constexpr auto kEditorFormats = [] {
  std::array<OutputFormat, kEditor.size()> out{};
  for (std::size_t i = 0; i < kEditor.size(); ++i) out[i] = kEditor[i].format;
  return out;
}();

// Each value here also has an editor row. One without it would be offered in the batch list but
// get no engine name, and engineCoderNames would pass over it silently.
constexpr std::array<OutputFormat, 7> kBatchFormats = {{
    {"jpeg", "JPEG", "Common"},
    {"png", "PNG", "Common"},
    {"webp", "WebP", "Common"},
    {"avif", "AVIF", "Common"},
    {"tiff", "TIFF", "Common"},
    {"gif", "GIF", "Common"},
    {"bmp", "BMP", "Common"},
}};

// The categories differ from the editor's "Common", but only as picker text: the camera-raw and
// writability tests read the editor row, not this list.
constexpr std::array<OutputFormat, 6> kPdfImageFormats = {{
    {"png", "PNG", "Common Formats"},
    {"jpeg", "JPEG", "Common Formats"},
    {"webp", "WebP", "Common Formats"},
    {"bmp", "BMP", "Additional Formats"},
    {"tiff", "TIFF", "Additional Formats"},
    {"gif", "GIF", "Additional Formats"},
}};

// Several types may share a value, as "image/jpg" and "image/jpeg" do. The way back is not exact:
// outputMediaType gives "image/x-raw" for "cr2", and that type maps here to "raw".
constexpr std::array<InputMediaType, 28> kFromMediaType = {{
    {"image/jpeg", "jpeg"},
    {"image/jpg", "jpeg"},
    {"image/png", "png"},
    {"image/gif", "gif"},
    {"image/bmp", "bmp"},
    {"image/webp", "webp"},
    {"image/avif", "avif"},
    {"image/heic", "heic"},
    {"image/tiff", "tiff"},
    {"image/x-tiff", "tiff"},
    {"image/x-icon", "ico"},
    {"image/vnd.adobe.photoshop", "psd"},
    {"image/svg+xml", "svg"},
    {"image/x-raw", "raw"},
    {"image/x-canon-cr2", "cr2"},
    {"image/x-canon-crw", "cr2"},
    {"image/x-canon-cr3", "cr3"},
    {"image/x-nikon-nef", "nef"},
    {"image/x-sony-arw", "arw"},
    {"image/x-fujifilm-raf", "raf"},
    {"image/x-panasonic-rw2", "rw2"},
    {"image/x-olympus-orf", "orf"},
    {"image/x-epson-erf", "erf"},
    {"image/x-minolta-mrw", "mrw"},
    {"image/x-pentax-pef", "pef"},
    {"image/x-mamiya-mos", "mos"},
    {"image/x-sigma-x3f", "x3f"},
    {"image/x-adobe-dng", "dng"},
}};

// The match is exact and in lower case, so "JPG" finds nothing. The pointer is null for an unknown
// value and otherwise points into the constant table; callers test it before use.
const EditorRow* editorRow(std::string_view value) {
  auto it = std::find_if(kEditor.begin(), kEditor.end(),
                         [&](const EditorRow& r) { return r.format.value == value; });
  return it == kEditor.end() ? nullptr : &*it;
}

}  // namespace

std::span<const OutputFormat> editorFormats() { return kEditorFormats; }
std::span<const OutputFormat> batchFormats() { return kBatchFormats; }
std::span<const OutputFormat> pdfImageFormats() { return kPdfImageFormats; }
std::span<const InputMediaType> inputMediaTypes() { return kFromMediaType; }

// This list is separate from the input table: "image/heif" is here without a row there, so
// formatFromMediaType answers "jpeg" for it.
std::span<const std::string_view> intakeImageMediaTypes() {
  static constexpr std::string_view kIntake[] = {
      "image/jpeg", "image/jpg",  "image/png",  "image/gif",  "image/bmp",    "image/webp",
      "image/avif", "image/heic", "image/heif", "image/tiff", "image/svg+xml"};
  return kIntake;
}

std::optional<std::string_view> magickFormatName(std::string_view value) {
  if (const EditorRow* row = editorRow(value)) return row->magick;
  return std::nullopt;
}

std::optional<std::string_view> outputMediaType(std::string_view value) {
  if (const EditorRow* row = editorRow(value)) return row->mediaType;
  return std::nullopt;
}

std::string_view formatFromMediaType(std::string_view mediaType) {
  // The whole string is compared, case included, so a type with a parameter after it does not
  // match its row and gets the fallback.
  for (const auto& row : kFromMediaType) {
    if (row.mediaType == mediaType) return row.value;
  }
  return "jpeg";
}

bool isCameraRawFormat(std::string_view value) {
  const EditorRow* row = editorRow(value);
  return row && row->format.category == "RAW";
}

bool isWritableFormat(std::string_view value) {
  const EditorRow* row = editorRow(value);
  return row && row->format.writable;
}

std::string_view notWritableReason(std::string_view value) {
  const EditorRow* row = editorRow(value);
  // The null test must come first, because an unknown value has no row to read. A writable row
  // keeps the field's empty default.
  if (!row) return "This output format is not supported";
  return row->format.notWritableReason;
}

std::string_view mediaTypeFromFileName(std::string_view fileName) {
  // Only the last dot counts: "a.svg.png" gives "png". A name ending in a dot gives an empty
  // extension, which matches no row.
  auto dot = fileName.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string ext;
  for (char c : fileName.substr(dot + 1))
    ext.push_back(char(std::tolower(static_cast<unsigned char>(c))));
  // "jpe", "heif" and "pdf" have no editor row, so they need their own answers ahead of the table
  // lookup.
  if (ext == "jpg" || ext == "jpeg" || ext == "jpe") return "image/jpeg";
  if (ext == "tif" || ext == "tiff") return "image/tiff";
  if (ext == "heif") return "image/heif";
  if (ext == "pdf") return "application/pdf";
  // Camera-raw names all come out as "image/x-raw" here, so the exact raw format cannot be told
  // from the result.
  if (const EditorRow* row = editorRow(ext)) return row->mediaType;
  return {};
}

std::vector<std::string_view> engineCoderNames() {
  std::vector<std::string_view> names;
  auto add = [&](std::string_view value) {
    // Raw values are dropped by category before their engine name is taken, so a new raw row in
    // the editor table stays out of the list without a change here.
    if (isCameraRawFormat(value)) return;
    const auto magick = magickFormatName(value);
    if (!magick || *magick == "SVG") return;
    names.push_back(*magick);
  };
  // The lists overlap on purpose: "JPEG" is added six times, twice from the editor, once each from
  // the batch and PDF lists, and twice from the media types.
  for (const auto& f : editorFormats()) add(f.value);
  for (const auto& f : batchFormats()) add(f.value);
  for (const auto& f : pdfImageFormats()) add(f.value);
  for (const auto& row : kFromMediaType) add(row.value);
  // std::unique removes only neighbouring repeats, so the sort has to come first.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace tarnwick::image
