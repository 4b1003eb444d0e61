// The chord tool's panel, window-less over a fake port: next-chord suggestions, the PROGRESSIONS
// card and the sound cards' values and writes.
#include "panels/fenwyr/fenwyr_panel.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/fenwyr/audition.h"
#include "engine/fenwyr/fenwyr_device.h"
#include "engine/fenwyr/progressions.h"
#include "panels/fenwyr/fenwyr_style.h"
#include "tests/panels/drawn_glyphs.h"
#include "tests/panels/fake_frames.h"
#include "tests/panels/fenwyr/fenwyr_rig.h"
#include "tools/alloc_counter/alloc_counter.h"

namespace vq {
namespace {

using Event = test::FakeStore::Event;

// A symbol that cannot be read fails the test here, and a default chord keeps the caller running.
Chord chord_of(const char* symbol) {
  const Result<Chord> c = parse_chord_symbol(symbol);
  EXPECT_TRUE(c) << symbol;
  return c ? *c : Chord{};
}

// Builds a chord set by hand. In the suggestions the main chords count from slot 0 and the colour
// chords from slot 14, however few main ones there are.
SetChords set_of(std::vector<const char*> main, std::vector<const char*> colour, const Key& key) {
  SetChords s;
  for (const char* m : main) s.main.push_back(chord_of(m));
  for (const char* c : colour) s.colour.push_back(chord_of(c));
  s.key = key;
  return s;
}

// Returns a pointer into the vector given, or null when the slot was not suggested. The vector has
// to outlive the pointer, which is why the tests keep each result in a named variable.
const NextCandidate* find(const std::vector<NextCandidate>& v, size_t slot) {
  for (const NextCandidate& c : v)
    if (c.slot == slot) return &c;
  return nullptr;
}

constexpr Key kCMajor{0, {0, 0}};
constexpr Key kAMinor{1, {5, 0}};

TEST(FenwyrSuggest, HarmonicFunctions) {
  struct Case {
    const char* chord;
    Key key;
    // As the table has it, 0 holds the tonic chords (C, Am), 1 the subdominants (F, Dm7), 2 the
    // dominants (G7, Bdim) and 3 the rest (F#). The quality counts as well as the root: in C major
    // Em is 0 but E7 is 2.
    int function;
  } cases[] = {
      {"C", kCMajor, 0},  {"Am", kCMajor, 0},  {"Eb", kCMajor, 0},    {"Em", kCMajor, 0},
      {"E7", kCMajor, 2}, {"G7", kCMajor, 2},  {"Bm7b5", kCMajor, 2}, {"Bdim", kCMajor, 2},
      {"F", kCMajor, 1},  {"Dm7", kCMajor, 1}, {"Bb", kCMajor, 1},    {"Bb", kAMinor, 1},
      {"G", kAMinor, 2},  {"F#", kCMajor, 3},  {"C#dim", kCMajor, 2}, {"Db", kCMajor, 1},
      {"Ab", kCMajor, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(harmonic_function(chord_of(c.chord), c.key), c.function) << c.chord;
}

TEST(FenwyrSuggest, WeightsAndReasonsAfterTheLastChord) {
  // The main chords take slots 0 to 6, so G7 is 4 and Am is 5; Cmaj7 is 14 and Fm is 15.
  const SetChords set = set_of({"C", "Dm", "Em", "F", "G7", "Am", "Bdim"}, {"Cmaj7", "Fm"}, kCMajor);
  // Empty moves leave the genre term out, so the weights below come from harmony alone.
  const GenreMoves none;
  const std::vector<NextCandidate> after_g7 = score_next_chords(chord_of("G7"), kCMajor, set, none);
  EXPECT_EQ(find(after_g7, 4), nullptr) << "the last chord itself is never suggested";
  const NextCandidate* c = find(after_g7, 0);
  ASSERT_NE(c, nullptr);
  // The same 1.0 + 0.45 + 0.6 as for Cmaj7 below, plus 0.05 for the one pitch class shared with
  // G7, the G.
  EXPECT_NEAR(c->weight, 2.1, 1e-9);
  EXPECT_EQ(c->reason, "the dominant resolves");
  // The list comes sorted with the greatest weight first.
  EXPECT_EQ(after_g7.front().slot, 0u);
  const NextCandidate* am = find(after_g7, 5);
  ASSERT_NE(am, nullptr);
  EXPECT_NEAR(am->weight, 0.6 + 0.45 + 0.2, 1e-9);
  EXPECT_EQ(am->reason, "deceptive: V to vi");
  // Colour chords: Cmaj7 shares C major's merit but one pitch class more, less 0.12.
  const NextCandidate* cmaj7 = find(after_g7, 14);
  ASSERT_NE(cmaj7, nullptr);
  // Cmaj7 shares G and B with G7, which gives 0.1. The sum is 2.03, so the plain C at 2.1 stays
  // ahead.
  EXPECT_NEAR(cmaj7->weight, 1.0 + 0.45 + 0.6 + 0.1 - 0.12, 1e-9);

  // The diminished chord resolves up a half step.
  const std::vector<NextCandidate> after_dim = score_next_chords(chord_of("Bdim"), kCMajor, set, none);
  const NextCandidate* to_c = find(after_dim, 0);
  ASSERT_NE(to_c, nullptr);
  // Nothing is added for shared notes: B, D, F and C, E, G have none in common.
  EXPECT_NEAR(to_c->weight, 0.35 + 0.45 + 0.6, 1e-9);
  EXPECT_EQ(to_c->reason, "the diminished chord resolves up a half step");

  // The same root with another quality is suggested, the chord itself is not.
  const std::vector<NextCandidate> after_c = score_next_chords(chord_of("C"), kCMajor, set, none);
  // Slot 0 holds the very chord just played, while Cmaj7 in slot 14 differs in quality and stays
  // in the list.
  EXPECT_EQ(find(after_c, 0), nullptr);
  ASSERT_NE(find(after_c, 14), nullptr);
  EXPECT_EQ(find(after_c, 14)->reason, "same root, new colour");

  // In a minor key V to the chord nine semitones up is no deceptive cadence.
  const SetChords minor = set_of({"Am", "Bdim", "C", "Dm", "E7", "F#m", "G"}, {}, kAMinor);
  // F#m lies nine semitones above A, as Am does above C, so the distance is the same as in the
  // deceptive case after G7; only the key's mode differs.
  const std::vector<NextCandidate> after_e7 = score_next_chords(chord_of("E7"), kAMinor, minor, none);
  const NextCandidate* fsm = find(after_e7, 5);
  ASSERT_NE(fsm, nullptr);
  EXPECT_EQ(fsm->reason, "root up a step");
  EXPECT_NEAR(fsm->weight, 0.6 + 0.45, 1e-9) << "F#m shares no pitch class with E7";
}

TEST(FenwyrSuggest, TheGenreTermAndTheOrderOfEqualWeights) {
  // F stands three times, in slots 1, 2 and 14, to show how equal chords are ordered.
  const SetChords set = set_of({"C", "F", "F", "Am", "G7", "Em", "Dm"}, {"F"}, kCMajor);
  GenreMoves moves;
  // Indexed by the root left and then the root reached, counted in semitones from C: 7 is G, 5 is
  // F, 0 is C.
  moves.pairs[7][5] = 1;  // G to F once in four moves from G
  moves.pairs[7][0] = 3;
  // The total the pairs are divided by: G to C has a share of 3/4 and G to F of 1/4.
  moves.from[7] = 4;
  moves.any = true;
  const std::vector<NextCandidate> v = score_next_chords(chord_of("G7"), kCMajor, set, moves);
  const NextCandidate* c = find(v, 0);
  ASSERT_NE(c, nullptr);
  // The genre adds 0.8 times the share: 2.1 + 0.6 = 2.7.
  EXPECT_NEAR(c->weight, 2.1 + 0.8 * 0.75, 1e-9);
  EXPECT_EQ(c->reason, "a genre staple") << "a later reason replaces the dominant's";
  const NextCandidate* f = find(v, 1);
  ASSERT_NE(f, nullptr);
  // The harmony gives 0.5, with 0.05 for the F that G7 also holds, and the genre adds 0.2.
  EXPECT_NEAR(f->weight, 0.55 - 0.1 + 0.05 + 0.8 * 0.25, 1e-9);
  EXPECT_EQ(f->reason, "a genre staple") << "p = 0.25 is a staple";
  // The two equal F triads keep their order; the colour F comes after both.
  std::vector<size_t> order;
  // Picks out the three F chords in the order they were ranked and passes over the other
  // suggestions.
  for (const NextCandidate& x : v)
    if (x.slot == 1 || x.slot == 2 || x.slot == 14) order.push_back(x.slot);
  EXPECT_EQ(order, (std::vector<size_t>{1, 2, 14}));
}

// Goes through every genre in the library, so a progression added later is covered too. A chord
// followed by one on the same root must leave the diagonal at zero.
TEST(FenwyrSuggest, GenreMovesCountOnlyRootChanges) {
  std::set<std::string> genres;
  for (const Progression& p : progressions()) genres.insert(p.genre);
  for (const std::string& g : genres) {
    const GenreMoves m = genre_moves(g);
    EXPECT_TRUE(m.any) << g;
    for (int a = 0; a < 12; ++a) EXPECT_EQ(m.pairs[a][a], 0.0) << g << " " << a;
  }
  // An unknown genre gives moves marked as empty instead of failing.
  EXPECT_FALSE(genre_moves("no such genre at all").any);
}

TEST(FenwyrSuggest, AtMostThreeFromTheSetAndNoneOutsideTheRows) {
  // No parameters and no state text: the rows are built from the defaults alone.
  const ChordRows rows = fenwyr_chords_from_params(nullptr, fenwyr_state_from_json(std::nullopt));
  ASSERT_EQ(rows.rows.size(), 24u);
  // The last chord may come from any row, including rows that are never suggested themselves, such
  // as 9 and 23.
  for (size_t last : {size_t{0}, size_t{4}, size_t{9}, size_t{16}, size_t{23}}) {
    const std::vector<NextSuggestion> s = next_chord_suggestions(rows, last);
    EXPECT_EQ(s.size(), 3u) << last;
    for (const NextSuggestion& n : s) {
      // Slots 0 to 6 and 14 to 18 can be suggested; 7 to 13 and 19 to 23 cannot.
      EXPECT_TRUE(n.slot < 7 || (n.slot >= 14 && n.slot < 19)) << n.slot;
      EXPECT_FALSE(n.reason.empty());
    }
  }
  // One past the last row gives an empty list rather than a read outside the rows.
  EXPECT_TRUE(next_chord_suggestions(rows, 24).empty());
}

TEST(FenwyrProgressions, ColumnsAndThePanelKey) {
  // One column for each full 420 of width, held to 1 to 3: 839 still gives one, 840 gives two, and
  // 4000 gives three instead of nine.
  EXPECT_EQ(fenwyr_progression_columns(839), 1);
  EXPECT_EQ(fenwyr_progression_columns(840), 2);
  EXPECT_EQ(fenwyr_progression_columns(1260), 3);
  EXPECT_EQ(fenwyr_progression_columns(4000), 3);
  EXPECT_EQ(fenwyr_progression_columns(10), 1);
  struct Case {
    // The tonic counts semitones from C. The spelling depends on the scale as well: tonic 6 is Gb
    // in major but F# in minor.
    unsigned tonic, scale;
    const char* name;
  } cases[] = {{0, 0, "C major"},  {5, 0, "F major"},   {6, 0, "Gb major"},  {1, 0, "Db major"},
               {2, 1, "D minor"},  {4, 1, "E minor"},   {10, 1, "Bb minor"}, {6, 1, "F# minor"},
               {9, 4, "A dorian"}, {7, 11, "G locrian"}};
  for (const Case& c : cases) EXPECT_EQ(key_name(fenwyr_panel_key(c.tonic, c.scale)), c.name);
}

// A chord tool instance with a live device registered; the panel's fonts are the built-in face.
struct FenwyrRig : test::FenwyrDeviceRig {
  FenwyrRig() {
    // ImGui works on one current context, so the rig's own has to be selected before GetIO is
    // used.
    ImGui::SetCurrentContext(h.imgui);
    ImGui::GetIO().DisplaySize = ImVec2(1280, 800);
    ImFont* f = ImGui::GetIO().Fonts->Fonts[0];
    // With one face for all four fonts, a test can measure a text itself and find where the panel
    // placed it.
    h.fonts.body = h.fonts.label = h.fonts.mono = h.fonts.heading = f;
  }
  // The tap is set on the context in every frame before drawing, so a press on a play button
  // reaches the live device's queue.
  void frame(float x, float y, bool down, const std::function<void(PanelContext&)>& draw) {
    h.frame(x, y, down, [&](PanelContext& ctx) {
      ctx.meter = tap;
      draw(ctx);
    });
  }
  // Move, press and release take a frame each: the widget has to be under the pointer before the
  // button goes down, and it sees the release as a change from the frame before.
  void click(float x, float y, const std::function<void(PanelContext&)>& draw) {
    frame(x, y, false, draw);
    frame(x, y, true, draw);
    frame(x, y, false, draw);
  }
  // Kept from frame to frame. The tests set it directly to stand for typing or scrolling and read
  // it back to see what the panel did.
  FenwyrPanelState st;
};

size_t kind_count(const std::vector<AuditionMsg>& v, uint8_t kind) {
  size_t n = 0;
  for (const AuditionMsg& m : v) n += m.kind == kind;
  return n;
}

TEST(FenwyrProgressions, TheSetGenreFiltersUntilAChipIsChosenAndPlayStops) {
  FenwyrRig r;
  const DeviceSnapshot snap = r.h.store.snapshot();
  // The first rebuild has to report a change. It also fills in the set's genre, which the list is
  // filtered by while no chip is chosen.
  ASSERT_TRUE(fenwyr_chord_view_rebuild(r.st, snap));
  // The card over (8, 100) - (1272, 400): the view is 1240 wide, two columns of 617.
  const auto draw = [&](PanelContext& ctx) {
    fenwyr_progressions(ctx, r.st, ImVec2(8, 100), ImVec2(1272, 400));
  };
  // The pointer is off the card; this frame only fills the list.
  r.frame(1, 1, false, draw);
  size_t of_genre = 0;
  for (const Progression& p : progressions())
    of_genre += fenwyr::genre_key(p.genre) == fenwyr::genre_key(r.st.set_genre);
  // Rows 0 and 1 are both clicked below, so the genre needs at least two progressions.
  ASSERT_GT(of_genre, 1u);
  EXPECT_EQ(r.st.listed.size(), of_genre) << r.st.set_genre;
  for (const size_t i : r.st.listed)
    EXPECT_EQ(fenwyr::genre_key(progressions()[i].genre), fenwyr::genre_key(r.st.set_genre));

  // ▶ on row 0, then on row 1: two progressions, the second marked; ■ stops.
  (void)r.messages();
  // The list holds indices into the library, while the state remembers what plays by its name.
  const std::string first = progressions()[r.st.listed[0]].name, second = progressions()[r.st.listed[1]].name;
  r.click(566, 144, draw);
  EXPECT_EQ(r.st.playing_progression, first);
  std::vector<AuditionMsg> got = r.messages();
  EXPECT_EQ(kind_count(got, AuditionMsg::StartProgression), 1u);
  EXPECT_GT(kind_count(got, AuditionMsg::AddStep), 0u);
  // The second column's button, 623 further right: one column of 617 and the gap of 6 that fills
  // up the 1240.
  r.click(1189, 144, draw);
  EXPECT_EQ(r.st.playing_progression, second);
  // Another row takes over with a single new start; the first need not be stopped by hand.
  EXPECT_EQ(kind_count(r.messages(), AuditionMsg::StartProgression), 1u);
  // The same button again, now on the row that plays, stops it.
  r.click(1189, 144, draw);
  EXPECT_FALSE(r.st.playing_progression.has_value());
  got = r.messages();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, AuditionMsg::StopAll);

  // The "all" chip, the first at xl + 130, lists every progression and resets the scroll.
  r.st.progression_scroll = 30;
  // Gathers the genres of both the progressions and the chord sets. A std::set sorts by byte
  // value, so names with a capital come before "all".
  std::set<std::string> chips{"all"};
  for (const Progression& p : progressions()) chips.insert(p.genre);
  for (const ChordSet& s : chord_sets()) chips.insert(s.genre);
  float chip_x = 8 + 130;
  for (const std::string& c : chips) {
    if (c == "all") break;
    // A chip is as wide as its text at size 10 plus 14, with 4 between chips. The loop adds up the
    // chips before "all" to find its left edge.
    chip_x += ImGui::GetIO().Fonts->Fonts[0]->CalcTextSizeA(10.0f, 1e9f, 0.0f, c.c_str()).x + 14 + 4;
  }
  r.click(chip_x + 8, 112, draw);
  EXPECT_EQ(r.st.genre_filter, "all");
  EXPECT_EQ(r.st.listed.size(), progressions().size());
  EXPECT_FLOAT_EQ(r.st.progression_scroll, 0.0f);

  // Spaces filter nothing; a query that matches nothing lists nothing and cannot scroll.
  std::snprintf(r.st.search_text.data(), r.st.search_text.size(), "   ");
  r.frame(1, 1, false, draw);
  EXPECT_EQ(r.st.listed.size(), progressions().size());
  std::snprintf(r.st.search_text.data(), r.st.search_text.size(), "zzqx no such thing");
  // A scroll left over from a longer list must be pulled back to zero when nothing is listed.
  r.st.progression_scroll = 50;
  r.frame(1, 1, false, draw);
  EXPECT_TRUE(r.st.listed.empty());
  EXPECT_FLOAT_EQ(r.st.progression_scroll, 0.0f);
}

// Scrolled to its end, at any height of the card, the list's last progression can be played: the list
// stopped a row short of it at about a third of the heights (55 of 151 for the whole list).
TEST(FenwyrProgressions, TheLastProgressionCanBeReachedAtEveryHeight) {
  for (float height = 100; height <= 400; height += 6) {
    SCOPED_TRACE(height);
    // A fresh rig for each height, so no scroll or playing mark carries over.
    FenwyrRig r;
    r.st.genre_filter = "all";
    // Below the 840 that two columns need.
    const float width = 600;  // one column
    const auto draw = [&](PanelContext& ctx) {
      fenwyr_progressions(ctx, r.st, ImVec2(0, 0), ImVec2(width, height));
    };
    r.frame(-100, -100, false, draw);
    ASSERT_GT(r.st.listed.size(), 2u);
    const std::string last = progressions()[r.st.listed.back()].name;
    bool reached = false;
    // Tries a click every 4 pixels down the card, because the place of the last row's button
    // depends on the height.
    for (float y = 24; y < height - 6 && !reached; y += 4) {
      // Set again for every click, since drawing holds the value to the list's real end.
      r.st.progression_scroll = 1e9f;  // as far as a wheel or the bar takes it
      // A click on a row that already plays would stop it. Clearing the mark makes every click a
      // start, and makes the name found below come from this click.
      r.st.playing_progression.reset();
      r.click(width - 20 - 67, y, draw);
      reached = r.st.playing_progression == last;
    }
    EXPECT_TRUE(reached) << last;
  }
}

TEST(FenwyrProgressions, AWarmFrameAllocatesNothing) {
  FenwyrRig r;
  const DeviceSnapshot snap = r.h.store.snapshot();
  fenwyr_chord_view_rebuild(r.st, snap);
  const auto draw = [&](PanelContext& ctx) {
    fenwyr_progressions(ctx, r.st, ImVec2(8, 100), ImVec2(1272, 400));
  };
  // The first frames may build the list and grow buffers; only a frame after them has to do
  // without the heap.
  for (int i = 0; i < 3; ++i) r.frame(1, 1, false, draw);
  // Made directly before the measured frame so that the warm-up does not count.
  AllocationProbe probe;
  r.frame(1, 1, false, draw);
  EXPECT_EQ(probe.allocations(), 0u);
}

TEST(FenwyrChordView, RebuiltOnlyWhenAParameterOrTheStateTextChanges) {
  FenwyrRig r;
  DeviceSnapshot snap = r.h.store.snapshot();
  ASSERT_TRUE(fenwyr_chord_view_rebuild(r.st, snap));
  const std::string first_set = r.st.set_name;
  {
    AllocationProbe probe;
    // The same snapshot again: nothing to rebuild, and finding that out must not allocate, as the
    // panel may ask every frame.
    EXPECT_FALSE(fenwyr_chord_view_rebuild(r.st, snap));
    EXPECT_EQ(probe.allocations(), 0u) << "an unchanged frame only hashes";
  }
  ASSERT_FALSE(snap.params.empty());
  const auto first = snap.params.begin();
  const double kept = first->second;
  // The first parameter will do, whichever it is; any value other than the last one seen has to
  // cause a rebuild.
  first->second = kept + 1.0;
  EXPECT_TRUE(fenwyr_chord_view_rebuild(r.st, snap)) << first->first;
  EXPECT_FALSE(fenwyr_chord_view_rebuild(r.st, snap));
  first->second = kept;
  // Going back to the earlier value is a change too, because the view is compared only with the
  // last snapshot it was built from.
  EXPECT_TRUE(fenwyr_chord_view_rebuild(r.st, snap));
  const std::optional<std::string> state = snap.state;
  // A set name that does not exist still rebuilds the view, and restoring the state text brings
  // the first set back.
  snap.state = std::string(R"({"set":"no such set"})");
  EXPECT_TRUE(fenwyr_chord_view_rebuild(r.st, snap));
  snap.state = state;
  EXPECT_TRUE(fenwyr_chord_view_rebuild(r.st, snap));
  EXPECT_EQ(r.st.set_name, first_set);
}

TEST(FenwyrSoundCards, ShownChoicesAndKnobTexts) {
  struct Index {
    double value;
    // The bass choice is the rounded value plus one, held to 0 to 3: -1 gives 0, 2.4 gives 3 and 9
    // gives 3. The top is rounded too: 2.4 shows 0 as 2 does, while 2.6 shows 2. The rate has to
    // lie close to a known one: 0.3334 finds choice 2, but 0.3 falls back to 3.
    size_t bass, top, rate;
  } cases[] = {{-1, 0, 0, 3},     {0, 1, 0, 3},   {2, 3, 0, 3}, {2.4, 3, 0, 3}, {2.6, 3, 2, 3},
               {0.3334, 1, 0, 2}, {0.3, 1, 0, 3}, {9, 3, 5, 3}, {1, 2, 1, 0},   {0.125, 1, 0, 5}};
  for (const Index& c : cases) {
    EXPECT_EQ(fenwyr_bass_index(c.value), c.bass) << c.value;
    EXPECT_EQ(fenwyr_top_index(c.value), c.top) << c.value;
    EXPECT_EQ(fenwyr_rate_index(c.value), c.rate) << c.value;
  }
  struct Text {
    const char* name;
    double value;
    // Fractions are not treated alike: a register of 61.9 is still note 61, C#4, while a velocity
    // of 99.6 is shown as 100. Registers below 36 read "set".
    const char* text;
  } texts[] = {{"voices", 0, "set"},       {"voices", 4.4, "4"},      {"register", 35, "set"},
               {"register", 36, "C2"},     {"register", 60, "C4"},    {"register", 61.9, "C#4"},
               {"velocity", 0, "played"},  {"velocity", 99.6, "100"}, {"arp_gate", 0.6, "60%"},
               {"arp_octaves", 2, "2 oct"}};
  for (const Text& t : texts)
    EXPECT_EQ(fenwyr_knob_text(t.name, t.value), t.text) << t.name << " " << t.value;
}

TEST(FenwyrSoundCards, TheBassStripWritesTheSetsChoiceOffAndOctaves) {
  FenwyrRig r;
  const auto draw = [&](PanelContext& ctx) {
    // Taken anew in each frame, so the panel shows what the clicks before it wrote.
    const DeviceSnapshot snap = r.h.store.snapshot();
    fenwyr_panel(ctx, ImVec2(0, 0), ImVec2(1280, 800), snap, r.st);
  };
  r.frame(1, 1, false, draw);
  // Tall body: the card row's top and the VOICING card's right column, as the panel lays them out.
  const float W = 1264, H = 748;
  // For H = 748 the shares give 127.16 and 179.52, both within their limits, so yc comes to
  // 366.68.
  const float hp = std::clamp(0.17f * H, 88.0f, 128.0f), hk = std::clamp(0.24f * H, 150.0f, 210.0f);
  const float yc = 44 + hp + 8 + hk + 8;
  // The card's inside is 433.28 wide. Two columns of 210.64 with 12 between them put the right one
  // at 238.64.
  const float il = 16, iw = (8 + 0.36f * (W - 16) - 8) - il, h2 = (iw - 12) / 2, xr2 = il + h2 + 12;
  const uint32_t bass = r.h.index("bass");
  struct Case {
    int segment;
    // The value written is the segment less one, the reverse of fenwyr_bass_index.
    double written;
  } cases[] = {{1, 0.0}, {3, 2.0}, {0, -1.0}};
  for (const Case& c : cases) {
    (void)r.h.drain();
    // The middle of a segment, each a quarter of the column: segment 1 is clicked at 238.64 +
    // 52.66 x 1.5 = 317.63.
    r.click(xr2 + h2 / 4 * (c.segment + 0.5f), yc + 46, draw);
    std::vector<double> values;
    // Keeps only the values set for the bass. The gesture events around them are passed over, and
    // a second write or none at all fails the comparison.
    for (const Event& e : r.h.drain())
      if (e.index == bass && e.type == Event::SetValue) values.push_back(e.value);
    EXPECT_EQ(values, std::vector<double>{c.written}) << c.segment;
  }
}

// The VOICING card's two knobs stand below its second row, their captions and values inside the card, at
// the smallest editor and up: the card row's top as the panel lays it out for the body below the header.
TEST(FenwyrSoundCards, TheVoicingKnobsAndTheirTextsStayInsideTheCard) {
  using namespace fenwyr_style::panel;
  struct Case {
    float w, h;
  } cases[] = {{1100, 700}, {1280, 800}, {1600, 1000}};
  for (const Case& c : cases) {
    FenwyrRig r;
    // Replaces the rig's 1280 x 800 before the first frame is drawn.
    ImGui::GetIO().DisplaySize = ImVec2(c.w, c.h);
    // Otherwise textured line quads would be taken for letters, and the exact count below would be
    // wrong.
    ImGui::GetStyle().AntiAliasedLinesUseTex = false;
    const auto draw = [&](PanelContext& ctx) {
      const DeviceSnapshot snap = r.h.store.snapshot();
      fenwyr_panel(ctx, ImVec2(0, 0), ImVec2(c.w, c.h), snap, r.st);
    };
    // The pointer is outside the window, so no hover or tooltip adds letters.
    r.frame(-1, -1, false, draw);
    r.frame(-1, -1, false, draw);
    const float H = c.h - kMargin - kHeaderHeight;
    // Worked out from the panel's own style constants, so a changed share or limit moves the
    // expected place with it.
    const float hp = std::clamp(kPadsShare * H, kPadsLeast, kPadsMost);
    const float hk = std::clamp(kKeysShare * H, kKeysLeast, kKeysMost);
    const float yc = kHeaderHeight + hp + kGap + hk + kGap, y1 = yc + kSoundHeight;
    const std::vector<test::DrawnGlyph> glyphs = test::drawn_glyphs();
    const struct {
      const char* name;
      const char* caption;
      const char* value;
    } knobs[] = {{"voices", "VOICES", "set"}, {"register", "REGISTER", "set"}};
    for (const auto& k : knobs) {
      // The dial's place is the one the panel recorded while drawing, looked up by parameter name.
      const auto place = std::find_if(drawn_knobs().begin(), drawn_knobs().end(),
                                      [&](const KnobPlace& p) { return p.name == k.name; });
      ASSERT_NE(place, drawn_knobs().end()) << k.name;
      const float half = place->size / 2;
      EXPECT_GE(place->cy - half, yc + kRow2Bottom) << c.w << " x " << c.h << " " << k.name;
      // The letters under the dial, down to the next card.
      size_t letters = 0;
      for (const test::DrawnGlyph& g : glyphs) {
        const float x = (g.box.x + g.box.z) / 2, y = (g.box.y + g.box.w) / 2;
        // Skips letters whose middle is more than one dial size to the side, above the dial's
        // middle, or below this row of cards.
        if (std::fabs(x - place->cx) > place->size || y < place->cy || y > yc + kSoundRow) continue;
        ++letters;
        EXPECT_GE(g.box.y, place->cy + half) << c.w << " x " << c.h << " " << k.name;
        // At least one pixel of room above the card's lower edge.
        EXPECT_LE(g.box.w, y1 - 1) << c.w << " x " << c.h << " " << k.name << ": on the card's edge";
      }
      // The full count, 9 for VOICES and "set" and 11 for REGISTER and "set", shows that no letter
      // was dropped or lies elsewhere. Without it the loop would also pass with no letters at all.
      EXPECT_EQ(letters, std::strlen(k.caption) + std::strlen(k.value))
          << c.w << " x " << c.h << " " << k.name;
    }
  }
}

// The width of the tooltip shown in a frame with the pointer at (x, y), 0 when none is shown, and the width
// the mode switch's tip would take.
std::pair<float, float> tooltip_width(FenwyrRig& r, float x, float y,
                                      const std::function<void(PanelContext&)>& draw) {
  // Measured inside the frame, where the font that draws the tip is current.
  float tip = 0.0f;
  r.frame(x, y, false, [&](PanelContext& ctx) {
    draw(ctx);
    tip = ImGui::CalcTextSize(
              "Chords: keys play chords. Scale lock: no chords; every note (a melody) snaps into the key.")
              .x;
  });
  // The name ImGui itself gives its first tooltip window. The window object stays after the tip is
  // gone, so its Active flag has to be checked too.
  const ImGuiWindow* w = ImGui::FindWindowByName("##Tooltip_00");
  return {w && w->Active ? w->ContentSize.x : 0.0f, tip};
}

TEST(FenwyrHeader, TheModeSwitchExplainsItsTwoModesOnHover) {
  FenwyrRig r;
  const auto draw = [&](PanelContext& ctx) {
    const DeviceSnapshot snap = r.h.store.snapshot();
    fenwyr_panel(ctx, ImVec2(0, 0), ImVec2(1280, 800), snap, r.st);
  };
  // One frame with the pointer already on the switch, so the hover is settled before the frame
  // that is measured.
  r.frame(1272 - 40, 23, false, draw);
  const auto [over, tip] = tooltip_width(r, 1272 - 40, 23, draw);
  // Rules out a tip measured as zero, which would match a tooltip that is not there.
  EXPECT_GT(tip, 100.0f);
  EXPECT_NEAR(over, tip, 1.0f) << "the tip over the switch is its one line";
  // Over the scale dropdown beside it no tip is shown.
  r.frame(1272 - 200, 23, false, draw);
  EXPECT_EQ(tooltip_width(r, 1272 - 200, 23, draw).first, 0.0f);
}

}  // namespace
}  // namespace vq
