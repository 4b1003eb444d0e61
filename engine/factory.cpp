// The device factory: one line per kind, naming its builder, how it publishes its Tap and what it asks
// of the shell (its hooks). A kind whose family has not landed yet is served by a stand-in of that Tap
// shape.
#include "engine/factory.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "engine/catalog.h"
#include "engine/dsp/colour/amp.h"
#include "engine/dsp/colour/bass_enhancer.h"
#include "engine/dsp/colour/retro/retro.h"
#include "engine/dsp/colour/saturator/saturator.h"
#include "engine/dsp/colour/tube_eq.h"
#include "engine/dsp/dynamics/buscomp.h"
#include "engine/dsp/dynamics/clipper.h"
#include "engine/dsp/dynamics/compressor.h"
#include "engine/dsp/dynamics/deesser.h"
#include "engine/dsp/dynamics/fet.h"
#include "engine/dsp/dynamics/gate.h"
#include "engine/dsp/dynamics/limiter.h"
#include "engine/dsp/dynamics/multiband.h"
#include "engine/dsp/dynamics/opto.h"
#include "engine/dsp/dynamics/transient.h"
#include "engine/dsp/eq/eq_device.h"
#include "engine/dsp/instruments/basic_synth.h"
#include "engine/dsp/instruments/drums.h"
#include "engine/dsp/modulation/chorus.h"
#include "engine/dsp/modulation/flanger.h"
#include "engine/dsp/modulation/phaser.h"
#include "engine/dsp/modulation/tremolo.h"
#include "engine/dsp/rhythm/halftime.h"
#include "engine/dsp/rhythm/peregal.h"
#include "engine/dsp/space/echo.h"
#include "engine/dsp/space/reverb.h"
#include "engine/dsp/utility/click.h"
#include "engine/dsp/utility/imager.h"
#include "engine/dsp/utility/utility.h"
#include "engine/dsp/vocal/key_hooks.h"
#include "engine/dsp/vocal/resonance.h"
#include "engine/dsp/vocal/tune.h"
#include "engine/dsp/vocal/vocal_rider.h"
#include "engine/dsp/vocal/vocoder.h"
#include "engine/dsp/vocal/voice.h"
#include "engine/fenwyr/fenwyr_device.h"
#include "engine/fenwyr/fenwyr_hooks.h"
#include "engine/gravik/gravik_device.h"
#include "engine/gravik/gravik_hooks.h"
#include "engine/halvin/halvin_hooks.h"
#include "engine/halvin/sampled_device.h"
#include "engine/kottel/kottel_device.h"
#include "engine/kottel/kottel_hooks.h"
#include "engine/moravel/moravel_device.h"
#include "engine/moravel/moravel_hooks.h"
#include "engine/nolla/nolla_device.h"
#include "engine/nolla/nolla_hooks.h"
#include "engine/pellam/pellam_hooks.h"
#include "engine/pellam/pellam_meter.h"
#include "engine/standin.h"
#include "engine/thessel/thessel_device.h"
#include "engine/thessel/thessel_hooks.h"
#include "engine/wexl/wexl_engine.h"
#include "engine/wexl/wexl_hooks.h"
#include "engine/yorl/fx/fx_device.h"
#include "engine/yorl/yorl_hooks.h"
#include "engine/yorl/yorl_synth.h"

