#pragma once
// The commands that read and rewrite a PDF's structure alone (qpdf): page counts,
// protection, merge, split, organise, unlock. tarnwick-structure-worker serves only these,
// so a command-line call of one starts without the image and drawing libraries.
#include <string_view>

namespace tarnwick::worker {

bool isStructureCommand(std::string_view command);

}  // namespace tarnwick::worker
