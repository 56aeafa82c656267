// The PDF subcommands of tarnwick-cli. Each runs the worker's own command in-process, so
// the outputs and their names are the app's.
#include <algorithm>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "cli/cli_session.h"
#include "cli/cli_support.h"

namespace tarnwick::cli {
namespace {

using nlohmann::json;

// The initializer for parseArguments reads: options with a value, flags, whether -o is taken, then
// the least and the largest number of inputs. Here that is exactly one PDF and no output.
int pdfInfo(const std::vector<std::string>& args) {
  const Arguments a = parseArguments(args, {{}, {}, false, 1, 1});
  // One call answers both: the worker's start is most of the time.
  const json r = callCommand("plugin:pdf|page_count", json::object(), readInputFiles(a)).result;
  // The worker's "protected" is renamed to "encrypted" here. at() throws when a field is missing,
  // so half an answer is not printed.
  const json info = {{"pageCount", r.at("pageCount")}, {"encrypted", r.at("protected")}};
  reportAnswer(info, info.dump());
  return 0;
}

int pdfToImages(const std::vector<std::string>& args) {
  const Arguments a = parseArguments(args, {{"--format", "--scale", "--pages"}, {}, true, 1, 1});
  // Without options this asks for all pages as PNG at scale 2. The format and page words go to the
  // worker unchecked by this function.
  json cmd = {{"format", a.valueOr("--format", "png")},
              {"scale", a.number("--scale", 2)},
              {"pages", a.valueOr("--pages", "all")}};
  runCommand("plugin:pdf|to_images", cmd, readInputFiles(a), a.output);
  return 0;
}

int merge(const std::vector<std::string>& args) {
  // The last value is left out, so there is a lower limit of two inputs and no upper one.
  const Arguments a = parseArguments(args, {{}, {}, true, 2});
  runCommand("plugin:pdf|merge", json::object(), readInputFiles(a), a.output);
  return 0;
}

int split(const std::vector<std::string>& args) {
  const Arguments a = parseArguments(args, {{}, {}, true, 1, 1});
  runCommand("plugin:pdf|split", json::object(), readInputFiles(a), a.output);
  return 0;
}

// The analysis answers even when it could not read the file (the app shows its defaults):
// its error line in the log tells the command line that it failed, and why.
int analyze(const std::vector<std::string>& args) {
  const Arguments a = parseArguments(args, {{}, {}, false, 1, 1});
  // Kept in a variable because a failed analysis needs the files for a second call, which then
  // moves them.
  std::vector<worker::InputFile> files = readInputFiles(a);
  std::optional<std::string> failure;
  // Keeps only the first error line. The text after "failed: " (8 characters) is the cause:
  // "Analysis failed: no pages" becomes "no pages", while a message without that marker is kept
  // whole.
  const ProgressSink onLog = [&](const json& payload) {
    if (payload.is_object() && payload.value("level", "") == "error" && !failure) {
      const std::string message = payload.value("message", "");
      const auto cause = message.find("failed: ");
      failure = cause == std::string::npos ? message : message.substr(cause + 8);
    }
  };
  const json r = callCommand("plugin:pdf|analyze", json::object(), files, onLog).result;
  // Without this check the default figures would be printed as if they described the file.
  if (failure) {
    const std::string text = "The PDF could not be analysed: " + *failure;
    bool locked = false;
    try {
      // Asked only after a failure, to choose the exception: an encrypted file raises
      // PasswordError, anything else a plain runtime error with the same text.
      locked = callCommand("plugin:pdf|check_protection", json::object(), std::move(files))
                   .result.value("protected", false);
    } catch (const std::exception&) {
      // Not even readable as a PDF: the analysis' own reason stands.
    }
    if (locked) throw PasswordError(text);
    throw std::runtime_error(text);
  }
  reportAnswer(r, r.dump());
  return 0;
}

// The password comes from standard input: on the command line it would be visible to every
// user of the machine through the process list. Only the final newline is removed.
std::string passwordFromStdin(const Arguments& a) {
  // Both would read the same stream, so "-" as an input is refused before anything is taken from
  // it.
  if (std::count(a.inputs.begin(), a.inputs.end(), "-"))
    throw UsageError("standard input carries the password: the PDF must be a file");
  // Reads to the end of input, so line breaks inside the password are kept. The extra parentheses
  // keep this from being parsed as a function declaration.
  std::string password((std::istreambuf_iterator<char>(std::cin)),
                       std::istreambuf_iterator<char>());
  // A carriage return goes only when a newline followed it: "pw \r\n" gives "pw ", and "pw\r"
  // stays as it is.
  if (!password.empty() && password.back() == '\n') {
    password.pop_back();
    if (!password.empty() && password.back() == '\r') password.pop_back();
  }
  // Also true for an empty string. Blanks are only tested for, not trimmed.
  if (password.find_first_not_of(" \t\r\n\f\v") == std::string::npos)
    throw PasswordError("Please enter the PDF password");
  return password;
}

int compressPdf(const std::vector<std::string>& args) {
  const Arguments a =
      parseArguments(args, {{"--mode", "--level"}, {"--password-stdin"}, true, 1, 1});
  const long long level = a.integer("--level", 66);
  // Checked before the password is read and the worker is called, so a wrong level fails at once.
  if (level < 1 || level > 100) throw UsageError("--level must be 1 to 100");
  json cmd = {{"mode", a.valueOr("--mode", "auto")}, {"level", level}};
  if (a.has("--password-stdin")) cmd["password"] = passwordFromStdin(a);
  worker::CommandResult r = callCommand("plugin:pdf|compress", cmd, readInputFiles(a));
  // A result without the field counts as smaller and is written.
  if (!r.result.value("smaller", true)) {
    // This way out skips writeResult, so the result is added to the session's list by hand.
    session().results.push_back(r.result);
    reportNote("nothing written: the compressed file would be " +
               std::to_string(r.result.at("compressedSize").get<std::uint64_t>()) +
               " bytes, not smaller than " +
               std::to_string(r.result.at("originalSize").get<std::uint64_t>()));
    // A status of its own lets a script tell "no gain" from a failure.
    return kExitNotSmaller;
  }
  writeResult(a.output, std::move(r));
  return 0;
}

int checkProtection(const std::vector<std::string>& args) {
  const Arguments a = parseArguments(args, {{}, {}, false, 1, 1});
  const json r =
      callCommand("plugin:pdf|check_protection", json::object(), readInputFiles(a)).result;
  // at() throws if the field is missing, where a default of false would report an encrypted file
  // as unprotected. The text form is the bare word, the JSON form an object.
  reportAnswer(json{{"protected", r.at("protected")}},
               r.at("protected").get<bool>() ? "true" : "false");
  return 0;
}

int unlock(const std::vector<std::string>& args) {
  const Arguments a = parseArguments(args, {{}, {"--password-stdin"}, true, 1, 1});
  // The flag is demanded although there is no other way to pass the password, so the command does
  // not start waiting on standard input unasked.
  if (!a.has("--password-stdin"))
    throw UsageError("the password is read from standard input: pass --password-stdin");
  const std::string password = passwordFromStdin(a);
  runCommand("plugin:pdf|unlock", json{{"password", password}}, readInputFiles(a), a.output);
  return 0;
}

int imagesToPdf(const std::vector<std::string>& args) {
  // One image is enough, and there is no upper limit.
  const Arguments a = parseArguments(args, {{"--orientation"}, {}, true, 1});
  runCommand("plugin:pdf|combine_images",
             json{{"orientation", a.valueOr("--orientation", "portrait")}}, readInputFiles(a),
             a.output);
  return 0;
}

}  // namespace

// The handlers above are local to this file, so these entries are how the rest of the program
// reaches them. Each holds a name, a summary, a usage text and a handler. The usage texts repeat
// rules that the handlers apply, such as level 1 to 100 and the exit status for no gain, and have
// to be changed together with them.
void addPdfCliCommands(std::vector<CliCommand>& commands) {
  commands.push_back({"pdf-info", "page count and encryption of a PDF as JSON",
                      "usage: tarnwick-cli pdf-info IN\n"
                      "Prints {\"pageCount\":N,\"encrypted\":true|false}.\n",
                      pdfInfo});
  commands.push_back({"pdf-to-images", "render PDF pages to images (one file or a ZIP)",
                      "usage: tarnwick-cli pdf-to-images [--format png|jpeg|webp|bmp|tiff|gif] "
                      "[--scale 1..4] [--pages all|first] IN -o OUT\n"
                      "One page gives NAME-page-1.FORMAT, several give NAME-images.zip.\n",
                      pdfToImages});
  commands.push_back({"merge", "merge PDFs into merged.pdf",
                      "usage: tarnwick-cli merge IN IN... -o OUT\n"
                      "Every page of every input, in the order given.\n",
                      merge});
  commands.push_back({"split", "split a PDF into one PDF per page (NAME-split.zip)",
                      "usage: tarnwick-cli split IN -o OUT\n", split});
  commands.push_back({"analyze", "content analysis of a PDF as JSON",
                      "usage: tarnwick-cli analyze IN\n"
                      "Prints the image ratio, complexity, recommendation and estimates.\n",
                      analyze});
  commands.push_back(
      {"compress-pdf", "make a PDF smaller",
       "usage: tarnwick-cli compress-pdf [--mode auto|keep-text|standard|aggressive] "
       "[--level 1..100] [--password-stdin] IN -o OUT\n"
       "Writes NAME-compressed.pdf; auto keeps text, links, forms and page sizes (keep-text)\n"
       "and re-encodes the images; standard (150 dpi) and aggressive (72-36 dpi) turn every\n"
       "page into a JPEG picture on an A4 page. Encryption is kept by keep-text; a file that\n"
       "needs a password reads it from standard input (--password-stdin).\n"
       "Exit status 4: nothing written, the result would not be smaller.\n",
       compressPdf});
  commands.push_back({"check-protection", "print true when a PDF is encrypted, else false",
                      "usage: tarnwick-cli check-protection IN\n", checkProtection});
  commands.push_back({"unlock", "remove a PDF's password",
                      "usage: tarnwick-cli unlock --password-stdin IN -o OUT\n"
                      "Reads the password from standard input (the final newline removed)\n"
                      "and writes NAME-unlocked.pdf without encryption.\n",
                      unlock});
  commands.push_back({"images-to-pdf", "combine images into a PDF, one per A4 page",
                      "usage: tarnwick-cli images-to-pdf [--orientation portrait|landscape] "
                      "IN... -o OUT\n"
                      "Writes FIRST-combined.pdf.\n",
                      imagesToPdf});
}

}  // namespace tarnwick::cli
