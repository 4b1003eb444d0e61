// SFZ region mapping, articulations, profile and family, and the import job: report, FLAC copies,
// licences, and the refusals that keep the user's files safe.
#include "engine/halvin/sfz/sfz_import.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/assets/audio_decode.h"
#include "engine/halvin/instrument_library.h"
#include "engine/halvin/sfz/sfz_map.h"
#include "tests/engine/halvin/halvin_fixture.h"

namespace vq {
namespace {

namespace fs = std::filesystem;
using namespace test;

// One region's opcodes mapped in a folder holding a.wav (not audio: only its header is looked at).
struct Mapped {
  // Empty when map_region refused the region; the reason is then a key in report.skipped.
  std::optional<MappedRegion> region;
  SfzImportReport report;
};
// The control text goes ahead of the region because a <control> header applies to what follows it.
// The text must yield at least one region, since regions.at(0) throws on an empty list.
Mapped map_one(const std::string& text, const std::string& control = "") {
  TempDir dir;
  write_text(dir.path() / "a.wav", "not audio");
  // A folder with an audio file's name: it exists on disk, so only a check for a regular file can
  // turn it down.
  fs::create_directories(dir.path() / "folder.wav");
  const SfzDocument doc = sfz_parse_text(control + "\n<region> " + text + "\n", dir.path());
  Mapped m;
  SfzMapState state;
  // Must run before map_region, which takes note_offset and the controller defaults from this
  // state. Both calls write to the same report.
  read_control(doc, state, m.report);
  m.region = map_region(doc.regions.at(0), doc.folder, state, m.report);
  return m;
}

// Each row is one region that has to be refused under exactly the reason given, since users read
// these strings in the import report.
TEST(SfzMapRegion, SkipReasons) {
  struct Case {
    std::string opcodes, control, reason;
  } cases[] = {
      {"sample= lokey=1", "", "no sample"},
      {"sample=*sine", "", "built-in generator sample (*sine, *noise ...)"},
      {"sample=a.wav locc1=0 hicc1=63", "<control> set_cc1=100",
       "needs a controller away from its default (locc/hicc)"},
      {"sample=gone.wav", "", "sample file not found"},
      {"sample=.", "", "sample file not found"},
      {"sample=folder.wav", "", "sample file not found"},
      {"sample=a.wav lokey=70 hikey=60", "", "empty key range"},
      {"sample=a.wav lovel=100 hivel=90", "", "empty velocity range"},
      // Past the 32-bit limit once offset: above the keyboard, not wrapped onto all of it.
      {"sample=a.wav lokey=2147483647", "<control> note_offset=1", "empty key range"},
      {"sample=a.wav hikey=-2147483648", "<control> note_offset=-1", "empty key range"},
  };
  for (const Case& c : cases) {
    const Mapped m = map_one(c.opcodes, c.control);
    EXPECT_FALSE(m.region) << c.opcodes;
    // Comparing the whole map also proves that a refused region is counted once and under one
    // reason only.
    EXPECT_EQ(m.report.skipped, (std::map<std::string, uint64_t>{{c.reason, 1}})) << c.opcodes;
  }
  // The same locc/hicc pair that was refused above with set_cc1=100. Without that control,
  // controller 1 rests inside 0 to 63, so the region sounds by default and is kept.
  EXPECT_TRUE(map_one("sample=a.wav locc1=0 hicc1=63").region);
  // A region without a sample is dropped before its opcodes are tallied: lokey shows up neither as
  // used nor as ignored.
  const Mapped empty = map_one("sample= lokey=1");
  EXPECT_TRUE(empty.report.used.empty() && empty.report.ignored.empty());
  // A generator region is still tallied before it is refused. Numbered opcodes are counted under
  // one name with N for the number, so amp_velcurve_64 and its siblings share an entry.
  const Mapped gen = map_one("sample=*sine amp_velcurve_64=1");
  EXPECT_EQ(gen.report.used.at("sample"), 1u);
  EXPECT_EQ(gen.report.ignored.at("amp_velcurve_N"), 1u);
}

// Each row maps one region that must be accepted and checks the fields it touches. Worked values:
// c4 is 60, and note_offset=12 makes it 72; the default root of 60 is shifted too, but an
// unreadable pitch_keycenter gives a plain 60. Gains add in decibels: volume -6 with amplitude 50
// percent, which is -6.02 dB, gives -12.02. Amplitude 0 has no logarithm, so it is held at -80 dB.
TEST(SfzMapRegion, Conversions) {
  struct Case {
    std::string opcodes, control;
    std::function<void(const MappedRegion&)> check;
  } cases[] = {
      {"sample=a.wav pitch_keycenter=c4", "<control> note_offset=12",
       [](const MappedRegion& r) { EXPECT_EQ(r.root, 72); }},
      {"sample=a.wav", "<control> note_offset=12", [](const MappedRegion& r) { EXPECT_EQ(r.root, 72); }},
      {"sample=a.wav pitch_keycenter=zz", "<control> note_offset=12",
       [](const MappedRegion& r) { EXPECT_EQ(r.root, 60); }},
      {"sample=a.wav key=a3", "",
       [](const MappedRegion& r) {
         // Key names count from C-1 = 0, so a3 is 12 * 4 + 9 = 57. A lone key sets both ends of
         // the range and the root; the next row shows an explicit pitch_keycenter winning over it.
         EXPECT_EQ(r.lokey, 57);
         EXPECT_EQ(r.hikey, 57);
         EXPECT_EQ(r.root, 57);
       }},
      {"sample=a.wav key=a3 pitch_keycenter=c4", "", [](const MappedRegion& r) { EXPECT_EQ(r.root, 60); }},
      {"sample=a.wav lokey=-5 hikey=3", "",
       [](const MappedRegion& r) {
         // Negative keys are legal in the text, so the range is cut to the keyboard instead of the
         // region being refused.
         EXPECT_EQ(r.lokey, 0);
         EXPECT_EQ(r.hikey, 3);
       }},
      {"sample=a.wav lovel=0 hivel=63.9", "",
       [](const MappedRegion& r) {
         // Velocity 0 is a note-off in MIDI, so the range starts at 1. Fractions are cut, not
         // rounded: 63.9 becomes 63.
         EXPECT_EQ(r.lovel, 1);
         EXPECT_EQ(r.hivel, 63);
       }},
      {"sample=a.wav volume=-6 amplitude=50", "",
       [](const MappedRegion& r) { EXPECT_NEAR(r.gain_db, -12.02, 0.01); }},
      {"sample=a.wav amplitude=0", "", [](const MappedRegion& r) { EXPECT_NEAR(r.gain_db, -80.0, 1e-4); }},
      {"sample=a.wav volume=1e999 tune=nan offset=inf", "",
       [](const MappedRegion& r) {
         // 1e999 does not fit a double, so all three values are non-finite. Each falls back to its
         // default, unlike the large finite numbers further down, which are clamped.
         EXPECT_EQ(r.gain_db, 0.0f);
         EXPECT_EQ(r.tune_cents, 0.0);
         EXPECT_FALSE(r.offset);
       }},
      {"sample=a.wav transpose=-12 tune=30", "",
       [](const MappedRegion& r) { EXPECT_EQ(r.tune_cents, -1170.0); }},
      // Finite numbers beyond the format's ranges are held to them, each before it joins a sum.
      {"sample=a.wav tune=1e39", "", [](const MappedRegion& r) { EXPECT_EQ(r.tune_cents, 9600.0); }},
      {"sample=a.wav transpose=-1e39 tune=-1e39", "",
       [](const MappedRegion& r) { EXPECT_EQ(r.tune_cents, -12700.0 - 9600.0); }},
      {"sample=a.wav volume=1e39 group_volume=1e39", "",
       [](const MappedRegion& r) { EXPECT_EQ(r.gain_db, 24.0f); }},
      {"sample=a.wav amplitude=1e10", "", [](const MappedRegion& r) { EXPECT_EQ(r.gain_db, 24.0f); }},
      {"sample=a.wav amplitude=1e300 volume=6", "",
       [](const MappedRegion& r) { EXPECT_EQ(r.gain_db, 24.0f); }},
      {"sample=a.wav master_volume=-1e39", "", [](const MappedRegion& r) { EXPECT_EQ(r.gain_db, -144.0f); }},
      {"sample=a.wav pitch_keytrack=1e308", "", [](const MappedRegion& r) { EXPECT_EQ(r.keytrack, 1200.0); }},
      {"sample=a.wav pitch_keytrack=-1e308", "",
       [](const MappedRegion& r) { EXPECT_EQ(r.keytrack, -1200.0); }},
      {"sample=a.wav lokey=60 hikey=2147483647", "<control> note_offset=1",
       [](const MappedRegion& r) {
         // The offset is added without 32-bit overflow: 60 + 1 is 61, and 2147483647 + 1 stays a
         // large number that is then held to 127. A wrap would turn it negative and empty the
         // range.
         EXPECT_EQ(r.lokey, 61);
         EXPECT_EQ(r.hikey, 127);
       }},
      {"sample=a.wav pitch_keycenter=2147483647", "<control> note_offset=1",
       [](const MappedRegion& r) { EXPECT_EQ(r.root, 2147483648.0); }},
      {"sample=a.wav loop_mode=loop_continuous loop_start=100 loop_end=200", "",
       [](const MappedRegion& r) { EXPECT_EQ(r.loop, std::make_pair(uint64_t{100}, uint64_t{201})); }},
      {"sample=a.wav offset=0 end=1000", "",
       [](const MappedRegion& r) {
         // An offset of 0 is the same as none and is stored as unset. SFZ ends are inclusive while
         // the mapped end is one past the last frame, so 1000 becomes 1001, just as loop_end=200
         // becomes 201 in the row before.
         EXPECT_FALSE(r.offset);
         EXPECT_EQ(r.end, 1001u);
       }},
      // An end past every length saturates (the whole sample) rather than wrap to 0 (none of it).
      {"sample=a.wav end=1e30", "",
       [](const MappedRegion& r) { EXPECT_EQ(r.end, std::numeric_limits<uint64_t>::max()); }},
      {"sample=a.wav end=1e19", "", [](const MappedRegion& r) { EXPECT_EQ(r.end, 10000000000000000001u); }},
      {"sample=a.wav trigger=release_key lorand=0.25 seq_position=2", "",
       [](const MappedRegion& r) {
         // The release trigger is stored as the number 1, and the random range in thousandths, so
         // 0.25 becomes 250.
         EXPECT_EQ(r.trigger, 1);
         EXPECT_EQ(r.lorand_milli, 250);
         EXPECT_EQ(r.seq_position, 2);
       }},
      {"sample=a.wav sw_last=c1 group_label= region_label= Pizz ", "",
       [](const MappedRegion& r) {
         // c1 is 12 * 2 = 24. The empty group_label must not win over region_label, and the spaces
         // around the label are trimmed.
         EXPECT_EQ(r.sw_last, 24);
         EXPECT_EQ(r.label, "Pizz");
       }},
  };
  for (const Case& c : cases) {
    const Mapped m = map_one(c.opcodes, c.control);
    // ASSERT, not EXPECT: the check on the next line dereferences the region.
    ASSERT_TRUE(m.region) << c.opcodes;
    c.check(*m.region);
  }
  // The region asks for a loop but gives no points, and a.wav here is plain text with none in its
  // header either. The request is then reported as ignored and the region is kept.
  EXPECT_EQ(
      map_one("sample=a.wav loop_mode=loop_continuous").report.ignored.at("loop_mode without loop points"),
      1u);
  EXPECT_EQ(map_one("sample=a.wav trigger=first").report.ignored.at("trigger=first (played as attack)"), 1u);
  // Letters are read in either case, with sharps and flats: Bb2 is 36 + 11 - 1 = 46 and a#3 is 57
  // + 1 = 58. A letter without an octave is no note at all.
  EXPECT_EQ(sfz_note_value("Bb2"), 46);
  EXPECT_EQ(sfz_note_value("C-1"), 0);
  EXPECT_EQ(sfz_note_value("a#3"), 58);
  EXPECT_FALSE(sfz_note_value("c"));
}

// A whole .sfz mapped; samples named in `files` exist (as non-audio bytes).
SfzMapped map_doc(const std::string& text, const std::string& name,
                  const std::vector<std::string>& files = {"a.wav", "b.wav"}) {
  TempDir dir;
  // The bytes are not audio, so whatever is tested through this helper has to work without
  // decoding a sample.
  for (const auto& f : files) write_text(dir.path() / f, "x");
  write_text(dir.path() / "in.sfz", text);
  auto doc = sfz_parse(dir.path() / "in.sfz");
  // EXPECT is used because ASSERT cannot appear in a function that returns a value. If the parse
  // failed, the dereference below would not be valid.
  EXPECT_TRUE(doc);
  return sfz_map_regions(dir.path() / "in.sfz", *doc, name);
}

// Checks how mapped regions are arranged into articulations, zones, velocity layers and round
// robins.
TEST(SfzMapRegions, LayersRoundRobinsZonesAndStacking) {
  const SfzMapped two = map_doc(
      "<region> sample=a.wav key=60 lovel=1 hivel=63\n<region> sample=b.wav key=60 lovel=80\n", "Pad");
  const auto& z = two.manifest.articulations.at(0).zones.at(0);
  ASSERT_EQ(z.layers.size(), 2u);
  // The regions leave velocities 64 to 79 uncovered. The lower layer is stretched up to 79, just
  // under the next one, so that no velocity is silent.
  EXPECT_EQ(z.layers[0].vel, (std::array<uint8_t, 2>{1, 79}));
  EXPECT_EQ(z.layers[1].vel, (std::array<uint8_t, 2>{80, 127}));
  // Written in reverse order on purpose: the round robin has to follow seq_position, not the order
  // in the file.
  const SfzMapped rr =
      map_doc("<region> sample=b.wav seq_position=2\n<region> sample=a.wav seq_position=1\n", "Pad");
  const auto& layer = rr.manifest.articulations.at(0).zones.at(0).layers.at(0);
  ASSERT_EQ(layer.rr.size(), 2u);
  EXPECT_TRUE(layer.rr[0].files.at("main").ends_with("a.wav"));
  // Two regions cover keys 60 and 61 at every velocity with nothing to choose between them. That
  // makes two cells, one per key, which is the count the note has to give.
  const SfzMapped stacked =
      map_doc("<region> sample=a.wav lokey=60 hikey=61\n<region> sample=b.wav lokey=60 hikey=61\n", "Pad");
  EXPECT_NE(
      std::find(
          stacked.report.notes.begin(), stacked.report.notes.end(),
          "2 key/velocity cells had regions that sound together in the SFZ (unison or layered); they became "
          "round robins (one plays per note)"),
      stacked.report.notes.end());
  // With pitch_keytrack=0 the sample sounds the same at each key. A zone spanning several keys
  // would transpose it, so keys 60, 61 and 62 each get a zone of their own.
  const SfzMapped pinned = map_doc("<region> sample=a.wav lokey=60 hikey=62 pitch_keytrack=0\n", "Pad");
  ASSERT_EQ(pinned.manifest.articulations.at(0).zones.size(), 3u);
  const SfzMapped transposed = map_doc("<region> sample=a.wav key=60 transpose=-12 tune=30\n", "Pad");
  const Sample& s = transposed.manifest.articulations[0].zones[0].layers[0].rr[0];
  // The region plays key 60 at -1200 + 30 = -1170 cents, so the recording matches key 60 + 11.7 =
  // 71.7. The nearest key is 72, and the sample lies 30 cents below it, hence the negative tuning.
  EXPECT_EQ(s.root, 72);
  EXPECT_FLOAT_EQ(s.tune_cents, -30.0f);
  // A root the keyboard does not hold is said, not left to play two octaves off: the note and the count
  // of samples (one a key where the tuning differs by key).
  const auto far = [](const SfzMapped& m) -> std::string {
    // Matches on the end of the sentence because the count in front of it is what the cases
    // compare. The text up to the first space is that count.
    for (const std::string& n : m.report.notes)
      if (n.ends_with(" samples are tuned further from a key than an instrument holds (100 cents); they play "
                      "out of tune"))
        return n.substr(0, n.find(' '));
    return "none";
  };
  // Key 0 played 24 semitones up would need a root of -24, and key 127 played 24 down one of 151;
  // both are off the keyboard. In the third row each of the keys 0 to 10 needs a root 12 below
  // itself, from -12 to -2, so all 11 samples count. The last row needs 71.7, which key 72 holds
  // with 30 cents to spare no one notices as an error.
  const std::pair<const char*, const char*> cases[] = {
      {"key=0 transpose=24", "1"},
      {"key=127 transpose=-24", "1"},
      {"lokey=0 hikey=10 pitch_keycenter=69 pitch_keytrack=0 transpose=12", "11"},
      {"key=60 transpose=-12 tune=30", "none"}};
  for (const auto& [region, count] : cases)
    EXPECT_EQ(far(map_doc(std::string("<region> sample=a.wav ") + region + "\n", "Pad")), count) << region;
}

// A region handed over with a number that has no pitch plays its sample as recorded at its key, never a
// NaN cast to a key nor a tuning the manifest cannot hold.
TEST(SfzMapRegions, ZonesOfARegionWithoutAPitchPlayTheSampleAtItsKey) {
  // These values go straight to build_zones because map_region never lets non-finite numbers
  // through, as the Conversions rows show.
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double root, keytrack, tune_cents;
  } cases[] = {
      {60.0, nan, 0.0}, {nan, 100.0, 0.0}, {60.0, inf, -inf}, {60.0, 100.0, inf}, {60.0, 100.0, 1e308}};
  // The rows reach a useless pitch in different ways. With root 60 and key 62, an infinite
  // keytrack plus a tuning of minus infinity gives NaN only once the two are added, and 1e308 is
  // finite as a double but too large for a float.
  for (const Case& c : cases) {
    MappedRegion r;
    r.path = "a.wav";
    // Key 62 differs from the usual root of 60, so a zone root of 62 can only have come from the
    // key.
    r.lokey = r.hikey = 62;
    r.root = c.root;
    r.keytrack = c.keytrack;
    r.tune_cents = c.tune_cents;
    std::map<std::string, uint64_t> notes;
    SfzMapState state;
    std::set<const MappedRegion*> used, capped;
    const std::vector<Zone> zones = build_zones({&r}, notes, state, used, capped);
    ASSERT_EQ(zones.size(), 1u);
    EXPECT_EQ(zones[0].root, 62) << c.root << " " << c.keytrack << " " << c.tune_cents;
    const Sample& s = zones[0].layers.at(0).rr.at(0);
    // The sample carries no root of its own, so the zone's root of 62 stands and the key plays the
    // recording unshifted.
    EXPECT_FALSE(s.root) << c.root << " " << c.keytrack << " " << c.tune_cents;
    EXPECT_EQ(s.tune_cents, 0.0f) << c.root << " " << c.keytrack << " " << c.tune_cents;
  }
}

TEST(SfzMapRegions, KeyswitchPlansReleasesAndProfiles) {
  // Keys 24 and 25 share a label, 26 has none but is the default, and the release region names no
  // keyswitch at all. Together these exercise naming, ordering and sharing.
  const SfzMapped ks = map_doc(
      "<region> sample=a.wav sw_last=24 sw_label=Sustain\n<region> sample=a.wav sw_last=25 sw_label=Sustain\n"
      "<region> sample=b.wav sw_last=26 sw_default=26\n<region> sample=b.wav trigger=release\n",
      "Strings");
  std::vector<std::string> ids;
  for (const auto& a : ks.manifest.articulations) ids.push_back(a.id);
  // The default keyswitch comes first and, lacking a label, is named after its key. The second
  // Sustain gets its key number as a suffix because ids must differ. The release region has no
  // sw_last, so it is repeated for each of the three articulations, with the releases after all
  // the attacks.
  EXPECT_EQ(ids, (std::vector<std::string>{"keyswitch-d1", "sustain", "sustain-25", "keyswitch-d1-release",
                                           "sustain-release", "sustain-25-release"}));
  EXPECT_NE(std::find(ks.report.notes.begin(), ks.report.notes.end(),
                      "3 keyswitches (C1, C#1, D1); regions without sw_last play in every articulation"),
            ks.report.notes.end());
  EXPECT_EQ(ks.manifest.play.at("release_noise"), 1.0);

  // Profile and family depend on the name together with the range. Jazz Bass starts on its lowest
  // string, 28, and its top key gives 67 - 43 = 24 frets. Bassoon and Upright Double Bass both
  // contain "bass" yet must not get strings. Low Guitar keeps its family but not the fretted
  // profile, because 30 lies below the lowest open string, 40. Nylon Guitar ends at 60, below its
  // highest open string, and still gets 21 frets.
  struct Case {
    std::string name, sfz, profile, family;
    std::vector<uint8_t> opens;
    uint8_t frets;
  } cases[] = {
      {"Jazz Bass",
       "<region> sample=a.wav lokey=28 hikey=67 pitch_keycenter=28\n",
       "fretted",
       "bass",
       {28, 33, 38, 43},
       24},
      {"Upright Double Bass", "<region> sample=a.wav\n", "generic", "", {}, 0},
      {"Bassoon", "<region> sample=a.wav\n", "generic", "", {}, 0},
      {"Low Guitar", "<region> sample=a.wav pitch_keycenter=30\n", "generic", "guitar", {}, 0},
      {"Nylon Guitar",
       "<region> sample=a.wav pitch_keycenter=40 lokey=40 hikey=60\n",
       "fretted",
       "guitar",
       {40, 45, 50, 55, 59, 64},
       21},
      {"Grand", "<region> sample=a.wav\n<control> x=1\n", "generic", "", {}, 0},
      {"Rhodes", "<region> sample=a.wav\n", "keys", "piano", {}, 0},
  };
  for (const Case& c : cases) {
    const SfzMapped m = map_doc(c.sfz, c.name);
    EXPECT_EQ(m.manifest.profile, c.profile) << c.name;
    EXPECT_EQ(m.manifest.family, c.family) << c.name;
    // Stays empty when there is no fretted block, so the comparison after the block also proves
    // that the generic and keys rows have no strings.
    std::vector<uint8_t> opens;
    if (m.manifest.fretted) {
      for (const auto& s : m.manifest.fretted->strings) opens.push_back(s.open);
      EXPECT_EQ(m.manifest.fretted->frets, c.frets) << c.name;
      EXPECT_EQ(m.manifest.play.at("legato"), 0.0);
    }
    EXPECT_EQ(opens, c.opens) << c.name;
  }
  const SfzMapped low = map_doc("<region> sample=a.wav pitch_keycenter=30\n", "Low Guitar");
  // Key 30 is 24 + 6, that is F#1. The note has to be the last one in the report.
  EXPECT_EQ(low.report.notes.back(),
            "guitar goes below a standard tuning (lowest sample F#1): plays as generic, not on strings");
}

TEST(SfzMapRegions, ManyCopiesOfOneRegionAreCappedWithAReason) {
  // 300 regions over every key and velocity, each pinned per key: 128 x 300 samples.
  std::string text;
  // A keytrack of 50 changes the tuning from key to key, which forces one zone per key. Distinct
  // seq_position values keep all the regions as round robins of the same cell.
  for (int i = 0; i < 300; ++i)
    text += "<region> sample=a.wav pitch_keytrack=50 seq_position=" + std::to_string(i) + "\n";
  const SfzMapped m = map_doc(text, "Pad");
  uint64_t samples = 0;
  for (const auto& a : m.manifest.articulations)
    for (const auto& z : a.zones)
      for (const auto& l : z.layers) samples += l.rr.size();
  // The upper limit alone would also be met by an instrument with no samples, so the next line
  // demands that some were kept.
  EXPECT_LE(samples, kSfzMaxSamples);
  EXPECT_GT(samples, 0u);
  EXPECT_EQ(m.report.imported_regions, 300u);  // every region landed in the zones that fit
  // 600 pinned regions over keys 0..126 fill the budget before key 127, whose own region is left out.
  std::string wide;
  for (int i = 0; i < 600; ++i)
    wide +=
        "<region> sample=a.wav pitch_keytrack=0 lokey=0 hikey=127 seq_position=" + std::to_string(i) + "\n";
  // Sits only on the last key, so once the limit is reached on lower keys it has nowhere to go.
  wide += "<region> sample=b.wav key=127 pitch_keytrack=0\n";
  const SfzMapped capped = map_doc(wide, "Pad");
  uint64_t kept = 0;
  for (const auto& z : capped.manifest.articulations.at(0).zones)
    for (const auto& l : z.layers) kept += l.rr.size();
  EXPECT_LE(kept, kSfzMaxSamples);
  // A region counts as skipped only if none of its keys found room. The 600 wide regions lost some
  // keys but kept others, so they count as imported.
  EXPECT_EQ(capped.report.skipped.at(kSkipTooManySamples), 1u);
  EXPECT_EQ(capped.report.imported_regions, 600u);
}

// An unset id, name or license leaves the choice to the import, which is different from passing an
// empty string.
SfzImportOptions opts(bool copy, std::optional<std::string> id = std::nullopt,
                      std::optional<std::string> name = std::nullopt,
                      std::optional<std::string> license = std::nullopt) {
  SfzImportOptions o;
  o.copy = copy;
  o.id = std::move(id);
  o.name = std::move(name);
  o.license = std::move(license);
  return o;
}

// Sources and library are siblings under one temporary folder. Neither is created here, so a test
// can tell whether an import made the library folder at all.
class SfzImport : public ::testing::Test {
 protected:
  TempDir root;
  fs::path src() const { return root.path() / "src"; }
  fs::path library() const { return root.path() / "lib"; }
};

// Reads the header bytes directly, so the check covers what is stored in the file and not what the
// audio reader hands back. Returns 0 for a short file or one without the FLAC marker and then
// leaves bits alone, so callers set it beforehand. 42 bytes are the marker (4), the block header
// (4) and STREAMINFO (34).
uint32_t flac_rate(const fs::path& f, uint32_t& bits) {
  const std::string b = read_bytes(f);
  if (b.size() < 42 || b.substr(0, 4) != "fLaC") return 0;
  // Through unsigned char first: a plain char of 0x80 or more may be negative and would spread
  // ones into the upper bits.
  const auto u = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(b[i])); };
  // STREAMINFO follows the 4-byte block header: rate (20 bits), channels - 1 (3), bits - 1 (5).
  const size_t s = 8 + 10;
  // For 48000, which is 0x0BB80, the bytes are 0x0B and 0xB8 and the next upper half is 0: 45056 +
  // 2944 + 0.
  const uint32_t rate = (u(s) << 12) | (u(s + 1) << 4) | (u(s + 2) >> 4);
  // The five bits straddle two bytes. 24-bit audio is stored as 23: a low bit of 1 gives 16, the
  // next upper half gives 7, and 1 is added.
  bits = (((u(s + 2) & 1) << 4) | (u(s + 3) >> 4)) + 1;
  return rate;
}

