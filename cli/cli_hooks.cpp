/*
 * Adapts parsed command-line options to what the worker commands take, where a plain copy of the
 * values is not enough. The table at the end maps a hook's name to one of two kinds of function:
 * one edits a CliCall before it is run, the other runs the command itself and returns the exit
 * status. The editing kind reads call.arguments and writes call.args; mergeRanges also shortens
 * the input names, and organisePlan sets the files, having asked the worker for page counts first.
 * Bad options leave as UsageError and password trouble as PasswordError, so the caller can tell
 * them apart.
 */
#include "cli/cli_hooks.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "cli/cli_session.h"
#include "core/image/formats.h"
#include "core/pdf/page_ranges.h"

namespace tarnwick::cli {
namespace {

using nlohmann::json;

// The lambda takes unsigned char because std::tolower is undefined for negative values, which the
// bytes of a non-ASCII name can be.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

std::vector<std::string> splitOn(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, separator)) parts.push_back(part);
  // getline gives no part after a final separator. Adding an empty one turns "1,2," into "1", "2"
  // and "", so a stray comma is seen by the callers; empty text gives no parts at all.
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  // Blank text has to return here, since substr would throw with npos as its start.
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// "1-3,5,8-": pages and ranges, an open end allowed.
bool isPageRange(const std::string& text) {
  if (trimmed(text).empty()) return false;
  for (const auto& raw : splitOn(text, ',')) {
    const std::string part = trimmed(raw);
    const auto dash = part.find('-');
    const std::string from = part.substr(0, dash);
    // A single page gets "1" as a dummy end that passes the digit test. "8-" passes because an
    // empty end counts as all digits, and "-5" fails on its empty start. Only the form is tested:
    // "5-2" passes too.
    const std::string to = dash == std::string::npos ? "1" : part.substr(dash + 1);
    auto digits = [](const std::string& s) {
      return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
    };
    if (from.empty() || !digits(from) || !digits(to)) return false;
  }
  return true;
}

// The format and -o's extension agree; without --format the extension names it.
void imageFormat(CliCall& call) {
  const Arguments& a = call.arguments;
  std::string extension;
  if (a.output.kind == OutputTarget::Kind::File) {
    extension = lower(a.output.path.extension().string());
    if (!extension.empty()) extension.erase(0, 1);
  }
  // An extension that names no image format neither sets the format nor conflicts with --format.
  const bool imageExtension = !extension.empty() && image::magickFormatName(extension).has_value();
  const std::optional<std::string> given = a.value("--format");
  if (!given && imageExtension) call.args["format"] = extension;
  // Both sides are compared by their mapped names, so different spellings of one format agree.
  if (given && imageExtension &&
      image::magickFormatName(lower(*given)) != image::magickFormatName(extension)) {
    throw UsageError("--format " + *given + " does not match the extension of -o " +
                     a.output.path.string() + ": leave --format out or name the file ." + *given);
  }
  if (!call.args.contains("format")) return;
  const std::string format = call.args["format"].get<std::string>();
  // Only commands that write one output per input are tested here, before any work is done.
  if (call.command.outputs == worker::Outputs::PerFile && !image::isWritableFormat(format)) {
    throw UsageError("--format " + format + ": " + std::string(image::notWritableReason(format)));
  }
}

// One input names the editor's output (its proportions kept unless --no-link); several
// are the batch tool's, which sends whole numbers.
void resizeNaming(CliCall& call) {
  const Arguments& a = call.arguments;
  const bool single = a.inputs.size() == 1;
  call.args["naming"] = single ? "editor" : "batch";
  if (single) {
    // A side that was not given is sent as 0, here and in the batch branch.
    call.args["width"] = a.number("--width", 0);
    call.args["height"] = a.number("--height", 0);
    call.args["maintainAspectRatio"] = !a.has("--no-link");
  } else {
    call.args["width"] = a.integer("--width", 0);
    call.args["height"] = a.integer("--height", 0);
  }
}

// "10,20,300,200" becomes x 10, y 20, width 300 and height 200. Without --rect the arguments stay
// as they are.
void rect(CliCall& call) {
  const auto given = call.arguments.value("--rect");
  if (!given) return;
  std::vector<double> v;
  for (const auto& part : splitOn(*given, ',')) {
    // A temporary Arguments holding one part lets number() read it as it reads any other option's
    // value, with --rect as the option's name.
    Arguments one;
    one.values["--rect"] = part;
    v.push_back(one.number("--rect", 0));
  }
  if (v.size() != 4) throw UsageError("--rect needs X,Y,W,H");
  call.args["x"] = v[0];
  call.args["y"] = v[1];
  call.args["width"] = v[2];
  call.args["height"] = v[3];
}

// The password comes from standard input: on the command line it would be visible to every
// user of the machine through the process list. Only the final newline is removed.
void passwordStdin(CliCall& call) {
  const Arguments& a = call.arguments;
  if (!a.has("--password-stdin")) return;
  // Standard input can be read only once, so it cannot carry both the password and the PDF.
  if (std::count(a.inputs.begin(), a.inputs.end(), "-"))
    throw UsageError("standard input carries the password: the PDF must be a file");
  std::string password((std::istreambuf_iterator<char>(std::cin)),
                       std::istreambuf_iterator<char>());
  // "pw\r\n" and "pw\n" both give "pw". A carriage return goes only together with the newline
  // after it, and spaces at either end stay part of the password.
  if (!password.empty() && password.back() == '\n') {
    password.pop_back();
    if (!password.empty() && password.back() == '\r') password.pop_back();
  }
  // Also true for an empty password, so blank input ends here without a call to the worker.
  if (password.find_first_not_of(" \t\r\n\f\v") == std::string::npos)
    throw PasswordError("Please enter the PDF password");
  call.args["password"] = password;
}

// Sets "pages" for the two keywords or "range" for page numbers, never both; without --pages it
// sets neither.
void pageChoice(CliCall& call) {
  const auto pages = call.arguments.value("--pages");
  if (!pages) return;
  if (*pages == "all" || *pages == "first") {
    call.args["pages"] = *pages;
  } else if (isPageRange(*pages)) {
    call.args["range"] = *pages;
  } else {
    throw UsageError("--pages must be all, first or pages such as 2-5 or 1,3-4, not \"" + *pages +
                     "\"");
  }
}

// "a.pdf:1-3": the pages of a.pdf, unless that whole name is a file.
void mergeRanges(CliCall& call) {
  std::vector<std::string> ranges;
  bool any = false;
  for (auto& input : call.arguments.inputs) {
    std::string range;
    // The last colon is used, so earlier ones stay in the name. The exists() call takes an error
    // code so that a failing lookup does not throw.
    const auto colon = input.rfind(':');
    std::error_code ec;
    if (input != "-" && colon != std::string::npos && colon > 0 &&
        isPageRange(input.substr(colon + 1)) && !std::filesystem::exists(input, ec)) {
      range = input.substr(colon + 1);
      // Changes the caller's input list, so the files have to be opened after this hook has run.
      input.erase(colon);
      any = true;
    }
    // Every input adds an entry, even an empty one, to keep ranges and files in step: "a.pdf:1-3
    // b.pdf c.pdf:2" gives "1-3;;2".
    ranges.push_back(range);
  }
  if (any) {
    std::string joined;
    for (std::size_t i = 0; i < ranges.size(); ++i) joined += (i ? ";" : "") + ranges[i];
    call.args["ranges"] = joined;
  }
}

// Derives the mode from whichever option is present; with none of them "mode" is not set here.
void splitMode(CliCall& call) {
  const Arguments& a = call.arguments;
  const std::pair<const char*, const char*> modes[] = {{"--ranges", "ranges"},
                                                       {"--every", "every"},
                                                       {"--bookmarks", "bookmarks"},
                                                       {"--max-size", "size"}};
  int given = 0;
  for (const auto& [option, mode] : modes) {
    if (!a.has(option)) continue;
    call.args["mode"] = mode;
    ++given;
  }
  // With two options the loop has overwritten the mode, but the count stops the call before it is
  // used.
  if (given > 1)
    throw UsageError("give at most one of --ranges, --every, --bookmarks and --max-size");
  if (a.has("--ranges") && !isPageRange(*a.value("--ranges")))
    throw UsageError("--ranges needs pages such as \"1-3,5\", not \"" + *a.value("--ranges") +
                     "\"");
}

// One page of the output: the index of its file, its page number there counted from 1, and its
// turn in degrees.
struct PlanPage {
  std::size_t file;
  int page;
  int turn = 0;
};

// The pages of a range such as "1,3-5" in a file of `count` pages, read as every command
// reads ranges (the same sentences); option names the option for errors.
std::vector<int> pagesOf(const std::string& text, int count, const std::string& option) {
  try {
    // The parser's std::invalid_argument is turned into UsageError, so a bad range is reported as
    // wrong usage with the option's name in front.
    return pdf::pagesOfRanges(pdf::parsePageRanges(text, count));
  } catch (const std::invalid_argument& e) {
    throw UsageError(option + ": " + e.what());
  }
}

// --order, --delete, --rotate and --extract as the plan "f:p[:r],...": file 0 is the
// document, the inserted files follow.
void organisePlan(CliCall& call) {
  const Arguments& a = call.arguments;
  const std::vector<worker::InputFile> files = readInputFiles(a);
  std::vector<int> counts;
  for (const auto& file : files) {
    // The counts are needed before any option is read, because ranges are resolved against them:
    // "3-" means 3, 4, 5 in a file of five pages.
    counts.push_back(
        callCommand("plugin:pdf|page_count", json::object(), {file}).result.at("pageCount"));
    // A document without pages is the file's fault, not the order's.
    if (counts.back() == 0)
      throw std::runtime_error(counts.size() == 1 ? "The PDF has no pages"
                                                  : file.name + " has no pages");
  }
  // The order of steps matters: --order builds the plan, --delete thins it and --rotate marks what
  // is left. The last two use the document's own page numbers, not positions: "--order 3,1,2
  // --delete 3" leaves 1, 2.
  std::vector<PlanPage> plan;
  if (const auto order = a.value("--order")) {
    for (const auto& raw : splitOn(*order, ',')) {
      std::string part = trimmed(raw);
      std::size_t file = 0;
      if (const auto colon = part.find(':'); colon != std::string::npos) {
        const std::string which = part.substr(0, colon);
        // The digit test comes first because std::stoul would accept a sign and throw on letters.
        // Index 0 is the document, so with two inserted files only 1 and 2 are valid; "2:4-5"
        // means pages 4 and 5 of the second.
        if (which.empty() ||
            !std::all_of(which.begin(), which.end(),
                         [](unsigned char c) { return std::isdigit(c); }) ||
            std::stoul(which) < 1 || std::stoul(which) >= files.size()) {
          throw UsageError("--order: " + part + " names no inserted file (they count from 1)");
        }
        file = std::stoul(which);
        part.erase(0, colon + 1);
      }
      for (int p : pagesOf(part, counts[file], "--order")) plan.push_back({file, p});
    }
  } else {
    // Without --order the document's pages come first, then those of each inserted file in turn.
    for (std::size_t f = 0; f < files.size(); ++f) {
      for (int p = 1; p <= counts[f]; ++p) plan.push_back({f, p});
    }
  }
  if (const auto deleted = a.value("--delete")) {
    const std::vector<int> gone = pagesOf(*deleted, counts[0], "--delete");
    std::erase_if(plan, [&](const PlanPage& page) {
      // The file test keeps inserted pages that share a number with a deleted one. A page that
      // --order repeats loses all its copies.
      return page.file == 0 && std::find(gone.begin(), gone.end(), page.page) != gone.end();
    });
  }
  if (const auto turns = a.value("--rotate")) {
    for (const auto& raw : splitOn(*turns, ',')) {
      const std::string part = trimmed(raw);
      const auto colon = part.find(':');
      const std::string degrees = colon == std::string::npos ? "" : part.substr(colon + 1);
      if (colon == std::string::npos ||
          (degrees != "0" && degrees != "90" && degrees != "180" && degrees != "270")) {
        throw UsageError("--rotate needs PAGE:DEGREES (90, 180 or 270), not \"" + part + "\"");
      }
      for (int p : pagesOf(part.substr(0, colon), counts[0], "--rotate")) {
        for (auto& page : plan) {
          // The turn is set, not added, so a later entry for the same page wins and 0 cancels an
          // earlier one. Each copy of a repeated page is turned, and a page no longer in the plan
          // is passed over.
          if (page.file == 0 && page.page == p) page.turn = std::stoi(degrees);
        }
      }
    }
  }
  if (plan.empty()) throw UsageError("no pages are left to write");
  std::string text;
  // Page 2 turned by 90 degrees, then page 1 of the first inserted file, gives "0:2:90,1:1"; a
  // turn of 0 is left out.
  for (const auto& page : plan) {
    if (!text.empty()) text += ',';
    text += std::to_string(page.file) + ":" + std::to_string(page.page);
    if (page.turn) text += ":" + std::to_string(page.turn);
  }
  call.args["plan"] = text;
  call.args["naming"] = a.has("--extract") ? "extracted" : "organised";
  // Hands on the files already read for the counts, as an input that came through a pipe could not
  // be read a second time.
  call.files = files;
}

int pdfInfo(CliCall& call) {
  // One call answers both: the worker's start is most of the time.
  const json r =
      callCommand("plugin:pdf|page_count", json::object(), readInputFiles(call.arguments)).result;
  // The worker's "protected" is printed as "encrypted". at() throws if either value is absent from
  // the answer, so no partial report is printed.
  const json info = {{"pageCount", r.at("pageCount")}, {"encrypted", r.at("protected")}};
  reportAnswer(info, info.dump());
  return kExitDone;
}

// The analysis answers even when it could not read the file (the app shows its defaults):
// its error line in the log tells the command line that it failed, and why.
int analysisLog(CliCall& call) {
  std::vector<worker::InputFile> files = readInputFiles(call.arguments);
  std::optional<std::string> failure;
  // Keeps the first error only. The text after "failed: " (8 characters) is the cause, so
  // "analysis failed: bad header" is kept as "bad header"; a message without that marker is kept
  // whole.
  const ProgressSink onLog = [&](const json& payload) {
    if (payload.is_object() && payload.value("level", "") == "error" && !failure) {
      const std::string message = payload.value("message", "");
      const auto cause = message.find("failed: ");
      failure = cause == std::string::npos ? message : message.substr(cause + 8);
    }
  };
  // files is passed as a copy here because the protection check below may need it again.
  const json r = callCommand(call.command.name, call.args, files, onLog).result;
  if (failure) {
    const std::string text = "The PDF could not be analysed: " + *failure;
    bool locked = false;
    try {
      // Asked only after a failure, to choose the exception: a locked PDF has to end as a password
      // error, not a general one.
      locked = callCommand("plugin:pdf|check_protection", json::object(), std::move(files))
                   .result.value("protected", false);
    } catch (const std::exception&) {
      // Not even readable as a PDF: the analysis' own reason stands.
    }
    if (locked) throw PasswordError(text);
    throw std::runtime_error(text);
  }
  reportAnswer(r, r.dump());
  return kExitDone;
}

// Built on first use and constant afterwards. In each entry the first slot edits the call and the
// second runs the whole command; the other slot stays empty. std::less<> lets find() take a
// string_view without making a string.
const std::map<std::string, CliHook, std::less<>>& hooks() {
  static const std::map<std::string, CliHook, std::less<>> table = {
      {"imageFormat", {imageFormat, {}}},
      {"resizeNaming", {resizeNaming, {}}},
      {"rect", {rect, {}}},
      {"passwordStdin", {passwordStdin, {}}},
      {"pageChoice", {pageChoice, {}}},
      {"mergeRanges", {mergeRanges, {}}},
      {"splitMode", {splitMode, {}}},
      {"organisePlan", {organisePlan, {}}},
      {"pdfInfo", {{}, pdfInfo}},
      {"analysisLog", {{}, analysisLog}},
  };
  return table;
}

}  // namespace

// The reference stays valid until the program ends, since the table is static. An unknown name is
// a mistake in the command table, not in the user's input, hence logic_error.
const CliHook& cliHook(std::string_view name) {
  const auto it = hooks().find(name);
  if (it == hooks().end())
    throw std::logic_error("worker/commands.json names an unknown CLI hook " + std::string(name));
  return it->second;
}

// Tests a name without the exception that cliHook throws for an unknown one.
bool hasCliHook(std::string_view name) { return hooks().count(name) > 0; }

}  // namespace tarnwick::cli
