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
#include "core/pdf/pdf_object_model.h"
#include "core/pdf/pdf_protection.h"
#include "core/pdf/pdf_thumbnails.h"
#include "core/pdf/pdf_to_images.h"
#include "worker/command_handlers.h"
#include "worker/pdf_call_parts.h"
#include "worker/pdf_structure_handlers.h"

namespace tarnwick::worker {
namespace {

using nlohmann::json;

CommandResult toImages(const PdfToImagesArgs& args, CommandCall& call) {
  const InputFile& file = firstFile(call);
  pdf::PdfToImagesOptions options;
  options.format = args.format;
  options.scale = args.scale;
  options.firstPageOnly = args.pages == "first";
  options.range = args.range;
  options.spoolDirectory = std::filesystem::temp_directory_path();
  pdf::PdfOutput out = pdf::pdfToImages(file.bytes, file.name, options, progressOf(call));
  CommandResult r;
  r.result = {{"pageCount", out.pageCount}};
  r.outputs.push_back(outputOf(std::move(out)));
  return r;
}

// The by-level estimates may be absent. They are then sent as null, so the keys are there in every
// answer and the reader need not test for them.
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

CommandResult analyze(const AnalyzePdfArgs&, CommandCall& call) {
  const InputFile& file = firstFile(call);
  CommandResult r;
  r.result = analysisJson(pdf::analyzePdf(file.bytes, file.name, progressOf(call)));
  return r;
}

CommandResult compress(const CompressPdfArgs& args, CommandCall& call) {
  const InputFile& file = firstFile(call);
  std::string strategy = args.mode;
  const double level = args.level;
  const std::string& password = args.password;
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

CommandResult combineImages(const CombineImagesToPdfArgs& args, CommandCall& call) {
  const std::string& orientation = args.orientation;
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

// Each page's thumbnail goes to the page as soon as it is its turn, so the grid fills from
// the top while the rest are drawn.
CommandResult thumbnails(const PdfThumbnailsArgs& args, CommandCall& call) {
  pdf::PdfThumbnailOptions options;
  options.width = args.width;
  options.pages = args.pages;
  options.password = args.password;
  auto send = call.progress;
  const int pageCount =
      pdf::pdfThumbnails(firstFile(call).bytes, options, [&](const pdf::PdfThumbnail& t) {
        send(json{{"page", t.page},
                  {"pageCount", t.pageCount},
                  {"width", t.width},
                  {"height", t.height},
                  {"rotation", t.rotation},
                  {"image", t.image}});
      });
  CommandResult r;
  r.result = {{"pageCount", pageCount}};
  return r;
}

// The PDF commands, one method each (worker/command_handlers.h, from the table).
class PdfHandlers final : public PdfCommandHandlers {
 public:
  CommandResult countPdfPages(const CountPdfPagesArgs& a, CommandCall& c) override {
    return countPages(a, c);
  }
  CommandResult pdfToImages(const PdfToImagesArgs& a, CommandCall& c) override {
    return toImages(a, c);
  }
  CommandResult mergePdfs(const MergePdfsArgs& a, CommandCall& c) override {
    return mergeFiles(a, c);
  }
  CommandResult splitPdf(const SplitPdfArgs& a, CommandCall& c) override { return splitFile(a, c); }
  CommandResult pdfThumbnails(const PdfThumbnailsArgs& a, CommandCall& c) override {
    return thumbnails(a, c);
  }
  CommandResult organisePdf(const OrganisePdfArgs& a, CommandCall& c) override {
    return organiseFiles(a, c);
  }
  CommandResult analyzePdf(const AnalyzePdfArgs& a, CommandCall& c) override {
    return analyze(a, c);
  }
  CommandResult compressPdf(const CompressPdfArgs& a, CommandCall& c) override {
    return compress(a, c);
  }
  CommandResult checkPdfProtection(const CheckPdfProtectionArgs& a, CommandCall& c) override {
    return worker::checkProtection(a, c);
  }
  CommandResult unlockPdf(const UnlockPdfArgs& a, CommandCall& c) override {
    return unlockFile(a, c);
  }
  CommandResult combineImagesToPdf(const CombineImagesToPdfArgs& a, CommandCall& c) override {
    return combineImages(a, c);
  }
};

}  // namespace

void registerPdfCommands(CommandTable& table) {
  static PdfHandlers handlers;
  addPdfCommands(table, handlers);
}

}  // namespace tarnwick::worker
