#pragma once
// The light or dark appearance: the window's choice wins over the application's, and with
// neither the system's setting holds.
#include <string>

#include <nlohmann/json.hpp>

namespace tarnwick::host::platform {

class Appearance {
 public:
  // value is "light", "dark" or null (follow the system); else IpcError.
  void setWindowTheme(const nlohmann::json& value);
  void setAppTheme(const nlohmann::json& value);
  // "light" or "dark": the chosen theme, or the system's.
  std::string current() const;
  // The page's background in the current appearance ("#rrggbb"), painted by the window and the
  // web view before the page's first frame, so that no frame of another colour shows.
  std::string pageBackground() const;

 private:
  void apply() const;
  const std::string& chosen() const { return !windowTheme_.empty() ? windowTheme_ : appTheme_; }

  std::string windowTheme_;  // "", "light" or "dark"
  std::string appTheme_;
};

}  // namespace tarnwick::host::platform