TEST_F(SfzImport, CopiesAt48kHz24BitWithLoopPointsMovedAndWritesTheReport) {
  // Half a second at 44,100 Hz is 22,050 frames. The rate differs from 48 kHz so that loop points
  // have to be rescaled.
  ASSERT_TRUE(sox_sine(src() / "Samples" / "c4.wav", 261.63, 0.5, 44100));
  write_text(src() / "LICENSE.txt", "Creative Commons Attribution 4.0");
  // The folder ends in a backslash and the sample is spelled C4.WAV while the file is c4.wav; both
  // have to resolve. The regions on keys 61 and 62 use the same uncut file, and one region names a
  // file that is missing.
  write_text(
      src() / "grand_piano-mk2.sfz",
      "<control> default_path=Samples\\\n<region> sample=C4.WAV offset=500 loop_mode=loop_continuous "
      "loop_start=1000 loop_end=4999 key=60\n<region> sample=c4.wav key=61\n<region> sample=missing.wav\n"
      "<region> sample=c4.wav key=62\n"
      "<curve> x=1\n");
  auto result = sfz_import(src() / "grand_piano-mk2.sfz", library(), opts(true));
  ASSERT_TRUE(result) << result.error();
  // The id comes from the file name with the underscore turned into a hyphen, and the display name
  // from the same words capitalised.
  EXPECT_EQ(result->folder, library() / "grand-piano-mk2");
  EXPECT_EQ(result->manifest.name, "Grand Piano Mk2");
  EXPECT_EQ(result->manifest.license, "CC-BY-4.0");
  EXPECT_EQ(result->manifest.made.at("samples"), "copied");
  EXPECT_EQ(result->report.regions, 4u);
  EXPECT_EQ(result->report.imported_regions, 3u);
  EXPECT_EQ(result->report.skipped.at("sample file not found"), 1u);
  EXPECT_EQ(result->report.skipped_headers.at("curve"), 1u);
  // Three regions were imported but only two different cuts of c4.wav are needed, one from frame
  // 500 and one from the start.
  EXPECT_EQ(result->report.notes.back(), "copied 2 samples into the instrument folder as 48 kHz 24-bit FLAC");
  EXPECT_EQ(result->manifest.about,
            "Sampled piano: 1 velocity layer. Imported from grand_piano-mk2.sfz (3 regions).");
  const auto& zones = result->manifest.articulations.at(0).zones;
  ASSERT_EQ(zones.size(), 3u);
  const Sample& looped = zones[0].layers[0].rr[0];
  EXPECT_EQ(looped.files.at("main"), "samples/0000-c4.flac");
  // Points are first moved by the cut, then rescaled: (1000 - 500) * 48000 / 44100 is 544.2, so
  // 544, and the exclusive end (5000 - 500) gives 4897.96, so 4898.
  EXPECT_EQ(looped.loop_frames, (std::array<uint64_t, 2>{544, 4898}));
  // The first 500 frames are already cut from the copy. An offset left in the manifest would skip
  // them a second time.
  EXPECT_FALSE(looped.offset);
  EXPECT_EQ(zones[1].layers[0].rr[0].files.at("main"), "samples/0001-c4.flac");
  EXPECT_EQ(zones[2].layers[0].rr[0].files.at("main"), "samples/0001-c4.flac");  // the same cut, copied once
  for (const char* f : {"samples/0000-c4.flac", "samples/0001-c4.flac"}) {
    uint32_t bits = 0;
    EXPECT_EQ(flac_rate(result->folder / f, bits), 48000u) << f;
    EXPECT_EQ(bits, 24u) << f;
  }
  auto cut = audio_open(result->folder / "samples/0000-c4.flac");
  ASSERT_TRUE(cut);
  // Two frames of leeway allow for rounding in the resampler around the expected 23,455.8.
  EXPECT_NEAR(static_cast<double>(cut->channels[0].size()), (22050.0 - 500.0) * 48000.0 / 44100.0, 2.0);
  EXPECT_TRUE(fs::exists(result->folder / "LICENSE.txt"));
  const std::string report = read_bytes(result->folder / "sfz-import.json");
  // Checked as text because parsing would hide the key order and the indentation. The range covers
  // imported regions only: the one with the missing sample has no key limits and would otherwise
  // widen it to the whole keyboard.
  EXPECT_TRUE(report.starts_with("{\n  \"sfz\": ")) << report;
  EXPECT_NE(report.find("\"range\": [\n    60,\n    62\n  ]"), std::string::npos) << report;
  EXPECT_EQ(Json::parse(report)["skipped"]["sample file not found"], 1);
  // Reads the instrument back from disk, which proves that the saved manifest and its file paths
  // work, not just the result in memory.
  auto read = instrument_manifest_read(result->folder);
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE(instrument_problems(*read, result->folder).empty());
}