namespace vq {

namespace {

// The shape stand-ins use for families that define their own Tap layout.
constexpr TapShape kFamilyOwn = TapShape::rings(2, 8192);

using Builder = std::unique_ptr<Device> (*)();

// Rows fill this aggregate by position, so the order of the members is part of the table's format.
// A row may stop early and take the defaults: the "eq" row gives three values, which leaves
// note_effect false and hooks null. A new member belongs at the end, with a default, or existing
// rows would feed it the wrong value or stop compiling.
struct KindEntry {
  std::string_view kind;
  TapShape tap;  // the stand-in's shape while `build` is null
  Builder build = nullptr;
  bool note_effect = false;
  // Not owned. The table is constexpr, so the address must be that of an object with static
  // storage, and kind_hooks can hand out references that stay valid.
  const KindHooks* hooks = nullptr;  // null: the kind asks nothing of the shell
};

// The record of a kind without hooks.
constexpr KindHooks kNoHooks{};

// Both lookups walk this table from the top and stop at the first equal kind, so a second row with
// the same id would never be reached. The count is spelled out: a row added without raising 53
// does not compile, and a row removed must lower it too. An alias is a full row of its own:
// "tessiv" repeats the builder and hooks of "moravel", and "orvane" those of "wexl", so a change
// to one row of a pair usually belongs in the other.
constexpr std::array<KindEntry, 53> kKinds = {{
    {"eq", TapShape::rings(2, 8192), make_eq_device},
    {"compressor", TapShape::meters(4, 0), make_compressor_device},
    {"gate", TapShape::meters(3, 0), make_gate_device},
    {"deesser", TapShape::meters(2, 2), make_deesser_device},
    {"limiter", TapShape::meters(3, 0), make_limiter_device},
    {"fet", TapShape::meters(3, 0), make_fet_device},
    {"opto", TapShape::meters(3, 0), make_opto_device},
    {"buscomp", TapShape::meters(4, 0), make_buscomp_device},
    {"clipper", TapShape::meters(3, 0), make_clipper_device},
    {"multiband", TapShape::meters(6, 2), make_multiband_device},
    {"transient", TapShape::meters(3, 0), make_transient_device},
    {"imager", TapShape::meters(0, 2), make_imager_device},
    {"chorus", TapShape::meters(0, 0), make_chorus_device},
    {"amp", TapShape::meters(0, 1), make_amp_device},
    {"saturator", TapShape::meters(0, 1), make_saturator_device},
    {"retro", TapShape::meters(3, 1).holding(0), make_retro_device},
    {"tubeeq", TapShape::meters(0, 2), make_tubeeq_device},
    {"bassenh", TapShape::meters(0, 3), make_bassenh_device},
    {"utility", TapShape::none(), make_utility_device},
    {"click", kFamilyOwn, make_click_device},
    {"reverb", TapShape::meters(2, 0), make_reverb_device},
    {"delay", TapShape::meters(2, 0), make_delay_device},
    {"phaser", TapShape::meters(2, 0), make_phaser_device},
    {"flanger", TapShape::meters(2, 0), make_flanger_device},
    {"tremolo", TapShape::meters(2, 0), make_tremolo_device},
    {"tune", TapShape::meters(4, 0), make_tune_device, false, &kPitchKeyHooks},
    {"voice", TapShape::meters(4, 0), make_voice_device, false,
     &kPitchKeyHooks},  // the embedded tune engine's
    {"resonance", TapShape::rings(3, 8192), make_resonance_device},
    {"rider", TapShape::meters(3, 0).holding(2, true), make_rider_device},
    {"halftime", TapShape::meters(2, 0), make_halftime_device},
    {"vocoder", TapShape::rings(2, 8192), make_vocoder_device, false, &kVocoderHooks},
    {"peregal", TapShape::meters(2, 0), make_peregal_device},
    {"synth", TapShape::meters(0, 1), make_synth_device},
    {"drums", TapShape::meters(0, 1), make_drums_device},
    {"yorl", TapShape::meters(0, 1), make_yorl_device, false, &kYorlHooks},
    {"ott", TapShape::rings(2, 8192), make_ott_device},
    {"pump", TapShape::rings(2, 8192), make_pump_device},
    {"gater", TapShape::rings(2, 8192), make_gater_device},
    {"shimmer", TapShape::rings(2, 8192), make_shimmer_device},
    {"shifter", TapShape::rings(2, 8192), make_shifter_device},
    {"autowah", TapShape::rings(2, 8192), make_autowah_device},
    {"distortion", TapShape::rings(2, 8192), make_distortion_device},
    {"moravel", TapShape::meters(0, 1), make_moravel_device, false, &kMoravelHooks},
    {"tessiv", TapShape::meters(0, 1), make_moravel_device, false, &kMoravelHooks},  // the old Moravel id
    {"sampled", TapShape::rings(1, 128), make_sampled_device, false, &kHalvinHooks},
    {"kottel", kFamilyOwn, kottel_new, false, &kKottelHooks},
    {"gravik", TapShape::meters(0, 1), gravik_new, false, &kGravikHooks},
    {"fenwyr", TapShape::rings(0, 0), make_fenwyr_device, true, &kFenwyrHooks},
    {"pellam", TapShape::rings(7, 1024), pellam_new, false, &kPellamHooks},
    {"wexl", kFamilyOwn, make_wexl_device, false, &kWexlHooks},
    {"orvane", kFamilyOwn, make_wexl_device, false, &kWexlHooks},  // the same engine as wexl
    {"thessel", TapShape::meters(2, 0), make_thessel_device, false, &kThesselHooks},
    {"nolla", kFamilyOwn, make_nolla_device, false, &kNollaHooks},
}};

}  // namespace

// The reference points at static data, so a caller may keep it. A kind without hooks and an
// unknown kind both yield the one kNoHooks record, so this call cannot tell whether a kind exists;
// make_device can, by its null result.
const KindHooks& kind_hooks(std::string_view kind) {
  for (const KindEntry& entry : kKinds) {
    // The first match ends the search either way; a null pointer is turned into the empty record
    // here, so callers have no null to test for.
    if (entry.kind == kind) return entry.hooks != nullptr ? *entry.hooks : kNoHooks;
  }
  return kNoHooks;
}

// Builders take no arguments, so a device made through one is not told which id was asked for:
// "tessiv" and "moravel" both run make_moravel_device and get the same kind of device.
std::unique_ptr<Device> make_device(std::string_view kind) {
  for (const KindEntry& entry : kKinds) {
    // Length and bytes must both agree: "EQ" does not match "eq".
    if (entry.kind != kind) continue;
    // Returns before the catalog is consulted, so the lookup below concerns only rows whose
    // builder is null.
    if (entry.build != nullptr) return entry.build();
    const DeviceSpec* spec = builtin_spec(kind);
    if (spec == nullptr) {
      // A string_view need not end in a zero byte, so the length goes along as the precision,
      // which printf expects as an int.
      std::fprintf(stderr, "device factory: kind '%.*s' has no catalog row\n", static_cast<int>(kind.size()),
                   kind.data());
      // A table row without a catalog row means the two built-in lists disagree, which no caller
      // can repair, so the process stops. An id that is simply not in the table is an ordinary
      // outcome and gets null instead.
      std::abort();
    }
    // The order of the tests matters: a note effect stays one even if its catalog row is also
    // marked as an instrument. The spec can be read here because abort does not return.
    const auto role = entry.note_effect  ? StandinDevice::Role::NoteEffect
                      : spec->instrument ? StandinDevice::Role::Instrument
                                         : StandinDevice::Role::Effect;
    // Parameters come from the row's own id, so the alias shares moravel's parameters.
    return std::make_unique<StandinDevice>(spec->id, role, entry.tap);
  }
  return nullptr;
}

}  // namespace vq
