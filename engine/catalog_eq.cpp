// Catalog rows of the 24-band EQ: four global rows, then ten rows per band expanded from one band pattern
// on first use into static storage.
#include <array>

#include "engine/catalog_rows.h"

namespace vq::catalog_detail {
namespace {

constexpr size_t kBands = 24;
constexpr size_t kRowsPerBand = 10;
constexpr size_t kEqRowCount = 4 + kBands * kRowsPerBand;

// One row per line, however long its help text.
// clang-format off
constexpr ParamSpec kGlobalRows[] = {
    row("output_db", "dB", -24, 24, 0, "output trim"),
    row("auto_gain", "bool", 0, 1, 0, "compensate the loudness change the curve causes"),
    row("scale", "", 0, 2, 1, "scales every band's gain and dynamic range: 0 = flat, 1 = as set, 2 = doubled"),
    row("solo_band", "band", 0, 24, 0, "listen to only what band N affects; 0 = off"),
};

// Band N: the names gain the prefix bN_, the on row's help names the band, the frequency default is per band.
constexpr ParamSpec kBandRows[kRowsPerBand] = {
    row("on", "bool", 0, 1, 0, ""),
    row("type", "enum", 0, 7, 0, "0 bell, 1 low shelf, 2 high shelf, 3 low cut, 4 high cut, 5 notch, 6 band-pass, 7 tilt"),
    row("freq", "Hz", 10, 30000, 0, "frequency"),
    row("gain", "dB", -30, 30, 0, "gain (bell, shelves, tilt)"),
    row("q", "Q", 0.05, 40, 1, "width / resonance"),
    row("slope", "dB/oct", 6, 96, 12, "cut steepness: 6, 12, 18, 24, 36, 48, 72 or 96"),
    row("place", "enum", 0, 4, 0, "0 stereo, 1 left, 2 right, 3 mid, 4 side"),
    row("dyn_thresh", "dB", -90, 0, -30, "dynamic: level inside this band where its gain starts to move"),
    row("dyn_range", "dB", -30, 30, 0, "dynamic: most the gain moves above the threshold. Negative compresses, positive expands, 0 = static band"),
    row("bypass", "bool", 0, 1, 0, "keep the band's settings but take it out of the signal"),
};

// Default frequency of each band, band 1 first.
constexpr double kBandFreqDefaults[kBands] = {300,  1000, 3500, 80,    120,   8000,  18000, 200,
                                              500,  2000, 5000, 12000, 60,    150,   400,   800,
                                              1500, 2500, 4500, 6500,  10000, 15000, 40,    100};

// clang-format on

struct EqTable {
  std::array<ParamSpec, kEqRowCount> rows{};
  TextArena<4096> texts;
};

void build(EqTable& t) {
  size_t n = 0;
  for (const ParamSpec& r : kGlobalRows) t.rows[n++] = r;
  for (size_t band = 0; band < kBands; ++band) {
    const int number = static_cast<int>(band + 1);
    for (const ParamSpec& r : kBandRows) {
      ParamSpec s = r;
      s.name = t.texts.format("b%d_%.*s", number, static_cast<int>(r.name.size()), r.name.data());
      if (r.name == "on") s.help = t.texts.format("band %d on/off", number);
      if (r.name == "freq") s.def = kBandFreqDefaults[band];
      t.rows[n++] = s;
    }
  }
}

}  // namespace

std::span<const ParamSpec> eq_rows() {
  static EqTable* const t = [] {
    auto* storage = new EqTable();  // never freed: calls made while the process exits still read it
    build(*storage);
    return storage;
  }();
  return t->rows;
}

constinit const std::string_view kEqAbout =
    "Parametric EQ with 24 bands in series and no latency. Each band (`b1_on` .. `b24_bypass`) has a `type` "
    "(bell, shelves, cuts, notch, band-pass, tilt), `freq`, `gain`, `q`, a `slope` for the cuts, a `place` "
    "(stereo, left, right, mid or side), an optional dynamic range (`dyn_thresh`, `dyn_range`) and a "
    "`bypass`; `output_db`, `auto_gain`, `scale` and `solo_band` act on the whole curve. eq_band_add sets up "
    "the next free band.";

}  // namespace vq::catalog_detail
