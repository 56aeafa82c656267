// The PDF commands of the worker; worker/commands.json declares their files, arguments and
// results. Failures are thrown with the text the page shows. Long commands send progress
// payloads to the call's channel:
//   {"page": k, "total": N}                            a page finished
//   {"level": "info"|"warn"|"error", "message": "..."}  a log line ("[PDF Converter] ...")
// compress: when the result is not smaller, the one output is the original, unchanged,
// under its own name, and "smaller" is false. Auto keeps the document (keep-text): the page
// pictures of the other strategies change page sizes and lose text, so auto never gives less
// than keeping the text would.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/output/naming.h"
#include "core/pdf/analyze_pdf.h"
#include "core/pdf/combine_images_to_pdf.h"
#include "core/pdf/compress_keep_text.h"
#include "core/pdf/compress_pdf.h"
#include "core/pdf/merge_pdfs.h"
#include "core/pdf/pdf_object_model.h"
#include "core/pdf/pdf_protection.h"
#include "core/pdf/pdf_to_images.h"
#include "core/pdf/split_pdf.h"
#include "core/pdf/structure_reading.h"
#include "worker/command_args.h"
#include "worker/command_table.h"

namespace tarnwick::worker {
namespace {

using nlohmann::json;

const InputFile& firstFile(const CommandCall& call) { return call.files.front(); }

pdf::PdfProgress progressOf(const CommandCall& call) {
  pdf::PdfProgress p;
  auto send = call.progress;
  p.log = [send](pdf::LogLevel level, const std::string& message) {
    const char* name = level == pdf::LogLevel::Warn    ? "warn"
                       : level == pdf::LogLevel::Error ? "error"
                                                       : "info";
    send(json{{"level", name}, {"message", message}});
  };
  p.page = [send](int page, int total) { send(json{{"page", page}, {"total", total}}); };
  return p;
}

OutputFile outputOf(pdf::PdfOutput out) {
  return OutputFile{std::move(out.name), std::move(out.mediaType), std::move(out.bytes),
                    std::move(out.spoolPath)};
}

OutputFile pdfOutput(std::string name, std::vector<std::uint8_t> bytes) {
  return OutputFile{std::move(name), "application/pdf", std::move(bytes), {}};
}

CommandResult pageCount(CommandCall& call) {
  CommandResult r;
  const auto answer = pdf::pageCountAndProtectionFromStructure(firstFile(call).bytes);
  r.result = {{"pageCount", answer.pageCount}, {"protected", answer.encrypted}};
  return r;
}

CommandResult toImages(CommandCall& call) {
  const InputFile& file = firstFile(call);
  pdf::PdfToImagesOptions options;
  options.format = text(call.args, "format");
  options.scale = number(call.args, "scale");
  options.firstPageOnly = text(call.args, "pages") == "first";
  options.spoolDirectory = std::filesystem::temp_directory_path();
  pdf::PdfOutput out = pdf::pdfToImages(file.bytes, file.name, options, progressOf(call));
  CommandResult r;
  r.result = {{"pageCount", out.pageCount}};
  r.outputs.push_back(outputOf(std::move(out)));
  return r;
}

CommandResult merge(CommandCall& call) {
  std::vector<std::span<const std::uint8_t>> sources;
  for (const auto& f : call.files) sources.emplace_back(f.bytes);
  int pages = 0;
  auto bytes = pdf::mergePdfs(sources, &pages, progressOf(call));
  CommandResult r;
  r.result = {{"pageCount", pages}};
  r.outputs.push_back(pdfOutput("merged.pdf", std::move(bytes)));
  return r;
}

CommandResult split(CommandCall& call) {
  const InputFile& file = firstFile(call);
  pdf::PdfOutput out = pdf::splitPdfToZip(file.bytes, file.name, progressOf(call),
                                          std::filesystem::temp_directory_path());
  CommandResult r;
  r.result = {{"pageCount", out.pageCount}};
  r.outputs.push_back(outputOf(std::move(out)));
  return r;
}

json analysisJson(const pdf::PdfAnalysis& a) {
  return {{"estimatedImageRatio", a.estimatedImageRatio},
          {"averagePageComplexity", a.averagePageComplexity},
          {"recommendation", a.recommendation},
          {"estimatedCompression",
           {{"standard", a.standardEstimate},
            {"aggressive", a.aggressiveEstimate},
            {"keepText", a.keepTextEstimate},
            {"standardByLevel", a.standardByLevel ? json(*a.standardByLevel) : json()},
            {"aggressiveByLevel", a.aggressiveByLevel ? json(*a.aggressiveByLevel) : json()}}},
          {"imageByteRatio", a.imageByteRatio}};
}

CommandResult analyze(CommandCall& call) {
  const InputFile& file = firstFile(call);
  CommandResult r;
  r.result = analysisJson(pdf::analyzePdf(file.bytes, file.name, progressOf(call)));
  return r;
}

CommandResult compress(CommandCall& call) {
  const InputFile& file = firstFile(call);
  std::string strategy = text(call.args, "mode");
  const double level = number(call.args, "level");
  const std::string password = text(call.args, "password");
  const pdf::PdfProgress progress = progressOf(call);
  if (strategy == "auto") strategy = "keep-text";
  std::vector<std::uint8_t> bytes;
  bool protectionRemoved = false;
  int pdfaPart = 0;
  bool pdfaClaimRemoved = false;
  if (strategy == "keep-text") {
    progress.info("[PDF Compress] Using keep-text strategy");
    pdf::KeepTextOutput out =
        pdf::compressKeepTextDocument(file.bytes, static_cast<int>(level), password, progress);
    bytes = std::move(out.pdf);
    pdfaPart = out.pdfaPart;
    pdfaClaimRemoved = out.pdfaClaimRemoved;
  } else {
    const bool aggressive = strategy == "aggressive";
    progress.info(aggressive ? "[PDF Compress] Using aggressive strategy"
                             : "[PDF Compress] Using standard strategy");
    // Page pictures go into a new document: whatever protected the input does not travel.
    protectionRemoved = pdf::checkPdfProtection(file.bytes);
    const std::vector<std::uint8_t> opened =
        password.empty() ? std::vector<std::uint8_t>{}
                         : pdf::PdfObjectModel::loadWithPassword(file.bytes, password).save();
    bytes = pdf::compressPdf(
        opened.empty() ? std::span<const std::uint8_t>(file.bytes) : opened,
        aggressive ? pdf::CompressionStrategy::Aggressive : pdf::CompressionStrategy::Standard,
        static_cast<int>(level), progress);
  }
  // A result that is not smaller is never offered as the compressed file: the original
  // goes back unchanged, under its own name.
  const bool smaller = bytes.size() < file.bytes.size();
  CommandResult r;
  r.result = {{"strategy", strategy},
              {"originalSize", file.bytes.size()},
              {"compressedSize", bytes.size()},
              {"savedPercent", pdf::savedPercent(file.bytes.size(), bytes.size())},
              {"smaller", smaller},
              {"protectionRemoved", smaller && protectionRemoved},
              {"pdfaPart", pdfaPart},
              {"pdfaClaimRemoved", smaller && pdfaClaimRemoved}};
  if (smaller)
    r.outputs.push_back(
        pdfOutput(output::baseName(file.name) + "-compressed.pdf", std::move(bytes)));
  else
    r.outputs.push_back(
        pdfOutput(file.name, std::vector<std::uint8_t>(file.bytes.begin(), file.bytes.end())));
  return r;
}

CommandResult checkProtection(CommandCall& call) {
  CommandResult r;
  r.result = {{"protected", pdf::protectionFromStructure(firstFile(call).bytes)}};
  return r;
}

CommandResult unlock(CommandCall& call) {
  const InputFile& file = firstFile(call);
  const std::string password = text(call.args, "password");
  if (password.find_first_not_of(" \t\r\n\f\v") == std::string::npos)
    throw std::invalid_argument("Please enter the PDF password");
  CommandResult r;
  r.outputs.push_back(pdfOutput(output::outputFileName(file.name, "pdf", "unlocked"),
                                pdf::unlockPdf(file.bytes, password)));
  return r;
}

CommandResult combineImages(CommandCall& call) {
  const std::string orientation = text(call.args, "orientation");
  std::vector<pdf::NamedImage> images;
  for (const auto& f : call.files) images.push_back({f.name, f.bytes});
  auto spooled = pdf::combineImagesToPdfFile(
      images,
      orientation == "landscape" ? pdf::PageOrientation::Landscape : pdf::PageOrientation::Portrait,
      std::filesystem::temp_directory_path(), progressOf(call));
  CommandResult r;
  r.result = {{"pageCount", images.size()}};
  r.outputs.push_back(OutputFile{output::outputFileName(call.files.front().name, "pdf", "combined"),
                                 "application/pdf",
                                 {},
                                 std::move(spooled)});
  return r;
}

// Declared for the page organiser; built on their own branch.
CommandResult notBuiltYet(CommandCall&) {
  throw std::runtime_error("This PDF tool is not available in this build");
}

}  // namespace

void registerPdfCommands(CommandTable& table) {
  table.add("plugin:pdf|page_count", pageCount);
  table.add("plugin:pdf|to_images", toImages);
  table.add("plugin:pdf|merge", merge);
  table.add("plugin:pdf|split", split);
  table.add("plugin:pdf|thumbnails", notBuiltYet);
  table.add("plugin:pdf|organise", notBuiltYet);
  table.add("plugin:pdf|analyze", analyze);
  table.add("plugin:pdf|compress", compress);
  table.add("plugin:pdf|check_protection", checkProtection);
  table.add("plugin:pdf|unlock", unlock);
  table.add("plugin:pdf|combine_images", combineImages);
}

}  // namespace tarnwick::worker