TEST_F(SfzImport, FailuresWithTheirSentences) {
  // The sample sits in a group, and a group without a region plays nothing.
  write_text(src() / "empty.sfz", "<group> sample=a.wav\n");
  write_text(src() / "nosample.sfz", "<region>\n<region>\n<region>\n<region> sample=\n");
  write_text(src() / "x.sfz", "<region> sample=a.wav\n");
  write_text(src() / "a.wav", "x");
  // Opening a named pipe for reading waits until something writes to it, so the import has to
  // refuse it by file type or this test would hang.
  ASSERT_EQ(mkfifo((src() / "pipe.sfz").c_str(), 0600), 0);
  struct Case {
    fs::path path;
    SfzImportOptions options;
    std::string error;
  } cases[] = {
      {src() / "empty.sfz",
       {},
       (src() / "empty.sfz").string() +
           " gave no playable instrument: it has no <region>s (an #include fragment?)"},
      {src() / "nosample.sfz",
       {},
       (src() / "nosample.sfz").string() +
           " gave no playable instrument: none of its 4 regions could be used ({\"no sample\": 4})"},
      {src(), {}, src().string() + " is not an SFZ file"},
      {src() / "pipe.sfz", {}, (src() / "pipe.sfz").string() + " is not an SFZ file"},
      {src() / "x.sfz", opts(false, std::nullopt, "***"), "give the instrument an id"},
  };
  // In the last row the name "***" holds no character an id could be built from, so the import
  // asks for one.
  for (const Case& c : cases) {
    auto r = sfz_import(c.path, library(), c.options);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error(), c.error);
  }
  // None of the refusals may leave a trace, not even an empty library folder.
  EXPECT_FALSE(fs::exists(library()));
}

