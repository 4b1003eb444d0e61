// The parameter texts a host passes through the params extension: a value typed by the user into the
// host's own field (text_to_value), and any value shown back (value_to_text) into a buffer of any size.
// A text that reads gives a finite value in the parameter's range; the text shown for any value, even
// one no parameter holds, is whole UTF-8 within the buffer and reads back to a value shown the same way.
// Input: the row, the parameter's index (two bytes), the buffer's size, a double's eight bytes, then the
// text.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "clap-api/clap_api.h"
#include "clap-plugins/src/instance_api.h"
#include "clap-plugins/src/rows.h"
#include "engine/util/text.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_host.h"

namespace {

std::vector<const clap_plugin_t*>& g_plugins = *new std::vector<const clap_plugin_t*>;

const clap_plugin_t* plugin_of(size_t row) {
  if (g_plugins[row] == nullptr) {
    g_plugins[row] = vq::instance_create(vq::fuzz::quiet_host(), row);
    FUZZ_CHECK(g_plugins[row] != nullptr && g_plugins[row]->init(g_plugins[row]));
  }
  return g_plugins[row];
}

// The text shown for `value` in a buffer of `capacity`: ends within it, and is whole UTF-8.
std::string shown(const clap_plugin_t* p, const clap_plugin_params_t* params, clap_id id, double value,
                  uint32_t capacity) {
  std::vector<char> buffer(capacity + 1, '\x7f');
  FUZZ_CHECK(params->value_to_text(p, id, value, buffer.data(), capacity));
  const size_t n = strnlen(buffer.data(), capacity);
  FUZZ_CHECK(n < capacity);
  FUZZ_CHECK(buffer[capacity] == '\x7f');
  const std::string text(buffer.data(), n);
  FUZZ_CHECK(vq::is_valid_utf8(text));
  return text;
}

// The value shown for `value` reads back, in range, and is shown the same way again.
void check_shown_reads_back(const clap_plugin_t* p, const clap_plugin_params_t* params,
                            const clap_param_info_t& info, double value, uint32_t capacity) {
  const std::string whole = shown(p, params, info.id, value, 256);
  double back = 0.0;
  FUZZ_CHECK(params->text_to_value(p, info.id, whole.c_str(), &back));
  FUZZ_CHECK(std::isfinite(back) && back >= info.min_value && back <= info.max_value);
  FUZZ_CHECK(shown(p, params, info.id, back, 256) == whole);
  // A short buffer holds the start of the same text.
  const std::string cut = shown(p, params, info.id, value, capacity);
  FUZZ_CHECK(whole.compare(0, cut.size(), cut) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vq::fuzz::use_private_plugin_folders("param_text");
  g_plugins.assign(vq::plugin_rows().size(), nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 12) return 0;
  const clap_plugin_t* p = plugin_of(data[0] % g_plugins.size());
  const auto* params = static_cast<const clap_plugin_params_t*>(p->get_extension(p, CLAP_EXT_PARAMS));
  FUZZ_CHECK(params != nullptr);
  const uint32_t count = params->count(p);
  if (count == 0) return 0;
  clap_param_info_t info{};
  FUZZ_CHECK(params->get_info(p, (data[1] | static_cast<uint32_t>(data[2]) << 8) % count, &info));
  const uint32_t capacity = 1 + data[3] % 64;
  double value = 0.0;
  std::memcpy(&value, data + 4, sizeof value);
  // What the host's field holds: the rest, up to its first NUL.
  const std::string text(vq::fuzz::as_text(data + 12, size - 12));

  double typed = 0.0;
  if (params->text_to_value(p, info.id, text.c_str(), &typed)) {
    FUZZ_CHECK(std::isfinite(typed) && typed >= info.min_value && typed <= info.max_value);
    if (info.flags & CLAP_PARAM_IS_STEPPED) FUZZ_CHECK(typed == std::round(typed));
    check_shown_reads_back(p, params, info, typed, capacity);
  }
  check_shown_reads_back(p, params, info, value, capacity);
  return 0;
}
