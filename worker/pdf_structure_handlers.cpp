#include "worker/pdf_structure_handlers.h"

#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/output/naming.h"
#include "core/pdf/merge_pdfs.h"
#include "core/pdf/organise_pdf.h"
#include "core/pdf/pdf_protection.h"
#include "core/pdf/split_pdf.h"
#include "core/pdf/structure_reading.h"
#include "worker/pdf_call_parts.h"

namespace tarnwick::worker {
namespace {

pdf::SplitMode splitMode(const std::string& mode) {
  if (mode == "ranges") return pdf::SplitMode::Ranges;
  if (mode == "every") return pdf::SplitMode::Every;
  if (mode == "bookmarks") return pdf::SplitMode::Bookmarks;
  if (mode == "size") return pdf::SplitMode::Size;
  return pdf::SplitMode::Pages;
}

}  // namespace

CommandResult countPages(const CountPdfPagesArgs&, CommandCall& call) {
  CommandResult r;
  const auto answer = pdf::pageCountAndProtectionFromStructure(firstFile(call).bytes);
  r.result = {{"pageCount", answer.pageCount}, {"protected", answer.encrypted}};
  return r;
}

CommandResult mergeFiles(const MergePdfsArgs& args, CommandCall& call) {
  std::vector<std::span<const std::uint8_t>> sources;
  for (const auto& f : call.files) sources.emplace_back(f.bytes);
  int pages = 0;
  auto bytes = pdf::mergePdfs(sources, &pages, progressOf(call), args.ranges);
  CommandResult r;
  r.result = {{"pageCount", pages}};
  r.outputs.push_back(pdfOutput("merged.pdf", std::move(bytes)));
  return r;
}

CommandResult splitFile(const SplitPdfArgs& args, CommandCall& call) {
  const InputFile& file = firstFile(call);
  pdf::SplitChoice choice;
  choice.mode = splitMode(args.mode);
  choice.ranges = args.ranges;
  choice.every = args.every;
  choice.maxSizeMb = args.maxSizeMb;
  pdf::PdfOutput out = pdf::splitPdfToZip(file.bytes, file.name, progressOf(call),
                                          std::filesystem::temp_directory_path(), choice);
  CommandResult r;
  r.result = {{"pageCount", out.pageCount}};
  r.outputs.push_back(outputOf(std::move(out)));
  return r;
}

CommandResult organiseFiles(const OrganisePdfArgs& args, CommandCall& call) {
  const InputFile& file = firstFile(call);
  std::vector<std::span<const std::uint8_t>> files;
  for (const auto& f : call.files) files.emplace_back(f.bytes);
  int pages = 0;
  auto bytes = pdf::organisePdf(files, args.plan, args.password, &pages);
  CommandResult r;
  r.result = {{"pageCount", pages}};
  r.outputs.push_back(
      pdfOutput(output::baseName(file.name) + "-" + args.naming + ".pdf", std::move(bytes)));
  return r;
}

CommandResult checkProtection(const CheckPdfProtectionArgs&, CommandCall& call) {
  CommandResult r;
  r.result = {{"protected", pdf::protectionFromStructure(firstFile(call).bytes)}};
  return r;
}

CommandResult unlockFile(const UnlockPdfArgs& args, CommandCall& call) {
  const InputFile& file = firstFile(call);
  const std::string& password = args.password;
  if (password.find_first_not_of(" \t\r\n\f\v") == std::string::npos)
    throw std::invalid_argument("Please enter the PDF password");
  CommandResult r;
  r.outputs.push_back(pdfOutput(output::outputFileName(file.name, "pdf", "unlocked"),
                                pdf::unlockPdf(file.bytes, password)));
  return r;
}

void registerPdfStructureCommands(CommandTable& table) {
  table.add("plugin:pdf|page_count",
            [](CommandCall& call) { return countPages(CountPdfPagesArgs::from(call.args), call); });
  table.add("plugin:pdf|check_protection", [](CommandCall& call) {
    return checkProtection(CheckPdfProtectionArgs::from(call.args), call);
  });
  table.add("plugin:pdf|merge",
            [](CommandCall& call) { return mergeFiles(MergePdfsArgs::from(call.args), call); });
  table.add("plugin:pdf|split",
            [](CommandCall& call) { return splitFile(SplitPdfArgs::from(call.args), call); });
  table.add("plugin:pdf|organise", [](CommandCall& call) {
    return organiseFiles(OrganisePdfArgs::from(call.args), call);
  });
  table.add("plugin:pdf|unlock",
            [](CommandCall& call) { return unlockFile(UnlockPdfArgs::from(call.args), call); });
}

}  // namespace tarnwick::worker