TEST_F(SfzImport, NeverReplacesTheUsersOwnInstrumentOrItsSources) {
  write_text(src() / "a.wav", "x");
  write_text(src() / "Grand Piano.sfz", "<region> sample=a.wav\n");
  // "Grand Piano.sfz" gives the id grand-piano, so the import aims at this very folder. Its
  // manifest carries nothing that marks it as made by an import.
  write_text(library() / "grand-piano" / "instrument.json", R"({"id":"mine","name":"My Grand"})");
  write_text(library() / "grand-piano" / "samples" / "c4.wav", "precious");
  auto r = sfz_import(src() / "Grand Piano.sfz", library(), opts(true));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("already holds an instrument or files that no SFZ import made"), std::string::npos)
      << r.error();
  EXPECT_EQ(read_bytes(library() / "grand-piano" / "samples" / "c4.wav"), "precious");
  EXPECT_EQ(read_bytes(library() / "grand-piano" / "instrument.json"), R"({"id":"mine","name":"My Grand"})");

  // An SFZ whose samples sit under an earlier import's folder is refused before anything moves.
  ASSERT_TRUE(sox_sine(src() / "b.wav", 300.0, 0.2));
  write_text(src() / "kit.sfz", "<region> sample=b.wav\n");
  auto first = sfz_import(src() / "kit.sfz", library(), opts(true));
  ASSERT_TRUE(first) << first.error();
  // This SFZ plays a sample that the first import copied. Importing it under the id kit would
  // replace the folder its own source lies in.
  write_text(library() / "kit" / "samples" / "inner.sfz", "<region> sample=0000-b.flac\n");
  auto inner = sfz_import(library() / "kit" / "samples" / "inner.sfz", library(), opts(true, "kit"));
  ASSERT_FALSE(inner);
  EXPECT_NE(inner.error().find("which the import replaces"), std::string::npos) << inner.error();
  EXPECT_TRUE(fs::exists(library() / "kit" / "samples" / "0000-b.flac"));

  // A re-import whose copy fails leaves the earlier import playable.
  write_text(src() / "kit.sfz", "<region> sample=b.wav\n<region> sample=a.wav key=70\n");
  // a.wav is not audio, so the copy fails on the second region, after b.wav could be read. The
  // finished folder must not be touched until every copy has succeeded.
  auto broken = sfz_import(src() / "kit.sfz", library(), opts(true));
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with((src() / "a.wav").string() + ": ")) << broken.error();
  EXPECT_TRUE(instrument_manifest_read(library() / "kit"));
  EXPECT_TRUE(fs::exists(library() / "kit" / "samples" / "0000-b.flac"));
  // A successful re-import replaces it.
  write_text(src() / "kit.sfz", "<region> sample=b.wav volume=1e999\n");
  // Switching from copied to in place also has to remove the copied samples, as the manifest no
  // longer refers to them.
  auto again = sfz_import(src() / "kit.sfz", library(), opts(false));
  ASSERT_TRUE(again) << again.error();
  auto m = instrument_manifest_read(library() / "kit");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->made.at("samples"), "in place");
  EXPECT_FALSE(fs::exists(library() / "kit" / "samples"));
  // The earlier import set aside under its hidden name is gone once the new one is in.
  for (const auto& e : fs::directory_iterator(library()))
    EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path();
}

