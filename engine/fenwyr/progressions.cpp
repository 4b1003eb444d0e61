// The progressions library: the embedded text, its parser and reading a progression's chords.
#include "engine/fenwyr/progressions.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "engine/fenwyr/theory_detail.h"
#include "engine/util/text.h"

namespace vq {

// progressions() parses this text on first use and ends the process if a row is refused, so an
// edit here shows up at run time, not at build time. A row needs exactly six bars, which rules out
// a bar inside the about text. The compiler joins neighbouring literals, so a row may be broken
// anywhere as long as the blank at the break is kept and only its last piece ends in a newline.
// Moods are split at blanks and must be single words, while a genre may hold a blank, as "city
// pop" does. A "#" inside a row, as in "#iv°7", does not make it a comment.
const std::string_view kProgressionsText =
    "# Chord progressions, one a line:\n"
    "#   name | genre | moods | key | rhythm | chords | about\n"
    "# key: a tonic and a scale (\"A dorian\", \"Eb major\"); rhythm: a rhythm pattern id.\n"
    "# chords: Roman numerals in the key, separated by blanks; \":n\" gives a length in beats (4 without).\n"
    "# Empty lines and lines starting with \"#\" are skipped.\n"
    "# Deep Stab Loop, Neo ii-V Glide, Seven-Three-Six, Twelve-Bar Blues, Andalusian Cadence and Golden "
    "Hour\n"
    "# Changes are the long-standing rows; every other row was written for this library.\n"
    "\n"
    "# ---- house\n"
    "Deep Stab Loop | house | dark hypnotic | A dorian | stab | i9 iv9 i9 iv9 | Two minor 9 stabs trading "
    "places: the deep house engine.\n"
    "Dorian Lift | house | uplifting hypnotic | D dorian | offbeat | i7 IV9 i7 IV9 | The Dorian major IV "
    "lifting a minor groove, on the offbeat.\n"
    "Warehouse Walk | house | dark hypnotic | F minor | stab | i9 bVII6/9 bVImaj9 v9 | A minor 9 walking "
    "down through the warehouse.\n"
    "Late Night Drift | house | dreamy smooth | C minor | push | i11 bIIImaj9 iv9 v11 | Elevenths and ninths "
    "drifting at 4 a.m.\n"
    "Piano House Anthem | house | happy euphoric | Bb major | offbeat | I V/7 vi7 IV | The big piano hook "
    "with its walking bass, hands in the air.\n"
    "Chicago Organ | house | hypnotic dark | G minor | quarters | i7 iv7 i7 v7 | Jack-era organ sevenths "
    "pumping on every beat.\n"
    "Soulful House | house | warm uplifting | Eb major | offbeat | IVmaj7 iii7 ii7 Imaj7 | Major sevenths "
    "stepping down home: soulful Sunday house.\n"
    "Rave Piano | house | euphoric uplifting | A minor | eighths | i bVI bIII bVII | Driving minor piano "
    "chords from the rave years.\n"
    "Nine to Eleven | house | dreamy hypnotic | E minor | push | i9 i11 iv9 iv11 | Each chord opens from its "
    "ninth to its eleventh.\n"
    "\n"
    "# ---- garage\n"
    "Two-Step Shuffle | garage | dark smooth | F minor | garage | i9 iv9 bVImaj7 V7#9 | Skippy minor 9s and "
    "a #9 that swings back round.\n"
    "Organ Garage | garage | smooth hypnotic | G minor | garage | i7 bIIImaj7 iv7 v7 | Organ sevenths for "
    "the classic two-step bump.\n"
    "Speed Garage Bounce | garage | dark euphoric | D minor | pulse | i7:2 bVII:2 bVI:2 bVII:2 i7:2 bVII:2 "
    "bVI:2 V:2 | Quick chord changes over the bouncing bass.\n"
    "Late Bus Home | garage | nostalgic sad | C minor | garage | bVImaj9 v7 iv9 i9 | Falling from the major "
    "sixth to the tonic on the ride home.\n"
    "Sweet Vocal Garage | garage | romantic smooth | Ab major | neo | IVmaj9 iii7 vi9 V7sus4 | Soft major 9s "
    "under a sweet vocal.\n"
    "\n"
    "# ---- r&b\n"
    "Moody R&B | r&b | dark romantic | F minor | neo | i9 iv9 bVImaj7 V7#9 | Minor 9s and a #9 dominant that "
    "pulls home.\n"
    "Slow Jam | r&b | romantic smooth | Db major | lazy | Imaj9 vi9 ii9 V9sus4 | The slow-jam turnaround "
    "with a sus dominant.\n"
    "Velvet ii-V | r&b | smooth warm | Eb major | neo | ii9:2 V13:2 Imaj9 ii9:2 V13:2 Imaj9 | A velvet "
    "ii-V-I in ninths and thirteenths.\n"
    "Nineties R&B | r&b | nostalgic romantic | A major | half | vi9 IVmaj7 Imaj7 V7sus4 | The nineties "
    "ballad loop: vi-IV-I with a sus.\n"
    "After Hours | r&b | dark smooth | B minor | lazy | i9 bVII9 bVImaj7 v7 | Late-night minor chords "
    "stepping down.\n"
    "Bedroom Soul | r&b | warm romantic | E major | neo | IVmaj9 iii7 ii9 Imaj9 | Falling major and minor 9s "
    "from IV home.\n"
    "\n"
    "# ---- neo-soul\n"
    "Neo-Soul Turnaround | neo-soul | smooth warm | Eb major | neo | Imaj9 VI7#9 ii9 V13 | I-VI-ii-V with a "
    "#9 secondary dominant.\n"
    "Sunday Neo | neo-soul | warm uplifting | F major | lazy | IVmaj9 iii7 vi9 II9 | Easy Sunday chords with "
    "the major II for colour.\n"
    "Passing Diminished | neo-soul | smooth romantic | Bb major | neo | Imaj9 #i°7 ii9 V13 | A diminished "
    "chord walking the bass from I to ii.\n"
    "Minor Neo Groove | neo-soul | dark smooth | C minor | neo | i9 iv11 bVII13 bIIImaj9 | A minor vamp that "
    "lands on the relative major.\n"
    "Slash Soul | neo-soul | warm romantic | Ab major | church | I:2 I/3:2 IV:2 IV/V:2 I | Slash chords "
    "walking the bass under a plain tonic.\n"
    "Backdoor Neo | neo-soul | smooth nostalgic | D major | neo | ii9 bVII13 Imaj9 Imaj9 | The backdoor "
    "dominant sliding into the tonic.\n"
    "Neo ii-V Glide | neo-soul | smooth warm romantic | Eb major | neo | ii9:2 V13:2 Imaj9 ii9:2 V13:2 "
    "Imaj9:2 #i°7:2 | ii-V-I in ninths and thirteenths, with a passing diminished walking the bass back up "
    "to the ii.\n"
    "\n"
    "# ---- gospel\n"
    "Gospel One-Four-Five | gospel | uplifting happy | C major | gospel | I IV I V | The plain one-four-five "
    "of the choir stand.\n"
    "Seven-Three-Six | gospel | uplifting | Ab major | half | viiø7:2 III7#9:2 vi9:2 II9:2 ii9 V13 | The "
    "classic run of secondary dominants down the circle.\n"
    "Church Turnaround | gospel | uplifting warm | Db major | church | I:2 I7:2 IV:2 #iv°7:2 I/5:2 V7:2 I | "
    "The turnaround with the passing diminished under the IV.\n"
    "Shout Changes | gospel | happy euphoric | F major | eighths | I:2 IV/1:2 I:2 IV/1:2 I:2 V7:2 I | Fast "
    "changes over a tonic bass for the shout.\n"
    "Minor Gospel | gospel | dark uplifting | C minor | gospel | i9 iv9 V7#9 i9 | A minor-key praise break "
    "with a #9 dominant.\n"
    "Amen Plagal | gospel | warm uplifting | Eb major | church | IV I IV I | The plagal amen: IV resting on "
    "I.\n"
    "Sunday Walk-Up | gospel | happy uplifting | Bb major | gospel | I:2 I/3:2 IV:2 #iv°7:2 I/5:2 V:2 I | "
    "The bass walks up through a passing diminished.\n"
    "\n"
    "# ---- pop\n"
    "Axis of Pop | pop | happy uplifting | C major | quarters | I V vi IV | The four chords behind countless "
    "hits.\n"
    "Sensitive Pop | pop | sad nostalgic | G major | half | vi IV I V | The axis started on the minor vi.\n"
    "Doo-Wop | pop | nostalgic romantic | C major | church | I vi IV V | The fifties progression under every "
    "doo-wop ballad.\n"
    "Canon | pop | romantic uplifting | D major | half | I:2 V:2 vi:2 iii:2 IV:2 I:2 IV:2 V:2 | The ground "
    "bass of the canon, falling by steps.\n"
    "Pop Punk Drive | pop | happy euphoric | E major | eighths | I V vi IV | The four chords as driving "
    "power eighths.\n"
    "Sus Lift | pop | uplifting happy | A major | pulse | I Vsus4:2 V:2 vi IV | A suspended V that lifts "
    "before the vi.\n"
    "Borrowed Four | pop | nostalgic sad | C major | half | I IV iv I | The minor iv borrowed for a wistful "
    "turn.\n"
    "Royal Road | pop | romantic nostalgic | D major | anthem | IVmaj7 V7 iii7 vi | The royal road of J-pop: "
    "IV-V-iii-vi.\n"
    "Chorus Lift | pop | uplifting euphoric | G major | anthem | IV I/3 ii7 V | A rising bass line into the "
    "chorus.\n"
    "Minor Pop | pop | sad dark | A minor | pulse | i bVI bIII bVII | The axis in the minor key.\n"
    "Anthem Pulse | pop | euphoric uplifting | F major | pulse | Iadd9 V/7 vi7 IVadd9 | Add9 chords over a "
    "stepping bass for a pulsing chorus.\n"
    "\n"
    "# ---- ballad\n"
    "Piano Ballad | ballad | romantic sad | Eb major | whole | I:2 V/7:2 vi:2 I/5:2 IV:2 I/3:2 ii7:2 V:2 | "
    "The stepping slash bass of the piano ballad.\n"
    "Heartbreak | ballad | sad romantic | C major | half | vi IV I V | Starting on the minor vi for the sad "
    "verse.\n"
    "Hopeful Ballad | ballad | uplifting romantic | G major | whole | IV V iii vi | Climbing from IV towards "
    "the hopeful vi.\n"
    "Sad Minor Line | ballad | sad nostalgic | D minor | whole | i v bVI bIII | A minor line falling through "
    "the relative major.\n"
    "Wedding Song | ballad | romantic happy | F major | church | I iii IV V | Gentle triads for the first "
    "dance.\n"
    "Minor Plagal | ballad | sad nostalgic | C major | whole | I IV iv I | IV turning minor before it comes "
    "home.\n"
    "Line Cliché | ballad | sad romantic | A minor | half | i imaj7 i7 i6 | One voice falling a semitone at "
    "a time inside the minor chord.\n"
    "\n"
    "# ---- rock\n"
    "Mixolydian Rock | rock | happy uplifting | D mixolydian | eighths | I bVII IV I | The flat seven and "
    "the IV of classic rock.\n"
    "Power Ballad | rock | uplifting romantic | E major | anthem | I iii IV V | The slow climb of the arena "
    "ballad.\n"
    "Aeolian Rock | rock | dark tense | E minor | eighths | i bVI bVII i | The minor riff that climbs back "
    "to i.\n"
    "Stadium Climb | rock | euphoric uplifting | A major | anthem | IV V vi bVII | Climbing to the borrowed "
    "bVII for the last chorus.\n"
    "Twelve-Bar Blues | rock | happy | A major | quarters | I7 I7 I7 I7 IV7 IV7 I7 I7 V7 IV7 I7 V7 | The "
    "twelve bars that started it all.\n"
    "Garage Riff | rock | dark tense | G major | eighths | I bIII IV I | The garage-band riff with the "
    "borrowed bIII.\n"
    "Major Third Drop | rock | uplifting nostalgic | C major | half | I III IV iv | The major III pushing to "
    "IV, then the minor iv.\n"
    "\n"
    "# ---- indie\n"
    "Indie Maj7 | indie | dreamy nostalgic | D major | half | Imaj7 iii7 IVmaj7 vi7 | Ringing major sevenths "
    "with open strings.\n"
    "Lydian Float | indie | dreamy uplifting | F lydian | whole | I II I II | The major II that makes Lydian "
    "float.\n"
    "Bedroom Indie | indie | nostalgic sad | A major | lazy | Imaj7 vi7 IVmaj7 Vadd9 | Soft sevenths for "
    "bedroom recordings.\n"
    "Indie Anthem | indie | uplifting euphoric | G major | anthem | IV I V vi | Starting on IV and climbing "
    "to the minor vi.\n"
    "Sus Shimmer | indie | dreamy nostalgic | E major | pulse | Isus2 IVadd9 vi7 Vsus4 | Suspended and add9 "
    "chords that never settle.\n"
    "\n"
    "# ---- trap\n"
    "Phrygian Trap | trap | dark tense | C phrygian | whole | i bII i bII | The dark Phrygian half step up "
    "and back.\n"
    "Trap Lament | trap | sad dark | G minor | whole | i iv bVI V | A minor lament with the harmonic V.\n"
    "Harmonic Menace | trap | dark tense | C harmonic minor | whole | i bVI V7b9 i | Harmonic minor menace "
    "with a flat-nine dominant.\n"
    "Cold Bells | trap | dark dreamy | F minor | whole | i bIII bVII iv | Cold minor chords for bell "
    "melodies.\n"
    "Melodic Trap | trap | sad dreamy | E minor | half | bVI bIII bVII i | Melodic minor-key chords for sung "
    "hooks.\n"
    "Diminished Creep | trap | tense dark | B minor | whole | i vii°7 i #iv°7 | Diminished chords creeping "
    "around the tonic.\n"
    "\n"
    "# ---- drill\n"
    "Drill Shadows | drill | dark tense | F# minor | whole | i bVI V i | Harmonic minor shadows with the "
    "biting V.\n"
    "Sliding Drill | drill | tense dark | C# minor | half | i bII i V | The Neapolitan slide of drill.\n"
    "Drill Strings | drill | dark tense | E minor | whole | i iv V bVI | Orchestral strings that rise to a "
    "deceptive bVI.\n"
    "Night Drill | drill | dark hypnotic | G minor | whole | i ii° V i | The diminished ii and major V at "
    "night.\n"
    "Eerie Drill | drill | tense dark | D minor | whole | i imaj7 bVI V | A minor-major seventh for an eerie "
    "edge.\n"
    "\n"
    "# ---- lo-fi\n"
    "Lo-fi ii-V-I | lo-fi | nostalgic smooth | F major | lazy | ii9 V9 Imaj9 Imaj9 | The jazzy ii-V-I slowed "
    "down on tape.\n"
    "Lazy Sunday | lo-fi | warm dreamy | C major | lazy | IVmaj7 iii7 ii7 Imaj7 | Falling sevenths on a lazy "
    "afternoon.\n"
    "Rainy Window | lo-fi | sad nostalgic | D major | lazy | ii9 V13 iii7 VI7b9 | A ii-V that turns away to "
    "the vi.\n"
    "Tape Memory | lo-fi | nostalgic dreamy | Eb major | lazy | Imaj9 vi9 IVmaj7 III7b9 | Wobbly tape chords "
    "and a secondary dominant.\n"
    "Study Loop | lo-fi | smooth warm | G major | comp | ii7 V7 Imaj7 vi7 | The endless study-session "
    "turnaround.\n"
    "Minor Lo-fi | lo-fi | sad dreamy | A minor | lazy | i9 iv9 bVIImaj7 bIIImaj7 | Minor 9s leaning to the "
    "relative major.\n"
    "\n"
    "# ---- jazz\n"
    "Major ii-V-I | jazz | smooth warm | C major | comp | ii7:2 V7:2 Imaj7 | The cadence every jazz player "
    "learns first.\n"
    "Minor ii-V-i | jazz | dark smooth | C minor | comp | iiø7:2 V7b9:2 i7 | The minor cadence with a "
    "half-diminished ii.\n"
    "Turnaround | jazz | smooth happy | F major | comp | Imaj7:2 vi7:2 ii7:2 V7:2 | I-vi-ii-V, the end of "
    "every chorus.\n"
    "Rhythm Bridge | jazz | happy smooth | Bb major | comp | III7 III7 VI7 VI7 II7 II7 V7 V7 | Dominants "
    "round the circle, two bars each.\n"
    "Tritone Sub | jazz | smooth tense | C major | comp | ii7:2 bII7:2 Imaj7 | The tritone substitute "
    "sliding down to I.\n"
    "Falling Leaves Cycle | jazz | nostalgic sad | G minor | comp | iv7 bVII7 bIIImaj7 bVImaj7 iiø7 V7 i i | "
    "Down the circle of fifths through the relative major.\n"
    "Ragtime Circle | jazz | happy nostalgic | C major | quarters | I III7 VI7 II7 V7 I | Secondary "
    "dominants chained round the circle.\n"
    "Backdoor ii-V | jazz | smooth warm | Eb major | comp | iv7:2 bVII7:2 Imaj7 | The backdoor: iv7 and "
    "bVII7 instead of ii and V.\n"
    "Modal Vamp | jazz | hypnotic smooth | D dorian | comp | i7 i7 ii7 ii7 | A Dorian vamp that shifts up a "
    "step.\n"
    "Circle of Fifths | jazz | smooth nostalgic | A minor | comp | iv7 bVII7 bIIImaj7 bVImaj7 iiø7 V7 i7 i7 "
    "| Every step a fifth down, through the whole key.\n"
    "\n"
    "# ---- latin\n"
    "Bossa Romance | latin | romantic warm | F major | bossa | Imaj7 II7 ii7 V7 | The major II7 of the "
    "classic bossa.\n"
    "Minor Bossa | latin | sad romantic | A minor | bossa | i7 iv7 iiø7 V7b9 | A minor bossa cadence with a "
    "flat-nine dominant.\n"
    "Bolero | latin | romantic dark | E minor | bossa | i iv V7 i | The slow bolero cadence in minor.\n"
    "\n"
    "# ---- afrobeats\n"
    "Afro Love | afrobeats | romantic happy | A major | afro | Imaj7 ii9 iii7 IVmaj9 | Rolling major 7ths "
    "for a love song.\n"
    "Lagos Night | afrobeats | smooth warm | F minor | afro | i9 bVImaj7 bIIImaj7 bVII | A minor groove for "
    "late Lagos nights.\n"
    "Highlife Bounce | afrobeats | happy uplifting | G major | afro | I IV V I | The bright I-IV-V of "
    "highlife guitar.\n"
    "Afro Swing | afrobeats | happy smooth | D major | afro | ii7 V7 Imaj7 vi7 | A swinging ii-V over the "
    "afro bounce.\n"
    "Sunset Afro | afrobeats | warm romantic | E major | afro | IVmaj7 I/3 ii7 Vsus4 | Warm chords with a "
    "sus for the sunset.\n"
    "\n"
    "# ---- amapiano\n"
    "Log Drum Keys | amapiano | smooth dreamy | G minor | piano | i9 iv9 bVImaj7 v9 | Jazzy minor 9s over "
    "the log drum.\n"
    "Private School | amapiano | smooth warm | C major | piano | ii9 V9 Imaj9 vi9 | The soft, jazzy ii-V of "
    "private school piano.\n"
    "Jazzy Piano | amapiano | dreamy smooth | A minor | piano | i9 bVII6/9 bVImaj9 v11 | Stepping down in "
    "ninths and a 6/9.\n"
    "Deep Amapiano | amapiano | hypnotic dark | D minor | piano | i11 iv9 i11 iv9 | Two deep chords for the "
    "long groove.\n"
    "Sunday Amapiano | amapiano | warm dreamy | F major | piano | Imaj9 IVmaj9 iii7 vi9 | Bright major 9s "
    "for a Sunday session.\n"
    "\n"
    "# ---- edm\n"
    "Festival Anthem | edm | euphoric uplifting | F minor | anthem | i bVI bIII bVII | The festival drop in "
    "four minor-key chords.\n"
    "Drop Lift | edm | euphoric tense | A minor | pulse | bVI bVII i i | Lifting through bVI and bVII into "
    "the drop.\n"
    "Big Room Major | edm | happy euphoric | G major | pulse | I V vi IV | The four chords at big-room "
    "volume.\n"
    "Trance Gate | edm | euphoric hypnotic | A minor | pulse | i bVI bVII v | Gated minor chords for "
    "trance.\n"
    "Trance Breakdown | edm | uplifting euphoric | E minor | whole | bVI bVII i v | Held chords climbing out "
    "of the breakdown.\n"
    "Pluck Bed | edm | uplifting happy | C major | eighths | vi IV I V | Plucked eighths under the lead.\n"
    "\n"
    "# ---- future bass\n"
    "Future Bass Bloom | future bass | uplifting dreamy | Eb major | whole | IVmaj9 V7sus4 iii7 vi9 | Wide "
    "major 9s blooming into the vi.\n"
    "Supersaw Swell | future bass | euphoric happy | Bb major | whole | IVmaj7 I/3 V vi | Swelling supersaw "
    "chords over a rising bass.\n"
    "Kawaii Changes | future bass | happy dreamy | F major | pulse | IVmaj7 V7 iii7 vi7 | The bright "
    "royal-road changes of kawaii bass.\n"
    "Emotional Drop | future bass | sad uplifting | C major | whole | vi9 IVmaj9 Imaj9 V7sus4 | Emotional "
    "ninths for the drop.\n"
    "\n"
    "# ---- cinematic\n"
    "Epic Rise | cinematic | uplifting dark | D minor | whole | i bVI bIII bVII | The epic minor climb of "
    "trailers.\n"
    "Victory Cadence | cinematic | euphoric uplifting | C major | half | bVI:2 bVII:2 I | The borrowed bVI "
    "and bVII resolving in triumph.\n"
    "Andalusian Cadence | cinematic | dark romantic | A minor | whole | i bVII bVI V | Down the minor "
    "tetrachord to the major V.\n"
    "Neapolitan Doom | cinematic | dark tense | C minor | whole | i bII V i | The Neapolitan bII before a "
    "doom-laden V.\n"
    "Picardy Ending | cinematic | sad uplifting | D minor | whole | i iv V7 I | A minor cadence ending on "
    "the major tonic.\n"
    "Chromatic Mediant | cinematic | uplifting tense | C major | whole | I bVI I III | Chords a third apart "
    "for a sudden wonder.\n"
    "Suspense Pulse | cinematic | tense dark | D harmonic minor | pulse | i bII i vii°7 | Pulsing suspense "
    "around the diminished vii.\n"
    "Suspended Rise | cinematic | uplifting dreamy | F minor | whole | isus2 bVIadd9 bIIIadd9 bVIIsus4 | "
    "Suspended chords that rise without resolving.\n"
    "\n"
    "# ---- country\n"
    "Country Three | country | happy nostalgic | G major | twofour | I IV V I | Three chords and the truth.\n"
    "Back Porch | country | warm happy | D major | twofour | I I7 IV I | The seventh that leans the tonic "
    "into IV.\n"
    "Country Heartache | country | sad nostalgic | A major | twofour | I V/7 vi IV | A falling bass under a "
    "heartache verse.\n"
    "Nashville Lift | country | uplifting happy | E major | twofour | I II7 IV I | The major II7 of the "
    "Nashville sound.\n"
    "Honky-Tonk | country | happy nostalgic | C major | twofour | I I7 IV IV I V7 I I | The honky-tonk piano "
    "shuffle.\n"
    "\n"
    "# ---- funk\n"
    "One-Chord Funk | funk | hypnotic happy | E dorian | funk | i9 i9 i9 i9 | One Dorian minor 9 and the "
    "groove does the rest.\n"
    "Dorian Funk | funk | happy smooth | A dorian | funk | i9 IV9 i9 IV9 | Minor 9 and the Dorian major IV, "
    "stabbed on the 16ths.\n"
    "Dominant Vamp | funk | happy hypnotic | E major | funk | I7#9 I7#9 IV9 IV9 | A #9 vamp moving to the "
    "IV.\n"
    "Disco Funk | funk | happy euphoric | C major | eighths | ii7:2 V7:2 iii7:2 vi7:2 | Disco sevenths "
    "chasing each other round.\n"
    "Slap Groove | funk | smooth happy | G dorian | funk | i7 bVII7 bVI7 V7#9 | Descending sevenths over the "
    "slap bass.\n"
    "\n"
    "# ---- synthwave\n"
    "Night Drive | synthwave | nostalgic dark | A minor | eighths | i bVI bIII bVII | Minor chords for the "
    "highway at night.\n"
    "Neon Sunset | synthwave | nostalgic dreamy | F minor | half | bVImaj7 bVIIadd9 i i | Major sevenths "
    "glowing over a minor tonic.\n"
    "Retro Chase | synthwave | tense dark | E minor | eighths | i bVII bVI bVII | The chase scene of an "
    "eighties film.\n"
    "Arcade Hero | synthwave | happy euphoric | C major | pulse | I bVII IV I | A heroic major loop with the "
    "borrowed bVII.\n"
    "Outrun Dream | synthwave | dreamy nostalgic | D minor | anthem | iadd9 bIIImaj7 IV bVIIadd9 | Add9 and "
    "the Dorian IV for the outrun dream.\n"
    "\n"
    "# ---- ambient\n"
    "Lydian Drift | ambient | dreamy uplifting | D lydian | whole | Imaj7#11 IIadd9 Imaj7#11 IIadd9 | Lydian "
    "space that never resolves.\n"
    "Still Water | ambient | dreamy warm | A major | whole | Iadd9 IVmaj7#11 Iadd9 IVmaj7#11 | Two open "
    "chords like still water.\n"
    "Glacier | ambient | dark dreamy | B minor | whole | i9 bVImaj7#11 i9 bVImaj7#11 | Slow minor 9s moving "
    "like ice.\n"
    "Quartal Haze | ambient | dreamy hypnotic | E dorian | whole | i11 IV9 i11 bVIImaj9 | Chords in fourths "
    "hanging in a haze.\n"
    "Morning Light | ambient | uplifting warm | G major | whole | Iadd9 V/7 vi9 IVmaj7 | Warm add9 chords "
    "for the morning.\n"
    "\n"
    "# ---- techno\n"
    "Phrygian Night | techno | dark tense hypnotic | E phrygian | stab | i7 bIImaj7 i7 bIImaj7 | Phrygian "
    "minor 7 stabs with the dark bII.\n"
    "Detroit Strings | techno | hypnotic dreamy | C minor | push | i9 bVIImaj7 bVImaj7 v9 | Detroit string "
    "chords drifting over the machines.\n"
    "\n"
    "# ---- city pop\n"
    "Golden Hour Changes | city pop | nostalgic romantic | E major | half | IVmaj7 III7 vi7 v7:2 I7:2 | "
    "IVmaj7-III7-vi: the glossy turnaround.\n"
    "Tokyo Night | city pop | romantic smooth | Db major | neo | IVmaj9 III7 vi9 V9sus4 Imaj9 VI7#9 ii9 V13 "
    "| Glossy major 9s and secondary dominants after dark.\n";

namespace {

// A fixed set of ASCII characters keeps the result independent of the locale. The bytes of
// multi-byte characters such as "°" or "é" are not in it, so splitting and trimming leave them
// whole. The carriage return is included, so text with CRLF line ends reads the same as text with
// plain newlines.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Returns a view into the caller's characters without copying, so it is valid only as long as they
// are. Each loop tests for empty first because front() and back() are undefined on an empty view;
// text made of blanks alone comes back empty.
std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// parse_line puts genres and moods through this before storing them, while names and about texts
// keep the case they were written in.
std::string lower(std::string_view s) { return ascii_lower(s); }

// A run of blanks counts as one separator and the ends yield nothing, so there are no empty
// pieces: "ii9  V13 " gives "ii9" and "V13". The pieces are views into `s`, so a caller that keeps
// one must copy it.
std::vector<std::string_view> split_blanks(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_blank(s[i])) ++i;
    const size_t start = i;
    while (i < s.size() && !is_blank(s[i])) ++i;
    // Trailing blanks bring the scan to the end with nothing left to take. `start` then equals
    // `i`, and without this test an empty piece would be added.
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

// One data line, or the message that names what is wrong with it.
Result<Progression> parse_line(std::string_view line) {
  // The checks run in order: field count, key, rhythm, then chords, and the first failure is
  // returned. The key has to come before the chords because the numerals are read against its
  // tonic. The fields are views into `line`; whatever the progression keeps is copied into strings
  // of its own.
  std::vector<std::string_view> fields;
  size_t from = 0;
  while (true) {
    const size_t bar = line.find('|', from);
    // Every bar ends a field, so n bars give n + 1 fields, and two bars side by side give an empty
    // one that still counts. After the last bar the length is npos, which makes substr take the
    // rest of the line. "a | b" gives "a" from the first pass and "b" from the second, where the
    // loop ends.
    fields.push_back(
        trim(line.substr(from, bar == std::string_view::npos ? std::string_view::npos : bar - from)));
    if (bar == std::string_view::npos) break;
    from = bar + 1;
  }
  // This check must stay ahead of the lines below, which index fields 0 to 6 directly. An extra
  // bar in the about text makes eight fields and is refused here instead of silently cutting the
  // text short.
  if (fields.size() != 7) return fail(std::to_string(fields.size()) + " fields, expected 7");

  Result<Key> key = parse_key(fields[3]);
  if (!key) return fail(key.error());
  // The rhythm's name is resolved while loading and only its index is stored, so a misspelt name
  // is reported with its line and users of the progression need no lookup by name. The index is
  // tied to the order of the rhythm patterns in the running program.
  const std::optional<size_t> rhythm = rhythm_by_name(fields[4]);
  if (!rhythm) return fail("unknown rhythm '" + std::string(fields[4]) + "'");

  Progression p;
  // Each blank-separated piece is a numeral with an optional length. An empty chords field runs
  // the loop zero times and gives a progression without chords, not an error.
  for (std::string_view piece : split_blanks(fields[5])) {
    std::string_view text = piece;
    double beats = 4.0;
    // The last colon splits off the length: "I/5:2" becomes the text "I/5" and 2 beats, while
    // "Imaj9" has no colon and keeps 4. A length that does not read as a decimal refuses the whole
    // row, with the complete piece quoted in the message.
    if (const size_t colon = piece.rfind(':'); colon != std::string_view::npos) {
      const std::optional<double> length = theory_detail::read_decimal(piece.substr(colon + 1));
      if (!length) return fail("bad length in '" + std::string(piece) + "'");
      text = piece.substr(0, colon);
      beats = *length;
    }
    // The chord is parsed only to prove that the numeral can be read in the row's own key; the
    // result is dropped. What is stored is the text, because progression_chords reads it again
    // against whatever tonic the caller wants.
    const Result<Chord> chord = parse_roman_chord(text, key->tonic);
    if (!chord) return fail(chord.error());
    // The stored text has no length suffix, so join_spaced and the search see "ii9" where the row
    // says "ii9:2".
    p.chords.push_back({std::string(text), beats});
  }
  p.name = std::string(fields[0]);
  p.genre = lower(fields[1]);
  for (std::string_view mood : split_blanks(fields[2])) p.moods.push_back(lower(mood));
  p.about = std::string(fields[6]);
  p.rhythm = *rhythm;
  p.key = *key;
  return p;
}

}  // namespace

// All or nothing: the first bad row ends the parse with its message, and the rows already read are
// discarded. Text that is empty or holds only comments succeeds with an empty list. The result
// owns its strings, so `text` need not outlive the call.
Result<std::vector<Progression>> progressions_library(std::string_view text) {
  std::vector<Progression> out;
  size_t line_number = 0;
  size_t from = 0;
  // `from` may equal the size: for empty text, or after a final newline. find then returns npos
  // and substr gives an empty view, which is allowed at that position, so the last pass sees one
  // empty line, skips it and stops.
  while (from <= text.size()) {
    const size_t end = text.find('\n', from);
    const std::string_view raw =
        text.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
    // Counted before empty and comment lines are skipped, so the number in a message is the
    // position in the text, starting at 1. For the embedded text this means lines ended by a
    // newline character, not lines of this source: a row spread over three literals counts once.
    ++line_number;
    // Trimming comes first so that an indented "#" still marks a comment and a line of blanks
    // counts as empty. The empty test below must stay on the left of the &&, as it guards the call
    // to front().
    const std::string_view line = trim(raw);
    if (!line.empty() && line.front() != '#') {
      Result<Progression> p = parse_line(line);
      if (!p) return fail("progressions.txt line " + std::to_string(line_number) + ": " + p.error());
      out.push_back(std::move(*p));
    }
    if (end == std::string_view::npos) break;
    from = end + 1;
  }
  return out;
}

const std::vector<Progression>& progressions() {
  // The list is built by the first call; C++ makes this initialisation happen once even when
  // several threads arrive together, and the others wait for it. The vector is allocated with new
  // and not deleted, so no destructor runs at exit and references to its entries stay valid for
  // the life of the process, even for code that runs during shutdown.
  static const std::vector<Progression>& list = *new std::vector<Progression>([] {
    Result<std::vector<Progression>> parsed = progressions_library(kProgressionsText);
    // A refused row in the embedded text is treated as a broken build: the message with the line
    // goes to stderr and the process stops. Callers therefore get a complete list and have no
    // error to handle. Parse any edited text with progressions_library first, as that returns the
    // error instead of aborting.
    if (!parsed) {
      std::fprintf(stderr, "progressions.txt parses: %s\n", parsed.error().c_str());
      std::abort();
    }
    return std::move(*parsed);
  }());
  return list;
}

std::vector<TimedChord> progression_chords(const Progression& progression, const std::optional<Key>& key) {
  // A given key replaces only the tonic; its scale is not used, since the numerals carry their own
  // chord quality. "I V vi IV" in C reads as C, G, A minor, F, and with a key on G as G, D, E
  // minor, C. Without a key the progression's own tonic is used.
  const SpelledNote tonic = key ? key->tonic : progression.key.tonic;
  std::vector<TimedChord> out;
  out.reserve(progression.chords.size());
  for (const ProgressionChord& c : progression.chords) {
    Result<Chord> chord = parse_roman_chord(c.text, tonic);
    // A numeral that cannot be read becomes a C chord, and should that fail too, a default Chord.
    // Rows from the library were already read once against their own tonic, but a caller may pass
    // a progression built elsewhere or another tonic. Substituting instead of skipping keeps one
    // entry per chord with its beats, so later chords do not move in time and indexes still match
    // progression.chords.
    if (!chord) chord = parse_chord_symbol("C");
    out.push_back({chord ? std::move(*chord) : Chord{}, c.beats});
  }
  return out;
}

std::string join_spaced(const std::vector<ProgressionChord>& chords) {
  std::string out;
  // The separator is left out while `out` is still empty, so the result has no leading or trailing
  // blank, and no chords give an empty string. Lengths are not included: "ii9:2 V13:2 Imaj9" comes
  // out as "ii9 V13 Imaj9".
  for (const ProgressionChord& c : chords) out += (out.empty() ? "" : " ") + c.text;
  return out;
}

// The two filters are independent and both must pass; one that is absent sets no condition, so
// with neither given every progression matches. The genre is compared as a whole after
// normalising, while the query looks for parts of words.
bool progression_matches(const Progression& progression, const std::optional<std::string>& genre,
                         const std::optional<std::string>& query) {
  if (genre) {
    // Both sides go through genre_key, so they are compared in the same normal form. A genre that
    // normalises to nothing is treated like an absent one instead of rejecting every progression.
    const std::string wanted = fenwyr::genre_key(*genre);
    if (!wanted.empty() && wanted != fenwyr::genre_key(progression.genre)) return false;
  }
  if (!query) return true;
  std::string moods;
  for (const std::string& m : progression.moods) moods += (moods.empty() ? "" : " ") + m;
  // The fields are joined with blanks so that the end of one and the start of the next do not run
  // together into a false hit. Key and rhythm are left out: a query for "dorian" finds a row that
  // has the word in its name or about text, but not one that merely has a Dorian key.
  const std::string haystack = lower_case(progression.name + " " + progression.genre + " " + moods + " " +
                                          progression.about + " " + join_spaced(progression.chords));
  // Each query word must occur somewhere, in any order and in any field: "dark stab" finds Deep
  // Stab Loop, with "stab" from its name and "dark" from its moods. A query that splits into no
  // words passes.
  for (std::string_view word : theory_detail::split_words(*query)) {
    // This is a substring test, so "sus" also hits "suspended". Both sides are in lower case,
    // which removes the difference between major and minor numerals: "iv9" finds Dorian Lift
    // through its "IV9".
    if (haystack.find(lower_case(word)) == std::string::npos) return false;
  }
  return true;
}

}  // namespace vq
