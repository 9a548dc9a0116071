#pragma once
// The app-data document: an upgrade request and up to four promoted apps. Read by rules that
// never fail on a value of the wrong kind; only text that is no JSON object fails.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

// What the document reader raises for a body it cannot take.
struct ApiDataError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A missing string is none, which is not the same as an empty one.
using OptString = std::optional<std::string>;

class PromotionAppModel {
 public:
  OptString packageName, imgUrl, appName, adType;

  static std::unique_ptr<PromotionAppModel> CreateFromJSON(const nlohmann::json& node);
};

class PromotionAppsModel {
 public:
  std::unique_ptr<PromotionAppModel> interstitial, icon1, icon2, icon3;

  static std::unique_ptr<PromotionAppsModel> CreateFromJSON(const nlohmann::json& node);
};

class ApiDataModel {
 public:
  int32_t redirectCode = 0;
  int32_t currentVersionCode = 0;
  OptString redirectUrl, redirectDesc;
  int32_t promotionEnabled = 0;
  std::unique_ptr<PromotionAppsModel> promotionApps;

  // Throws ApiDataError when the text is no JSON object (or nests deeper than kMaxDepth).
  static std::unique_ptr<ApiDataModel> CreateFromJSON(const std::string& jsonString);
  // What a failed request or an empty body leaves: no upgrade, no promotion.
  static std::unique_ptr<ApiDataModel> Fallback();
};

namespace appdata {
// Deeper documents are refused before parsing, so nothing that walks the tree runs out of stack.
inline constexpr int kMaxDepth = 64;
// Parses any JSON text with the depth limit; throws ApiDataError.
nlohmann::json Parse(const std::string& text);
// The value's text as a whole 32-bit decimal number (sign and surrounding white space allowed),
// else 0: 1.0, 1e2, "12a" and 3000000000 all read 0.
int32_t ReadInt(const nlohmann::json& value);
// The value's text: a string's content, a number's digits, true or false; null, objects and
// arrays read as the empty string.
std::string ReadString(const nlohmann::json& value);
std::string Trim(const std::string& s);
}  // namespace appdata