// Finite numbers too large for the stored floats: the instrument still loads, and the corrected SFZ
// imports again under the same id (the earlier folder's manifest must read to show it is the import's).
TEST_F(SfzImport, HugeNumbersGiveAnInstrumentThatLoadsAndImportsAgain) {
  ASSERT_TRUE(sox_sine(src() / "a.wav", 440.0, 0.1));
  // 1e39 exceeds the largest float, about 3.4e38. In the last row key 62 is two keys from its
  // root, so an unclamped keytrack of 1e308 would double to infinity even as a double.
  const char* cases[] = {
      "tune=1e39",
      "transpose=-1e39",
      "volume=1e39",
      "global_volume=-1e39",
      "lokey=60 hikey=61 pitch_keycenter=60 pitch_keytrack=1e308",
      "key=62 pitch_keycenter=60 pitch_keytrack=1e308 transpose=-1e307",
  };
  int n = 0;
  for (const char* region : cases) {
    // A library folder per case, so one case's instrument cannot affect the next.
    const fs::path lib = library() / std::to_string(n++);
    write_text(src() / "inst.sfz", std::string("<region> sample=a.wav ") + region + "\n");
    auto first = sfz_import(src() / "inst.sfz", lib, opts(false, "probe"));
    ASSERT_TRUE(first) << region << ": " << first.error();
    auto read = instrument_manifest_read(first->folder);
    EXPECT_TRUE(read) << region << ": " << read.error();
    // Stands for the user correcting the file. The second import may replace the folder only if
    // the first manifest can be read and shows that an import made it.
    write_text(src() / "inst.sfz", "<region> sample=a.wav\n");
    auto again = sfz_import(src() / "inst.sfz", lib, opts(false, "probe"));
    ASSERT_TRUE(again) << region << ": " << again.error();
    EXPECT_TRUE(instrument_manifest_read(again->folder)) << region;
  }
}

