/*
 * Turns the app-data text into model objects. CreateFromJSON parses it through Parse, which
 * measures the nesting before the JSON library sees the text, and then picks out known keys with
 * Lookup. ReadInt and ReadString turn a value of the wrong kind into 0 or text instead of failing.
 * Missing keys end differently by level: top-level fields get 0 or an empty string, strings of a
 * promoted app stay none, and absent apps stay null pointers.
 */
#include "game/ApiDataModel.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace appdata {

namespace {
// Unlike std::isspace, this does not depend on the locale and accepts negative char values.
bool Space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The deepest nesting of objects and arrays outside strings.
int Depth(const std::string& text) {
  int depth = 0, deepest = 0;
  // Brackets inside strings must not count: {"a":"[[["} has depth 1. The escape flag keeps \" from
  // ending the string early.
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      if (++depth > deepest) deepest = depth;
      // One level past the limit settles the answer, so the rest of the text is not scanned.
      if (deepest > kMaxDepth) break;
    } else if (c == '}' || c == ']') {
      // Unmatched closers can take this below zero; the parser then rejects the text.
      --depth;
    }
  }
  return deepest;
}

// The text a number or string value stands for; none for anything else.
std::optional<std::string> NumberText(const nlohmann::json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer()) return v.dump();
  if (v.is_number_float()) return v.dump();  // keeps its fraction or exponent, so it reads 0
  return std::nullopt;
}
}  // namespace

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && Space(s[b])) ++b;
  while (e > b && Space(s[e - 1])) --e;
  return s.substr(b, e - b);
}

nlohmann::json Parse(const std::string& text) {
  if (Depth(text) > kMaxDepth) throw ApiDataError("the document nests deeper than " + std::to_string(kMaxDepth));
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    throw ApiDataError(e.what());
  }
}

int32_t ReadInt(const nlohmann::json& value) {
  std::optional<std::string> text = NumberText(value);
  if (!text) return 0;
  std::string t = Trim(*text);
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  if (i == t.size()) return 0;
  // Checked by hand because strtoll stops at the first odd character and would read "12a" as 12.
  // The number 1e2 arrives as "100.0" and fails on the dot.
  for (size_t k = i; k < t.size(); ++k)
    if (t[k] < '0' || t[k] > '9') return 0;
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would turn a
  // good number into 0.
  errno = 0;
  long long n = std::strtoll(t.c_str(), nullptr, 10);
  // 3000000000 fits a long long and fails the range test; a number of 30 digits fails by ERANGE.
  if (errno == ERANGE || n < INT32_MIN || n > INT32_MAX) return 0;
  return static_cast<int32_t>(n);
}

std::string ReadString(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number()) return value.dump();
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  return "";  // null, object, array
}

}  // namespace appdata

namespace {
// The pointer leads into node, so it is valid only while that document lives. A node that is no
// object has no keys, which lets callers pass any value.
const nlohmann::json* Lookup(const nlohmann::json& node, const char* key) {
  if (!node.is_object()) return nullptr;
  auto it = node.find(key);
  return it == node.end() ? nullptr : &*it;
}

OptString TrimmedString(const nlohmann::json& node, const char* key) {
  // A key that is present with null gives an empty string; only an absent key gives none.
  const nlohmann::json* v = Lookup(node, key);
  if (!v) return std::nullopt;
  return appdata::Trim(appdata::ReadString(*v));
}
}  // namespace

std::unique_ptr<PromotionAppModel> PromotionAppModel::CreateFromJSON(const nlohmann::json& node) {
  auto m = std::make_unique<PromotionAppModel>();
  m->packageName = TrimmedString(node, "packageName");
  m->imgUrl = TrimmedString(node, "imgUrl");
  m->appName = TrimmedString(node, "appName");
  m->adType = TrimmedString(node, "adType");
  return m;
}

std::unique_ptr<PromotionAppsModel> PromotionAppsModel::CreateFromJSON(const nlohmann::json& node) {
  auto m = std::make_unique<PromotionAppsModel>();
  // Slots and keys are paired by index, so both arrays must keep the same order and length.
  std::unique_ptr<PromotionAppModel>* slots[] = {&m->interstitial, &m->icon1, &m->icon2, &m->icon3};
  const char* keys[] = {"interstitial", "icon1", "icon2", "icon3"};
  for (int i = 0; i < 4; ++i)
    if (const nlohmann::json* v = Lookup(node, keys[i])) *slots[i] = PromotionAppModel::CreateFromJSON(*v);
  return m;
}

std::unique_ptr<ApiDataModel> ApiDataModel::CreateFromJSON(const std::string& jsonString) {
  nlohmann::json doc = appdata::Parse(jsonString);
  // Text such as [1] or 5 is valid JSON and passes Parse, so it has to be refused here.
  if (!doc.is_object()) throw ApiDataError("the document is not a JSON object");
  auto m = std::make_unique<ApiDataModel>();
  auto integer = [&](const char* key) {
    const nlohmann::json* v = Lookup(doc, key);
    return v ? appdata::ReadInt(*v) : 0;
  };
  auto text = [&](const char* key) { return TrimmedString(doc, key).value_or(""); };
  m->redirectCode = integer("redirectCode");
  m->currentVersionCode = integer("currentVersionCode");
  m->redirectUrl = text("redirectUrl");
  m->redirectDesc = text("redirectDesc");
  m->promotionEnabled = integer("promotionEnabled");
  if (const nlohmann::json* apps = Lookup(doc, "promotionApps")) m->promotionApps = PromotionAppsModel::CreateFromJSON(*apps);
  return m;
}

// The -1 codes differ from the 0 that a readable document without those keys gives.
// currentVersionCode stays 0 and promotionApps null.
std::unique_ptr<ApiDataModel> ApiDataModel::Fallback() {
  auto m = std::make_unique<ApiDataModel>();
  m->redirectCode = -1;
  m->redirectUrl = "";
  m->redirectDesc = "";
  m->promotionEnabled = -1;
  return m;
}
