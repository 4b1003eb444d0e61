// The built-in Yorl presets text: one preset per block, in the line format that factory_presets.cpp reads.
#include "engine/yorl/factory_presets.h"

namespace vq {
namespace {

// clang-format off
constexpr std::string_view kText =
    "# Yorl factory presets.\r\n"
    "# macro1 = brightness or tone, macro2 = movement or character, macro3 = space (reverb, delay),\r\n"
    "# macro4 = something particular to the patch. Drum presets are tuned for C4 (MIDI note 60); other keys\r\n"
    "# re-pitch them.\r\n";
// clang-format on

}  // namespace

std::string_view yorl_factory_presets_text() { return kText; }

}  // namespace vq