// A re-import replaces what the import made and keeps what the user put beside it; a half-built import
// of another process still running is left alone, a dead one's is cleared.
TEST_F(SfzImport, AReImportKeepsTheUsersFilesAndOtherImportsStagingFolders) {
  ASSERT_TRUE(sox_sine(src() / "b.wav", 300.0, 0.2));
  write_text(src() / "tones.sfz", "<region> sample=b.wav\n");
  // Staging folder names carry the id and the process number. This test's own process is certain
  // to be running, so the folder has to count as in use.
  const fs::path running = library() / (".import-tones-" + std::to_string(::getpid()) + "-999");
  const fs::path dead = library() / ".import-tones-999999999-0";  // beyond any process id
  write_text(running / "samples" / "half.flac", "half");
  write_text(dead / "samples" / "half.flac", "half");
  // Each round also imports over the previous round's result, so the order covers both in place to
  // copied and copied to in place.
  for (const bool copy : {false, true, false}) {
    auto first = sfz_import(src() / "tones.sfz", library(), opts(copy));
    ASSERT_TRUE(first) << first.error();
    // Files no import made, one in a subfolder and one at the top, since both have to survive the
    // replacement.
    write_text(first->folder / "art" / "cover.png", "png");
    write_text(first->folder / "notes.txt", "mic: close");
    auto again = sfz_import(src() / "tones.sfz", library(), opts(copy));
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(read_bytes(again->folder / "art" / "cover.png"), "png") << copy;
    EXPECT_EQ(read_bytes(again->folder / "notes.txt"), "mic: close") << copy;
    // Copied samples belong to the import, not to the user: present after a copying round, gone
    // after an in-place one.
    EXPECT_EQ(fs::exists(again->folder / "samples"), copy);
    EXPECT_TRUE(instrument_manifest_read(again->folder)) << copy;
  }
  EXPECT_EQ(read_bytes(running / "samples" / "half.flac"), "half");
  EXPECT_FALSE(fs::exists(dead));

  // An import killed after its swap left the old folder aside: the next one clears it, and what the user
  // had added there that the instrument lacks moves on rather than go with it.
  const fs::path aside = library() / ".replaced-tones-999999999-0";
  write_text(aside / "mix-notes.txt", "room mic -3 dB");
  // An import's own product, unlike the notes beside it, so it must go with the old folder and not
  // be carried over.
  write_text(aside / "samples" / "old.flac", "old");
  ASSERT_TRUE(sfz_import(src() / "tones.sfz", library(), opts(false)));
  EXPECT_FALSE(fs::exists(aside));
  EXPECT_EQ(read_bytes(library() / "tones" / "mix-notes.txt"), "room mic -3 dB");
  // The last import kept its samples in place, so a samples folder here could only have come from
  // the one set aside.
  EXPECT_FALSE(fs::exists(library() / "tones" / "samples"));
}

