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
#include "engine/util/record_reader.h"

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

// One pack: an object keyed by name; unknown keys are skipped as a strict JSON reader takes them.
PackInfo read_pack(RecordReader& in) {
  PackInfo p;
  in.record("struct PackInfo",
            {"id", "name", "category", "tags", "about", "license", "credit", "bytes", "sha256"}, {0},
            [&](size_t field) {
              std::string* const text[] = {&p.id,      nullptr,   nullptr, nullptr,  &p.about,
                                           &p.license, &p.credit, nullptr, &p.sha256};
              switch (field) {
                case 1:
                  p.name = in.utf8_string();
                  break;
                case 2:
                  p.category = in.utf8_string();
                  break;
                case 3:
                  in.sequence([&] { p.tags.push_back(in.utf8_string()); });
                  break;
                case 7:
                  p.bytes = in.u64();
                  break;
                default:
                  *text[field] = in.utf8_string();
              }
            });
  return p;
}

std::vector<PackInfo> read_packs(RecordReader& in) {
  std::vector<PackInfo> out;
  in.sequence([&] { out.push_back(read_pack(in)); });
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

// The URL of the cache file, as it is written: credentials never reach the disk.
std::string stored_url(const std::string& url) { return redact_url_credentials(url); }

// The packs of a cache file written for `url`, or none.
std::optional<std::vector<PackInfo>> read_cache(const fs::path& cache_file, const std::string& url) {
  const std::optional<std::string> text = read_whole_file(cache_file);
  if (!text) return std::nullopt;
  // The cache file is [url, packs]; one written for another URL or damaged reads as no packs.
  try {
    RecordReader in(*text, RecordRules{.array_form = false});
    in.expect('[');
    if (in.utf8_string() != stored_url(url)) return std::nullopt;
    in.expect(',');
    std::vector<PackInfo> packs = read_packs(in);
    in.expect(']');
    in.end_of_document();
    return packs;
  } catch (const RecordError&) {
    return std::nullopt;
  }
}

}  // namespace

Result<std::vector<PackInfo>> pack_index_parse(std::string_view text) {
  try {
    RecordReader in(text, RecordRules{.array_form = false});
    std::vector<PackInfo> packs = read_packs(in);
    in.end_of_document();
    return packs;
  } catch (const RecordError& e) {
    return fail(e.message);
  }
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
    (void)write_file_atomic(cache_file, cache_text(stored_url(url), *packs));
    std::lock_guard lock(memo().lock);
    memo().kept = std::pair{url, *packs};
    return packs;
  }
  {
    std::lock_guard lock(memo().lock);
    if (memo().kept && memo().kept->first == url) return memo().kept->second;
  }
  std::optional<std::vector<PackInfo>> packs = read_cache(cache_file, url);
  if (!packs) return std::vector<PackInfo>{};
  std::lock_guard lock(memo().lock);
  memo().kept = std::pair{url, *packs};
  return std::move(*packs);
}

void pack_index_forget(const fs::path& kits, const std::string& url) {
  {
    std::lock_guard lock(memo().lock);
    if (memo().kept && memo().kept->first == url) memo().kept.reset();
  }
  // A cache file of another URL is left alone: offline calls for this one never read it.
  const fs::path cache_file = kits / ".packs-index.json";
  if (read_cache(cache_file, url)) {
    std::error_code ec;
    fs::remove(cache_file, ec);
  }
}

}  // namespace vq
