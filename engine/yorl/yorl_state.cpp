// The Yorl state text. Reading is all or nothing: a text with any fault reads as the empty state, so a
// damaged project still opens and plays with empty user slots.
#include "engine/yorl/yorl_state.h"

namespace vq {
namespace {

bool json_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::optional<YorlState> state_from(const Json& preset, const Json& user) {
  YorlState s;
  if (preset.is_string()) {
    s.preset = preset.get<std::string>();
  } else if (!preset.is_null()) {
    return std::nullopt;
  }
  if (!user.is_array()) return std::nullopt;
  for (const Json& e : user) {
    if (e.is_null()) {
      s.user.emplace_back();
      continue;
    }
    Result<UserTable> t = yorl_user_table_from_json(e);
    if (!t) return std::nullopt;
    s.user.emplace_back(std::move(*t));
  }
  return s;
}

// A text value as JSON writes it; malformed UTF-8 is replaced rather than refused.
std::string json_text(const std::string& s) {
  return Json(s).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

YorlState yorl_state_read(std::optional<std::string_view> text) {
  if (!text) return {};
  size_t i = 0;
  while (i < text->size() && json_blank((*text)[i])) ++i;
  if (i == text->size() || ((*text)[i] != '{' && (*text)[i] != '[')) return {};
  const Result<Json> doc = yorl_json_parse_strict(text->substr(i));
  if (!doc) return {};
  const Json null_value;
  const Json empty_list = Json::array();
  std::optional<YorlState> s;
  if (doc->is_object()) {
    const auto p = doc->find("preset");
    const auto u = doc->find("user");
    s = state_from(p == doc->end() ? null_value : *p, u == doc->end() ? empty_list : *u);
  } else {
    s = state_from(doc->size() > 0 ? (*doc)[0] : null_value, doc->size() > 1 ? (*doc)[1] : empty_list);
  }
  return s ? std::move(*s) : YorlState{};
}

std::optional<std::string> yorl_state_write(const YorlState& state) {
  bool any_table = false;
  for (const auto& t : state.user) any_table = any_table || t.has_value();
  if (!state.preset && !any_table) return std::nullopt;
  std::string out = "{\"preset\":";
  out += state.preset ? json_text(*state.preset) : "null";
  out += ",\"user\":[";
  for (size_t i = 0; i < state.user.size(); ++i) {
    if (i > 0) out += ',';
    const std::optional<UserTable>& t = state.user[i];
    if (!t) {
      out += "null";
      continue;
    }
    out += "{\"name\":" + json_text(t->name) + ",\"about\":" + json_text(t->about) +
           ",\"frames\":" + std::to_string(t->frames) + ",\"harm\":" + std::to_string(t->harm) +
           ",\"data\":" + json_text(t->data) + "}";
  }
  out += "]}";
  return out;
}

}  // namespace vq