// A copy is refused, and nothing reaches the library, for a file whose header lies about its rate
// (9.6 KB that would be stretched to 48,000 times its length) and for one longer than a zone holds.
TEST_F(SfzImport, ACopyOfALyingOrOverlongFileIsRefusedWithItsSentence) {
  struct Case {
    const char* file;
    test::WavHeader header;
    size_t data_bytes;
    std::string error;  // after "{source}: "
  };
  // The second file holds 601 seconds at 1,000 frames a second and two bytes a frame, one second
  // over the limit. Its rate is the lowest that can be read, so it passes the rate check and fails
  // on length alone.
  const Case cases[] = {
      {"one-hz.wav",
       {.rate = 1},
       9600,
       "one-hz.wav declares a sample rate of 1 Hz; audio from 1,000 to 768,000 Hz can be read"},
      {"overlong.wav",
       {.rate = 1000},
       2 * 1000 * 601,
       "the file is longer than 10 minutes, the most a zone's sample holds"},
  };
  fs::create_directories(src());
  for (const Case& c : cases) {
    test::write_bytes(src() / c.file, test::wav_with_header(c.header, c.data_bytes));
    write_text(src() / "lying.sfz", std::string("<region> sample=") + c.file + "\n");
    auto r = sfz_import(src() / "lying.sfz", library(), opts(true));
    ASSERT_FALSE(r) << c.file;
    EXPECT_EQ(r.error(), (src() / c.file).string() + ": " + c.error);
    // The copy fails before the instrument is put in place, so no folder with its id may appear.
    EXPECT_FALSE(fs::exists(library() / "lying")) << c.file;
  }
}

