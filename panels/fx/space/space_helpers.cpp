// The space panels' layout, caption row, tempo note picker, note stops, parameter snapshot, picture keys
// and picture cache.
#include "panels/fx/space/space_helpers.h"

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/dsp/common/levels.h"
#include "engine/tempo.h"
#include "panels/draw/fonts.h"
#include "panels/param/access.h"
#include "panels/theme/colour.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/sense.h"

namespace vq {

namespace {

using namespace space_style::layout;  // the page's, caption row's and picker's colours and figures

// Index that no choice has; the picker passes it when the value matches no segment.
constexpr size_t kNone = std::numeric_limits<size_t>::max();

// The end pointer is passed because a view need not end in a null byte, and a wrap width of 0
// keeps the text on one line.
float text_width(ImFont* font, float size, std::string_view s) {
  return font->CalcTextSizeA(size, 1e9f, 0.0f, s.data(), s.data() + s.size()).x;
}

ImFont* caption_face(const EditorFonts& fonts) { return fonts.label ? fonts.label : ImGui::GetFont(); }

// A widget id from a salt, the snapshot's track and a parameter name given as a view.
ImGuiID named_id(const char* salt, const DeviceSnapshot& snapshot, std::string_view name) {
  // The view is copied to gain its terminating null. Bytes past the 63rd are cut, so names must
  // differ within their first 63 bytes to give different keys.
  char key[64];
  const size_t n = std::min(name.size(), sizeof key - 1);
  std::memcpy(key, name.data(), n);
  key[n] = '\0';
  return widget_id(salt, snapshot.track.c_str(), key);
}

// Both values go into one JSON object, so the main value and the extra one are applied by the same
// call.
void write_one_shot(PanelContext& ctx, std::string_view name, double value, const ExtraWrite* extra) {
  Json obj = Json::object();
  obj[std::string(name)] = value;
  if (extra) obj[std::string(extra->name)] = extra->value;
  apply_json_params(ctx, std::move(obj), std::nullopt);
}

}  // namespace

// Works upwards from the bottom margin: the two rows have fixed heights and the graph takes what
// is left. Nothing is clamped, so a rectangle shorter than the rows and margins gives a graph
// whose bottom lies above its top.
SpaceLayout space_layout_of(ImVec2 min, ImVec2 max) {
  SpaceLayout l;
  l.wide = (max.x - min.x) >= kWideFrom;
  const float p = l.wide ? kWideMargin : kNarrowMargin;
  l.kh = l.wide ? kWideKnobRow : kNarrowKnobRow;
  l.ch = l.wide ? kWideControlRow : kNarrowControlRow;
  const float left = min.x + p, right = max.x - p;
  // h is the y of the card's top edge and b, below, the bottom of the knob row.
  const float h = max.y - p - (kKnobRowExtra + l.kh) - (kControlRowExtra + l.ch) - kCardRoom;
  const float b = h + kCardTop + kKnobRowExtra + l.kh;
  l.knob_min = ImVec2(left, h + kCardTop);
  l.knob_max = ImVec2(right, b);
  l.control_min = ImVec2(left, b + kRowGap);
  l.control_max = ImVec2(right, b + kRowGap + kControlRowExtra + l.ch);
  l.graph_min = ImVec2(left, min.y + p);
  l.graph_max = ImVec2(right, h - kGraphGap);
  return l;
}

SpaceLayout space_layout(Painter& p, ImVec2 min, ImVec2 max) {
  const SpaceLayout l = space_layout_of(min, max);
  const float pad = l.wide ? kWideMargin : kNarrowMargin;
  // Subtracting kCardTop undoes the offset space_layout_of added, which recovers the card's top
  // edge. The card ends at the bottom margin, so pad must be the same margin that function used.
  const ImVec2 c0(l.knob_min.x, l.knob_min.y - kCardTop), c1(l.knob_max.x, max.y - pad);
  p.fill_rect(c0, c1, theme::kCard, kRounding);
  stroke_rect_inside(p, c0, c1, theme::kOutline, kRounding);
  const float y = l.knob_max.y + kSeparatorDrop;
  p.list()->AddLine(ImVec2(c0.x + kSeparatorInset, y), ImVec2(c1.x - kSeparatorInset, y),
                    straight_alpha(kCardSeparator), kSeparatorWidth);
  return l;
}

// The right text takes precedence over the items: its width and a gap are reserved before any item
// is placed. Items stop at the first that does not fit, even if a later one is narrower.
SpaceCaptionFit space_caption_fit(float graph_x0, float graph_x1, float title_right,
                                  std::span<const float> item_widths, float right_width) {
  (void)graph_x0;
  SpaceCaptionFit fit;
  const float wr = right_width >= 0.0f ? right_width + kItemGap : 0.0f;
  float x = title_right + kTitleGap;
  for (const float w : item_widths) {
    if (x + w > (graph_x1 - kCaptionInset) - wr) break;
    x += w + kItemGap;
    ++fit.items;
  }
  // x already includes the gap after the last item, so one gap is added to the limit to cancel it.
  // An item was accepted only with the reserve left free, so the right text is dropped only when
  // no item was placed and the title leaves too little room.
  fit.right = right_width >= 0.0f && (graph_x1 - kCaptionInset) + kItemGap >= x + wr;
  return fit;
}

void space_caption(Painter& p, const EditorFonts& fonts, ImVec2 graph_min, ImVec2 graph_max,
                   std::string_view title, std::span<const CaptionItem> items, std::string_view right,
                   uint32_t right_colour) {
  const float y = graph_min.y + kCaptionDrop;
  const ImVec4 t = paint_caption(p, fonts, ImVec2(graph_min.x + kCaptionInset, y), 0, title, theme::kCaption);
  ImFont* face = caption_face(fonts);
  ImFont* mono = mono_font(fonts, kRightSize);
  std::array<float, 8> widths{};
  // At most eight items are measured and painted; further ones are ignored.
  const size_t n = std::min(items.size(), widths.size());
  for (size_t i = 0; i < n; ++i) widths[i] = text_width(face, kItemSize, items[i].text);
  // A width of -1 stands for an empty right text, which then reserves no room.
  const SpaceCaptionFit fit =
      space_caption_fit(graph_min.x, graph_max.x, t.z, std::span<const float>(widths.data(), n),
                        right.empty() ? -1.0f : text_width(mono, kRightSize, right));
  // Repeats the walk of space_caption_fit with the same gaps, but advances from the edge each
  // painted item reports. Change the gaps in both places together.
  float x = t.z + kTitleGap;
  for (size_t i = 0; i < fit.items; ++i)
    x = paint_caption(p, fonts, ImVec2(x, y), 0, items[i].text, items[i].colour).z + kItemGap;
  if (fit.right) p.text(mono, kRightSize, graph_max.x - kCaptionInset, y, Align::Right, right_colour, right);
  p.list()->AddLine(ImVec2(graph_min.x, graph_min.y + kCaptionRule),
                    ImVec2(graph_max.x, graph_min.y + kCaptionRule), straight_alpha(kCaptionSeparator),
                    kSeparatorWidth);
}

// The first hit wins, by list order and then straight, dotted, triplet. For v = 0.75 a choice of
// 0.5 matches as dotted (0.5 * 1.5), unless a choice of 0.75 stands earlier in the list.
std::optional<NoteMatch> note_match(std::span<const NoteChoice> choices, double v) {
  // The negated comparison also turns away NaN.
  if (!(v > 0.0)) return std::nullopt;
  for (size_t i = 0; i < choices.size(); ++i) {
    const double b = choices[i].beats;
    if (!(b > 0.0)) continue;
    for (size_t k = 0; k < 3; ++k)
      if (std::fabs(b * kNoteKindFactors[k] - v) < 0.004) return NoteMatch{i, k};
  }
  return std::nullopt;
}

// Keeps the note kind of the present value when the length changes. With choices 0.5 and 1, v =
// 1.5 is a dotted 1, so clicking 0.5 gives 0.75. A value that matches nothing counts as straight.
std::optional<double> note_row1_value(std::span<const NoteChoice> choices, double v, size_t c,
                                      double largest) {
  if (c >= choices.size()) return std::nullopt;
  const double b = choices[c].beats;
  if (!(b > 0.0)) return 0.0;
  const std::optional<NoteMatch> m = note_match(choices, v);
  const double scaled = b * kNoteKindFactors[m ? m->kind : 0];
  // If the scaled length is over the limit, the straight length is used instead. That one is not
  // compared with largest, so the list itself should stay within it.
  return scaled <= largest ? scaled : b;
}

// Scales the matched choice's own length rather than v, so the tolerance in note_match does not
// build up over repeated clicks. From v = 0.75 matched as a dotted 0.5, triplet gives 0.3333. A
// free or unmatched value has no length to scale and yields none.
std::optional<double> note_row2_value(std::span<const NoteChoice> choices, double v, size_t k,
                                      double largest) {
  const std::optional<NoteMatch> m = note_match(choices, v);
  if (!m || k >= 3) return std::nullopt;
  const double value = choices[m->choice].beats * kNoteKindFactors[k];
  if (!(value <= largest)) return std::nullopt;
  return value;
}

void tempo_note_picker(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                       std::string_view name, std::span<const NoteChoice> choices, double largest,
                       uint32_t accent, std::optional<ExtraWrite> extra) {
  // The order must follow kNoteKindFactors, because the clicked index is used directly as the
  // kind.
  static const std::array<std::string, 3> kKinds = {"Straight", "Dotted", "Triplet"};
  // The labels as the segmented strip takes them; reassigned in place, so warm frames allocate nothing.
  static thread_local std::vector<std::string> labels;
  // One list serves every picker on the thread, so it is brought up to date on each call before
  // use.
  labels.resize(choices.size());
  for (size_t i = 0; i < choices.size(); ++i)
    if (labels[i] != choices[i].label) labels[i] = choices[i].label;

  // Read once: both rows judge the value as it was before any click of this call is written.
  const double v = param_value(ctx.store, name);
  const std::optional<NoteMatch> m = note_match(choices, v);
  const float r = std::min((max.y - min.y - kPickerSlack) * 0.5f, kPickerRowMost);
  const ImVec2 a0 = min, a1(max.x, min.y + r);
  const ImVec2 b0(min.x, min.y + r + kPickerRowGap), b1(max.x, min.y + 2.0f * r + kPickerRowGap);

  // A value of 0 or below selects entry 0, so the list must have its free entry first.
  const size_t selected1 = !(v > 0.0) ? 0 : m ? m->choice : kNone;
  if (const std::optional<size_t> c =
          segmented(ctx, a0, a1, named_id("sync_n", snapshot, name), labels, selected1, accent)) {
    // The extra write goes along only when the new value is 0 or below, that is, when free was
    // chosen.
    if (const std::optional<double> nv = note_row1_value(choices, v, *c, largest))
      write_one_shot(ctx, name, *nv, *nv <= 0.0 && extra ? &*extra : nullptr);
  }
  const size_t selected2 = v > 0.0 && m ? m->kind : kNone;
  if (const std::optional<size_t> k = segmented(ctx, b0, b1, named_id("sync_m", snapshot, name), kKinds,
                                                selected2, v > 0.0 ? accent : theme::kCaption)) {
    if (const std::optional<double> nv = note_row2_value(choices, v, *k, largest))
      write_one_shot(ctx, name, *nv, nullptr);
  }
}

// With choices 0.5 and 1 and a limit of 1, the result is 0.3333, 0.5, 0.6667, 0.75, 1; the dotted
// 1 (1.5) is left out.
std::vector<double> note_value_steps(std::span<const NoteChoice> choices, double largest) {
  std::vector<double> all;
  for (const NoteChoice& c : choices) {
    const double d = c.beats;
    if (!(d > 0.0)) continue;
    // The factors are those of kNoteKindFactors; the 1e-9 keeps a length that exceeds the limit by
    // rounding alone.
    for (const double x : {d, 1.5 * d, 2.0 * d / 3.0})
      if (x <= largest + 1e-9) all.push_back(x);
  }
  std::stable_sort(all.begin(), all.end());
  std::vector<double> out;
  // Different choices can give the same length, such as a straight 1 and the triplet of 1.5.
  // Comparing with the last kept value alone finds them because the list is sorted.
  for (const double x : all)
    if (out.empty() || std::fabs(x - out.back()) >= 1e-6) out.push_back(x);
  return out;
}

ParamMap param_snapshot(const ParamStore& store, std::span<const std::string_view> names) {
  ParamMap m;
  for (const std::string_view n : names) m.insert_or_assign(std::string(n), param_value(store, n));
  return m;
}

uint64_t space_picture_key(std::span<const double> values, ImVec2 min, ImVec2 max, uint64_t extra) {
  // Hashed in pieces through one buffer: the key is what the bytes give, however they are split.
  std::array<uint8_t, 8 * 32 + 24> buf{};
  std::vector<uint8_t> big;
  // 24 bytes hold four floats and the 64-bit extra. Up to 32 values fit the stack buffer of 280
  // bytes; 33 need 288 and go to the heap vector.
  const size_t need = values.size() * 8 + 24;
  uint8_t* out = buf.data();
  if (need > buf.size()) {
    big.resize(need);
    out = big.data();
  }
  size_t at = 0;
  // Shifting out the bytes fixes their order whatever the machine's own. Bit patterns are hashed,
  // so 0.0 and -0.0 give different keys.
  const auto put64 = [&](uint64_t bits) {
    for (int i = 0; i < 8; ++i) out[at++] = static_cast<uint8_t>(bits >> (8 * i));
  };
  const auto put32 = [&](float f) {
    const uint32_t bits = std::bit_cast<uint32_t>(f);
    for (int i = 0; i < 4; ++i) out[at++] = static_cast<uint8_t>(bits >> (8 * i));
  };
  for (const double v : values) put64(std::bit_cast<uint64_t>(v));
  put32(min.x);
  put32(min.y);
  put32(max.x);
  put32(max.y);
  put64(extra);
  return siphash(std::span<const uint8_t>(out, at), 0, 0, 1, 3);
}

// ---- the picture cache ----

PictureSurface picture_surface(const EditorFonts& fonts) {
  PictureSurface s;
  s.context = ImGui::GetCurrentContext();
  const ImGuiIO& io = ImGui::GetIO();
  s.atlas = io.Fonts;
  s.atlas_generation = fonts.generation;
  const float ppp = io.DisplayFramebufferScale.x;
  // PictureBuilder divides by this density, so a zero, negative or non-finite scale is replaced by
  // 1.
  s.pixels_per_point = ppp > 0.0f && std::isfinite(ppp) ? ppp : 1.0f;
  return s;
}

// Mixes in each field that Slot's equality compares. The density goes in by its bits, which agrees
// with == for the positive, finite values picture_surface gives.
size_t SpacePictureCache::SlotHash::operator()(const Slot& s) const {
  uint64_t h = s.panel_id;
  const auto mix = [&h](uint64_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(reinterpret_cast<uintptr_t>(s.surface.context));
  mix(reinterpret_cast<uintptr_t>(s.surface.atlas));
  mix(s.surface.atlas_generation);
  mix(std::bit_cast<uint32_t>(s.surface.pixels_per_point));
  return static_cast<size_t>(h);
}

const SpacePictureEntry* SpacePictureCache::find(uint64_t panel_id, const PictureSurface& surface) const {
  const auto it = map_.find(Slot{panel_id, surface});
  return it == map_.end() ? nullptr : &it->second;
}

const SpacePictureEntry& SpacePictureCache::insert(uint64_t panel_id, const PictureSurface& surface,
                                                   SpacePictureEntry entry) {
  const Slot slot{panel_id, surface};
  // Clearing happens even if the slot is already present, and it destroys all entries. Pointers
  // from find and the numbers returned by cached_picture must therefore be used before the next
  // insert on this thread.
  if (map_.size() >= kDropAt) map_.clear();
  auto [it, added] = map_.insert_or_assign(slot, std::move(entry));
  (void)added;
  return it->second;
}

SpacePictureCache& space_picture_cache() {
  // Being per thread, the map needs no lock, and a picture stored on one thread is not found from
  // another.
  static thread_local SpacePictureCache cache;
  return cache;
}

// painter_ holds the address of list_, which is declared first and so built first. The reset must
// precede the settings below it, since it restores the list's flags and fringe scale to the shared
// defaults.
PictureBuilder::PictureBuilder(const PictureSurface& surface)
    : list_(ImGui::GetDrawListSharedData()), painter_(&list_) {
  ImDrawList& l = list_;
  l._ResetForNewFrame();
  // One index space: the picture is appended to a window's list as one run of vertices.
  l.Flags &= ~ImDrawListFlags_AllowVtxOffset;
  // Makes the anti-aliasing fringe one physical pixel wide: at 2 pixels per point it is 0.5
  // points.
  l._FringeScale = 1.0f / surface.pixels_per_point;
  l.PushTextureID(ImGui::GetIO().Fonts->TexID);
  // Practically unbounded, since the clip that counts is the one of the list the picture is later
  // painted into.
  l.PushClipRect(ImVec2(-1e6f, -1e6f), ImVec2(1e6f, 1e6f));
}

// Copies vertices and indices but no draw commands. Clip rectangles or textures set while building
// are lost, so shapes must rely on the font atlas texture alone.
std::shared_ptr<const SpacePicture> PictureBuilder::finish() {
  ImDrawList& l = list_;
  // Up to 65535 vertices are accepted. On null, cached_picture runs its build function again,
  // straight into the target painter.
  if (l.VtxBuffer.Size >= (1 << 16)) return nullptr;
  auto pic = std::make_shared<SpacePicture>();
  pic->vtx.assign(l.VtxBuffer.begin(), l.VtxBuffer.end());
  pic->idx.assign(l.IdxBuffer.begin(), l.IdxBuffer.end());
  return pic;
}

void paint_picture(ImDrawList* list, const SpacePicture& picture) {
  if (picture.vtx.empty() || picture.idx.empty()) return;
  list->PrimReserve(static_cast<int>(picture.idx.size()), static_cast<int>(picture.vtx.size()));
  // Must be read after PrimReserve, which may start a new vertex offset and set the current index
  // back to 0.
  const unsigned int base = list->_VtxCurrentIdx;
  std::memcpy(list->_VtxWritePtr, picture.vtx.data(), picture.vtx.size() * sizeof(ImDrawVert));
  list->_VtxWritePtr += picture.vtx.size();
  // Stored indices count from 0, so with a base of 100 index 2 becomes 102.
  for (const ImDrawIdx i : picture.idx) *list->_IdxWritePtr++ = static_cast<ImDrawIdx>(base + i);
  // Moves the list's count past the copied vertices; otherwise the next shape would index into
  // this picture.
  list->_VtxCurrentIdx += static_cast<unsigned int>(picture.vtx.size());
}

// ---- tempo ----

float ring_peak_db(const TapRing& ring) {
  if (ring.pos.load(std::memory_order_acquire) == 0) return -140.0f;
  std::array<float, 4> tail{};
  ring.read_newest(tail);
  // Starting from 0 makes negative values count as silence.
  float peak = 0.0f;
  for (const float v : tail) peak = std::max(peak, v);
  // The floor of 1e-7 corresponds to -140 dB (20 * log10(1e-7)), the figure returned above for an
  // unwritten ring.
  return gain_to_db_log10(peak, 1e-7f);
}

// Keeps one map per thread, so calls that alternate between two tempos rebuild it at every switch.
double panel_tempo_at(double base_tempo, double song_position_s) {
  static thread_local uint64_t built_for = 0;
  static thread_local bool built = false;
  static thread_local TempoMap map;
  const uint64_t bits = std::bit_cast<uint64_t>(base_tempo);
  // Comparing bits lets a NaN tempo equal itself instead of forcing a rebuild on each call. The
  // built flag is needed because the initial 0 is also the bit pattern of a tempo of 0.0.
  if (!built || bits != built_for) {
    SongTiming timing;
    timing.tempo = base_tempo;
    map = tempo_map_build(timing);
    built_for = bits;
    built = true;
  }
  return tempo_map_bpm_at(map.tempo, song_position_s);
}

}  // namespace vq
