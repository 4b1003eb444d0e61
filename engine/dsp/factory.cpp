// The device factory: one line per kind, naming how that kind publishes its Tap. Every kind is served
// by a stand-in until its family's device lands; a family replaces its lines' builder when it does.
#include "engine/dsp/factory.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "engine/dsp/catalog.h"
#include "engine/dsp/standin.h"

namespace vq {

namespace {

// The shape stand-ins use for families that define their own Tap layout.
constexpr TapShape kFamilyOwn = TapShape::rings(2, 8192);

struct KindEntry {
  std::string_view kind;
  TapShape tap;
  bool note_effect = false;
};

constexpr std::array<KindEntry, 53> kKinds = {{
    {"eq", TapShape::rings(2, 8192)},
    {"compressor", TapShape::meters(4, 0)},
    {"gate", TapShape::meters(3, 0)},
    {"deesser", TapShape::meters(2, 2)},
    {"limiter", TapShape::meters(3, 0)},
    {"fet", TapShape::meters(3, 0)},
    {"opto", TapShape::meters(3, 0)},
    {"buscomp", TapShape::meters(4, 0)},
    {"clipper", TapShape::meters(3, 0)},
    {"multiband", TapShape::meters(6, 2)},
    {"transient", TapShape::meters(3, 0)},
    {"imager", TapShape::meters(0, 2)},
    {"chorus", TapShape::meters(0, 0)},
    {"amp", TapShape::meters(0, 1)},
    {"saturator", TapShape::meters(0, 1)},
    {"retro", TapShape::meters(3, 1).holding(0)},
    {"tubeeq", TapShape::meters(0, 2)},
    {"bassenh", TapShape::meters(0, 3)},
    {"utility", TapShape::none()},
    {"click", kFamilyOwn},
    {"reverb", TapShape::meters(2, 0)},
    {"delay", TapShape::meters(2, 0)},
    {"phaser", TapShape::meters(2, 0)},
    {"flanger", TapShape::meters(2, 0)},
    {"tremolo", TapShape::meters(2, 0)},
    {"tune", TapShape::meters(4, 0)},
    {"voice", TapShape::meters(4, 0)},  // the embedded tune engine's
    {"resonance", TapShape::rings(3, 8192)},
    {"rider", TapShape::meters(3, 0).holding(2, true)},
    {"halftime", TapShape::meters(2, 0)},
    {"vocoder", TapShape::rings(2, 8192)},
    {"peregal", TapShape::meters(2, 0)},
    {"synth", TapShape::meters(0, 1)},
    {"drums", TapShape::meters(0, 1)},
    {"yorl", TapShape::meters(0, 1)},
    {"ott", TapShape::rings(2, 8192)},
    {"pump", TapShape::rings(2, 8192)},
    {"gater", TapShape::rings(2, 8192)},
    {"shimmer", TapShape::rings(2, 8192)},
    {"shifter", TapShape::rings(2, 8192)},
    {"autowah", TapShape::rings(2, 8192)},
    {"distortion", TapShape::rings(2, 8192)},
    {"moravel", TapShape::meters(0, 1)},
    {"tessiv", TapShape::meters(0, 1)},  // the old Moravel id
    {"sampled", kFamilyOwn},
    {"kottel", kFamilyOwn},
    {"gravik", TapShape::meters(0, 1)},
    {"fenwyr", kFamilyOwn, true},
    {"pellam", kFamilyOwn},
    {"wexl", kFamilyOwn},
    {"orvane", kFamilyOwn},  // same implementation as wexl
    {"thessel", TapShape::meters(2, 0)},
    {"nolla", kFamilyOwn},
}};

}  // namespace

std::unique_ptr<Device> make_device(std::string_view kind) {
  for (const KindEntry& entry : kKinds) {
    if (entry.kind != kind) continue;
    const DeviceSpec* spec = builtin_spec(kind);
    if (spec == nullptr) {
      std::fprintf(stderr, "device factory: kind '%.*s' has no catalog row\n", static_cast<int>(kind.size()),
                   kind.data());
      std::abort();
    }
    const auto role = entry.note_effect ? StandinDevice::Role::NoteEffect
                      : spec->instrument ? StandinDevice::Role::Instrument
                                         : StandinDevice::Role::Effect;
    // Parameters come from the row's own id, so the alias shares moravel's parameters.
    return std::make_unique<StandinDevice>(spec->id, role, entry.tap);
  }
  return nullptr;
}

}  // namespace vq