TEST_F(SfzImport, LicenceScanOrderAndLimits) {
  write_text(src() / "a.wav", "x");
  // The SFZ sits two folders below the licence file, so the scan has to climb to find it.
  write_text(src() / "deep" / "one" / "two" / "in.sfz", "<region> sample=../../../a.wav\n");
  write_text(src() / "deep" / "licence", "CC BY 3.0");
  auto r = sfz_import(src() / "deep" / "one" / "two" / "in.sfz", library(), opts(false));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->manifest.license, "CC-BY-3.0");
  // The nearest folder now has a readme of its own, with a licence name only after its first 2
  // MiB.
  write_text(src() / "deep" / "one" / "two" / "README", std::string(2 << 20, 'a') + "CC0");
  // A new id, so this result does not come from the instrument imported before.
  auto big = sfz_import(src() / "deep" / "one" / "two" / "in.sfz", library(), opts(false, "big"));
  ASSERT_TRUE(big);
  EXPECT_EQ(big->manifest.license, "");  // a 2 MiB readme is not read; the search stops at its folder
  auto forced =
      sfz_import(src() / "deep" / "one" / "two" / "in.sfz", library(), opts(false, "f", std::nullopt, ""));
  ASSERT_TRUE(forced);
  EXPECT_EQ(forced->manifest.license, "");
}

// An SFZ library in a folder whose name is Latin-1 bytes. Kept in place, instrument.json would name its
// samples with U+FFFD and they would be silent: refused before anything is made or replaced. Copied,
// the samples are read from their real files.
TEST_F(SfzImport, SamplesInAFolderNamedInAnotherEncodingAreCopiedNotKeptInPlace) {
  // The byte E9 is an accented e in Latin-1, but on its own it is not valid UTF-8.
  const fs::path cafe = src() / "Caf\xE9";
  ASSERT_TRUE(sox_sine(cafe / "tone.wav", 440.0, 0.2));
  write_text(cafe / "tones.sfz", "<region> sample=tone.wav key=60\n");
  // The message has to be valid text itself, so it shows the replacement character where the bad
  // byte stood.
  const std::string refusal = "cannot use " + (src() / "Caf\uFFFD" / "tone.wav").string() +
                              ": its name is not UTF-8 text, so it could not be found again once saved; "
                              "rename the file (or its folder) and try again, or import the SFZ with its "
                              "samples copied";

  auto in_place = sfz_import(cafe / "tones.sfz", library(), opts(false));
  ASSERT_FALSE(in_place);
  EXPECT_EQ(in_place.error(), refusal);
  EXPECT_FALSE(fs::exists(library()));

  auto copied = sfz_import(cafe / "tones.sfz", library(), opts(true));
  // Copying works because the manifest then names files inside the instrument folder, and the
  // source folder's name is not needed to find them.
  ASSERT_TRUE(copied) << copied.error();
  auto read = instrument_manifest_read(copied->folder);
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE(instrument_problems(*read, copied->folder).empty());
  const std::string file = read->articulations.at(0).zones.at(0).layers.at(0).rr.at(0).files.at("main");
  auto sound = audio_open(copied->folder / file);
  ASSERT_TRUE(sound) << file << ": " << sound.error();
  EXPECT_EQ(sound->channels.at(0).size(), 9600u);  // 0.2 s at 48 kHz

  // Over the copied instrument, an in-place import is refused and leaves it as it was.
  const std::string saved = read_bytes(copied->folder / "instrument.json");
  auto again = sfz_import(cafe / "tones.sfz", library(), opts(false));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), refusal);
  EXPECT_EQ(read_bytes(copied->folder / "instrument.json"), saved);
  EXPECT_TRUE(fs::exists(copied->folder / file));
  // Only the instrument itself may be in the library: the refused import must leave neither a
  // staging folder nor an old one set aside.
  for (const auto& e : fs::directory_iterator(library())) EXPECT_EQ(e.path(), copied->folder);
}

TEST(TitleWords, SplitsAndCapitalises) {
  // Hyphen, underscore and dot all separate words.
  EXPECT_EQ(title_words("old-upright_bass.close"), "Old Upright Bass Close");
  // Only the first letter of a word is raised. A capital inside a word neither splits it nor is
  // lowered.
  EXPECT_EQ(title_words("fooBar"), "FooBar");
  // Separators alone make no words, so the title is empty and has no stray spaces.
  EXPECT_EQ(title_words("__"), "");
}

}  // namespace
}  // namespace vq
