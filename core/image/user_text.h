#pragma once
// What a user is told of a failure: sentences about their file. The engine's own words
// (its reasons, coder names, quoted file names, temporary paths) come in parentheses after
// our sentence; they are taken out of the text and handed to the detail sink (a log).
#include <functional>
#include <string>
#include <string_view>

namespace tarnwick::image {

// The message without parenthesised engine details; parentheses of our own (sizes,
// limits) stay. A fallback sentence when nothing is left.
std::string userSentence(std::string_view message);

// Hands an engine's own text to the detail sink (the log), where one is set.
void reportFailureDetail(std::string_view message);

// Receives each whole message whose details were taken out (none by default: the command
// line prints only the sentence; the worker can send them to its log).
void setFailureDetailSink(std::function<void(std::string_view message)> sink);

}  // namespace tarnwick::image
