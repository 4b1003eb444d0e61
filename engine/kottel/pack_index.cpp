// The pack index reader, its cache file and memo.
#include "engine/kottel/pack_index.h"

#include <mutex>
#include <optional>
#include <set>
#include <system_error>

#include "engine/kottel/kit_manifest.h"
#include "engine/net/download.h"
#include "engine/util/atomic_file.h"
#include "engine/util/json.h"
#include "engine/util/paths.h"

namespace vq {

namespace fs = std::filesystem;

namespace {

struct Memo {
  std::mutex lock;
  std::optional<std::pair<std::string, std::vector<PackInfo>>> kept;
};

// An index is a short text; a body that unpacks to more than this is refused while it is being unpacked,
// so that a small compressed body never grows into gigabytes of memory.
constexpr std::uint64_t kMaxIndexBytes = 16ull << 20;

Memo& memo() {
  static Memo* m = new Memo;
  return *m;
}

// Parses one JSON value, naming the first key given twice in any object.
Result<Json> parse_strict(std::string_view text) {
  StrictJson read = json_read_strict(text);
  if (!read.syntax.empty())
    return fail(read.error_byte ? read.syntax + json_line_column(text, *read.error_byte) : read.syntax);
  if (!read.duplicate.empty()) return fail("duplicate field `" + read.duplicate + "`");
  return std::move(*read.value);
}

Result<PackInfo> pack_of(const Json& v) {
  if (!v.is_object()) return fail("invalid type, expected struct PackInfo");
  PackInfo p;
  bool has_id = false;
  for (const auto& [k, e] : v.items()) {
    std::string* text = nullptr;
    if (k == "id") {
      text = &p.id;
      has_id = true;
    } else if (k == "name") {
      text = &p.name;
    } else if (k == "category") {
      text = &p.category;
    } else if (k == "about") {
      text = &p.about;
    } else if (k == "license") {
      text = &p.license;
    } else if (k == "credit") {
      text = &p.credit;
    } else if (k == "sha256") {
      text = &p.sha256;
    } else if (k == "tags") {
      if (!e.is_array()) return fail("invalid type for `tags`, expected a sequence");
      for (const Json& t : e) {
        if (!t.is_string()) return fail("invalid type in `tags`, expected a string");
        p.tags.push_back(t.get<std::string>());
      }
      continue;
    } else if (k == "bytes") {
      if (!e.is_number_unsigned() && !(e.is_number_integer() && e.get<int64_t>() >= 0)) {
        return fail("invalid type for `bytes`, expected u64");
      }
      p.bytes = e.get<uint64_t>();
      continue;
    } else {
      continue;
    }
    if (!e.is_string()) return fail("invalid type for `" + k + "`, expected a string");
    *text = e.get<std::string>();
  }
  if (!has_id) return fail("missing field `id`");
  return p;
}

Result<std::vector<PackInfo>> packs_of(const Json& v) {
  if (!v.is_array()) return fail("invalid type, expected a sequence");
  std::vector<PackInfo> out;
  for (const Json& e : v) {
    Result<PackInfo> p = pack_of(e);
    if (!p) return fail(p.error());
    out.push_back(std::move(*p));
  }
  return out;
}

std::string cache_text(const std::string& url, const std::vector<PackInfo>& packs) {
  // ordered_json keeps the table's key order.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const PackInfo& p : packs) {
    nlohmann::ordered_json o;
    o["id"] = p.id;
    o["name"] = p.name;
    o["category"] = p.category;
    o["tags"] = p.tags;
    o["about"] = p.about;
    o["license"] = p.license;
    o["credit"] = p.credit;
    o["bytes"] = p.bytes;
    o["sha256"] = p.sha256;
    list.push_back(std::move(o));
  }
  nlohmann::ordered_json pair = nlohmann::ordered_json::array({url, list});
  return pair.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

Result<std::vector<PackInfo>> pack_index_parse(std::string_view text) {
  Result<Json> doc = parse_strict(text);
  if (!doc) return fail(doc.error());
  return packs_of(*doc);
}

Result<std::vector<PackInfo>> pack_index_fetch(const fs::path& kits, const std::string& url, bool online) {
  const fs::path cache_file = kits / ".packs-index.json";
  if (online) {
    FetchLimits limits;
    limits.max_body_bytes = kMaxIndexBytes;
    limits.max_reserve_bytes = 1u << 20;
    Result<std::vector<uint8_t>> body = fetch_url(url + "index.json", nullptr, nullptr, limits);
    if (!body) {
      if (body.error().find("larger than " + std::to_string(kMaxIndexBytes)) != std::string::npos)
        return fail(
            "the pack index from " + redact_url_credentials(url) +
            " unpacks to more than 16 MiB, far more than a list of packs takes, so it was refused and "
            "nothing of it kept; check VELQUOR_PACKS_URL, or try again later");
      return fail(body.error());
    }
    Result<std::vector<PackInfo>> packs =
        pack_index_parse(std::string_view(reinterpret_cast<const char*>(body->data()), body->size()));
    if (!packs) return fail("the pack index is not valid: " + packs.error());
    std::error_code ec;
    fs::create_directories(kits, ec);
    // Written under a temporary name and renamed, so an offline reader never sees half a file.
    (void)write_file_atomic(cache_file, cache_text(url, *packs));
    std::lock_guard lock(memo().lock);
    memo().kept = std::pair{url, *packs};
    return packs;
  }
  {
    std::lock_guard lock(memo().lock);
    if (memo().kept && memo().kept->first == url) return memo().kept->second;
  }
  const std::optional<std::string> text = read_whole_file(cache_file);
  if (!text) return std::vector<PackInfo>{};
  Result<Json> doc = parse_strict(*text);
  if (!doc || !doc->is_array() || doc->size() != 2 || !(*doc)[0].is_string()) return std::vector<PackInfo>{};
  if ((*doc)[0].get<std::string>() != url) return std::vector<PackInfo>{};
  Result<std::vector<PackInfo>> packs = packs_of((*doc)[1]);
  if (!packs) return std::vector<PackInfo>{};
  std::lock_guard lock(memo().lock);
  memo().kept = std::pair{url, *packs};
  return packs;
}

}  // namespace vq
