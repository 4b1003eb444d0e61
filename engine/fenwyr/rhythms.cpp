// The rhythm patterns: names, descriptions and hits (beat / length / velocity factor).
#include "engine/fenwyr/rhythms.h"

#include <string>

#include "engine/fenwyr/theory.h"

namespace vq {

// Fixed tables that say when, how long and how strongly a chord is struck within a 4-beat bar,
// plus the lookup that turns typed text into a row of them. Names and patterns sit in two parallel
// arrays joined only by row number, so adding, removing or moving a row must be done in both. Each
// pattern row views one of the hit arrays between them. The lookup reads the names alone, and the
// row it returns serves for either array.
const std::array<RhythmName, 20> RHYTHM_NAMES = {{
    {"whole", "Held"},
    {"half", "Half notes"},
    {"quarters", "Quarters"},
    {"eighths", "Driving eighths"},
    {"pulse", "Pulse"},
    {"offbeat", "Offbeat"},
    {"stab", "Deep stab"},
    {"garage", "Two-step"},
    {"gospel", "Gospel push"},
    {"lazy", "Lazy hold"},
    {"comp", "Jazz comp"},
    {"afro", "Afro 3-3-2"},
    {"piano", "Log-drum keys"},
    {"funk", "Funk 16ths"},
    {"twofour", "Two and four"},
    {"bossa", "Bossa"},
    {"anthem", "Anthem eighths"},
    {"neo", "Neo-soul comp"},
    {"push", "Offbeat push"},
    {"church", "Church triplets"},
}};

namespace {

// Beats count from 0, so beat 1 of the bar is 0.0 and the "and" of 2 is 1.5. In every table here
// the hits rise by beat, and each ends before the next starts and no later than 4.0.
constexpr RhythmHit kWhole[] = {{0.0f, 4.0f, 1.0f}};
// Lasting 1.95 rather than 2.0 leaves a gap of 0.05 beat, so the first chord ends before the
// second strikes.
constexpr RhythmHit kHalf[] = {{0.0f, 1.95f, 1.0f}, {2.0f, 1.95f, 0.9f}};
constexpr RhythmHit kQuarters[] = {
    {0.0f, 0.9f, 1.0f}, {1.0f, 0.9f, 0.8f}, {2.0f, 0.9f, 0.92f}, {3.0f, 0.9f, 0.8f}};
constexpr RhythmHit kEighths[] = {{0.0f, 0.45f, 1.0f},  {0.5f, 0.45f, 0.78f}, {1.0f, 0.45f, 0.9f},
                                  {1.5f, 0.45f, 0.78f}, {2.0f, 0.45f, 0.95f}, {2.5f, 0.45f, 0.78f},
                                  {3.0f, 0.45f, 0.9f},  {3.5f, 0.45f, 0.78f}};
constexpr RhythmHit kPulse[] = {{0.0f, 0.32f, 1.0f},  {0.5f, 0.32f, 0.8f},  {1.0f, 0.32f, 0.92f},
                                {1.5f, 0.32f, 0.8f},  {2.0f, 0.32f, 0.96f}, {2.5f, 0.32f, 0.8f},
                                {3.0f, 0.32f, 0.92f}, {3.5f, 0.32f, 0.8f}};
constexpr RhythmHit kOffbeat[] = {
    {0.5f, 0.3f, 1.0f}, {1.5f, 0.3f, 0.9f}, {2.5f, 0.3f, 1.0f}, {3.5f, 0.3f, 0.9f}};
constexpr RhythmHit kStab[] = {{0.0f, 0.3f, 1.0f},
                               {0.75f, 0.22f, 0.82f},
                               {1.5f, 0.3f, 0.9f},
                               {2.5f, 0.22f, 0.85f},
                               {3.25f, 0.3f, 0.92f}};
constexpr RhythmHit kGarage[] = {{0.0f, 0.4f, 1.0f},
                                 {0.75f, 0.22f, 0.8f},
                                 {1.75f, 0.22f, 0.85f},
                                 {2.5f, 0.4f, 0.95f},
                                 {3.25f, 0.22f, 0.8f}};
constexpr RhythmHit kGospel[] = {{0.0f, 1.4f, 1.0f}, {1.5f, 0.45f, 0.8f}, {2.0f, 1.9f, 0.95f}};
// The late start is 0.06 beat, 30 ms at 120 beats per minute; the chord ends at 3.86, inside the
// bar.
constexpr RhythmHit kLazy[] = {{0.06f, 3.8f, 0.9f}};
constexpr RhythmHit kComp[] = {{0.0f, 0.9f, 1.0f}, {1.5f, 0.9f, 0.85f}, {3.0f, 0.6f, 0.75f}};
constexpr RhythmHit kAfro[] = {{0.0f, 1.2f, 1.0f}, {1.5f, 1.2f, 0.85f}, {3.0f, 0.9f, 0.9f}};
// Starts match kStab; the longer hits make the difference, the third sounding from 1.5 to 2.2.
constexpr RhythmHit kPiano[] = {
    {0.0f, 0.5f, 1.0f}, {0.75f, 0.45f, 0.8f}, {1.5f, 0.7f, 0.9f}, {2.5f, 0.45f, 0.85f}, {3.25f, 0.6f, 0.85f}};
constexpr RhythmHit kFunk[] = {{0.0f, 0.18f, 1.0f},  {0.75f, 0.18f, 0.8f}, {1.5f, 0.18f, 0.9f},
                               {2.0f, 0.18f, 0.85f}, {2.75f, 0.18f, 0.8f}, {3.5f, 0.18f, 0.9f}};
constexpr RhythmHit kTwofour[] = {{1.0f, 0.45f, 1.0f}, {3.0f, 0.45f, 0.95f}};
constexpr RhythmHit kBossa[] = {{0.0f, 1.0f, 1.0f}, {1.5f, 1.0f, 0.85f}, {3.0f, 0.9f, 0.9f}};
// The accents at 0, 1.5 and 3 are 3, 3 and 2 eighths apart, counting on to the next bar. They
// carry 0.93 to 1.0 against 0.62 to 0.72 for the rest, and last slightly longer.
constexpr RhythmHit kAnthem[] = {{0.0f, 0.45f, 1.0f},  {0.5f, 0.4f, 0.62f}, {1.0f, 0.4f, 0.7f},
                                 {1.5f, 0.45f, 0.95f}, {2.0f, 0.4f, 0.66f}, {2.5f, 0.4f, 0.72f},
                                 {3.0f, 0.45f, 0.93f}, {3.5f, 0.4f, 0.66f}};
constexpr RhythmHit kNeo[] = {{0.0f, 0.7f, 1.0f},  {0.75f, 0.2f, 0.55f}, {1.5f, 0.4f, 0.8f},
                              {2.0f, 0.7f, 0.95f}, {2.75f, 0.2f, 0.55f}, {3.5f, 0.4f, 0.8f}};
constexpr RhythmHit kPush[] = {{0.5f, 0.28f, 1.0f},
                               {1.5f, 0.28f, 0.85f},
                               {2.25f, 0.18f, 0.7f},
                               {2.5f, 0.28f, 0.95f},
                               {3.5f, 0.28f, 0.85f}};
// Pickups start two thirds into the beat, written 0.667, so the main hit's 0.62 must stay below
// that to avoid overlap.
constexpr RhythmHit kChurch[] = {{0.0f, 0.62f, 1.0f},  {0.667f, 0.3f, 0.55f}, {1.0f, 0.62f, 0.82f},
                                 {1.667f, 0.3f, 0.6f}, {2.0f, 0.62f, 0.95f},  {2.667f, 0.3f, 0.55f},
                                 {3.0f, 0.62f, 0.82f}, {3.667f, 0.3f, 0.6f}};

}  // namespace

// Each span takes its length from its array, so a hit can be added without changing a count. The
// arrays have static storage, which keeps the spans valid for the whole run.
const std::array<RhythmPattern, 20> RHYTHM_PATTERNS = {{
    {"each chord held for its full length: pads, ballads, trap, cinematic", kWhole, true},
    {"struck on beats 1 and 3", kHalf, false},
    {"struck on every beat", kQuarters, false},
    {"eighth notes, rock and synth drive", kEighths, false},
    {"tight eighths for supersaws and plucks", kPulse, false},
    {"on the 'and' of every beat: classic house piano", kOffbeat, false},
    {"syncopated short stabs: deep house, techno", kStab, false},
    {"skippy 2-step garage chords", kGarage, false},
    {"long-short-long with a push into beat 3", kGospel, false},
    {"held, played a touch behind the beat: lo-fi", kLazy, false},
    {"Charleston-style comping on 1 and the 'and' of 2", kComp, false},
    {"the 3-3-2 bounce of afrobeats", kAfro, false},
    {"amapiano piano groove around the log drum", kPiano, false},
    {"short 16th-note stabs", kFunk, false},
    {"chords on the backbeat: country, reggae", kTwofour, false},
    {"bossa nova comping", kBossa, false},
    {"driving eighths accented 3-3-2: pop and rock choruses", kAnthem, false},
    {"a long chord, a ghosted sixteenth and a push on every half bar: neo-soul and R&B keys", kNeo, false},
    {"short stabs on the offbeats with a sixteenth push into the 'and' of three: deep house", kPush, false},
    {"12/8 ballad: each beat struck with a triplet pickup into the next: gospel and soul ballads", kChurch,
     false},
}};

// Text is folded once, then compared row by row: "Jazz Comp" becomes "jazz-comp", misses every id
// and matches the folded label of row 10.
std::optional<size_t> rhythm_by_name(std::string_view text) {
  const std::string folded = fenwyr::fold_name(text);
  for (size_t i = 0; i < RHYTHM_NAMES.size(); ++i) {
    // Ids are compared as stored, so they must be written in folded form already. Labels are
    // folded here because they hold capitals and spaces.
    if (RHYTHM_NAMES[i].id == folded || fenwyr::fold_name(RHYTHM_NAMES[i].label) == folded) return i;
  }
  // Empty text ends here too, as no row has an empty id or label.
  return std::nullopt;
}

}  // namespace vq
