// The Nolla panel's body: the notes view (a piano roll over the song's grid with the audio behind) and
// the empty state's two cards.
#include <algorithm>
#include <cmath>

#include "engine/nolla/nolla_device.h"
#include "panels/commands/commands.h"
#include "panels/nolla/nolla_frame.h"
#include "panels/widgets/sense.h"

namespace vq {

namespace {

using namespace nolla_style::view;  // the body's colours and figures

ImFont* body_font(const EditorFonts& fonts) { return fonts.body ? fonts.body : ImGui::GetFont(); }

// Takes pitches from zero up, with each multiple of 12 a C: 61 % 12 is 1, a black key, and 60
// gives 0, a white one. A negative pitch would leave a negative remainder and count as white.
bool black_key(int pitch) {
  const int c = pitch % 12;
  return c == 1 || c == 3 || c == 6 || c == 8 || c == 10;
}

// The bar is centred on x, so a caller that wants exactly one pixel column passes a whole pixel
// plus 0.5 with a width of 1.
void vline(Painter& p, float x, float y0, float y1, float width, uint32_t colour) {
  p.fill_rect(ImVec2(x - width * 0.5f, y0), ImVec2(x + width * 0.5f, y1), colour);
}

// A column's min and max of the recorded samples, every (len/64)-th one.
std::pair<float, float> live_column(const RecordBuffer& b, uint64_t from, uint64_t to) {
  // Both start at zero, so the column always touches the centre line and an empty range comes back
  // as silence.
  float lo = 0.0f, hi = 0.0f;
  if (to <= from) return {lo, hi};
  // The step bounds the cost per column to at most 127 reads: 6400 samples are read 100 apart, 64
  // in all, while 127 samples are still read one by one. A short spike between two reads can be
  // missed.
  const uint64_t len = to - from, step = len < 64 ? 1 : len / 64;
  for (uint64_t i = from; i < to; i += step) {
    // The acquire load orders the sample reads after the pointer read, for chunks published from
    // another thread. A chunk not there yet is skipped and so counts as silence.
    const float* chunk = b.chunks[i / kRecordChunk].load(std::memory_order_acquire);
    if (chunk == nullptr) continue;
    const float v = chunk[i % kRecordChunk];
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  return {lo, hi};
}

// The notes view's time line and geometry for one frame: song time at the take's start, the grid's tempo
// and metre, the view rectangle and the pitch rows.
struct NotesView {
  // A reference, so x_of follows the panel's current view_start and view_length; the other members
  // are fixed once notes_view_of returns.
  const NollaPanelState& s;
  bool live = false;
  double S = 0.0, tempo = 0.0;  // song seconds at the take's start; beats a minute
  int num = 4, den = 4;
  double rate = 1.0, recorded = 0.0, total = 0.0;
  ImVec2 v0{}, v1{};
  float width = 1.0f, height = 1.0f, row = 1.0f;
  int bottom = 0, top = 0;

  // Takes seconds from the take's start, so song times need S subtracted first. With view_start 2,
  // view_length 8 and a width of 800, t = 4 lands 200 pixels into the view. Times outside the view
  // give an x outside it, which callers must test for.
  float x_of(double t) const { return v0.x + static_cast<float>((t - s.view_start) / s.view_length) * width; }
  // Pitches rise up the screen. The + 1 turns a row's lower edge into its upper one, so the lowest
  // pitch starts one row above v1.y.
  float row_top(int pitch) const { return v1.y - static_cast<float>(pitch - bottom + 1) * row; }
};

// The time line (the take's, or the capture's while live), the view range and the rectangle.
NotesView notes_view_of(NollaFrame& f) {
  NollaPanelState& s = f.s;
  NollaPanelProbe& probe = nolla_panel_probe();
  NotesView v{s};
  v.live = f.armed || f.capturing;
  probe.live = v.live;
  v.S = f.take.start, v.tempo = f.take.bpm;
  v.num = f.take.num, v.den = f.take.den;
  if (v.live && f.record) {
    // The floor of 1 keeps the divisions below defined when no sample rate has been set.
    v.rate = std::max<double>(f.record->sample_rate.load(), 1.0);
    v.S = static_cast<double>(f.record->start_pos.load()) / v.rate;
    v.tempo = f.record->tempo.load();
    // Both halves come from one load, so they belong together: the high byte is the numerator and
    // the low byte the denominator, 0x0608 being 6/8.
    const uint16_t sig = f.record->time_sig.load();
    v.num = sig >> 8;
    v.den = sig & 0xFF;
    v.recorded = static_cast<double>(f.record->write_pos.load()) / v.rate;
  }
  if (v.live) {
    // Leaves room ahead of the record head: 20 recorded seconds give a view of 23, and anything up
    // to 8 seconds gives 9.2, so the scale holds still at first.
    v.total = std::max(v.recorded, 8.0) * 1.15;
  } else {
    v.total = f.take.len_s;
    if (s.result && s.result->audio)
      v.total = std::max(v.total, static_cast<double>(s.result->audio->size()) / kNoteNetRate);
    v.total = std::max(v.total, 1.0);
    // Only NaN differs from itself. std::max hands back a NaN first argument, so the floor above
    // doesn't catch it.
    if (!(v.total == v.total)) v.total = 1.0;
  }
  // While live the range is reset each frame to the whole capture, so user zoom and pan can't
  // apply. Otherwise it is set only when there is no usable length; the negated test takes in
  // zero, negative and NaN, which x_of could not divide by.
  if (v.live || !(s.view_length > 0.0)) {
    s.view_start = 0.0;
    s.view_length = v.total;
  }
  v.v0 = ImVec2(f.cmin.x + kViewLeft, f.body_min.y + kViewTop);
  v.v1 = ImVec2(f.cmax.x - kViewRight, f.body_max.y - kViewBottom);
  probe.view = ImVec4(v.v0.x, v.v0.y, v.v1.x, v.v1.y);
  // At least one pixel each way, since both are used as divisors or scales even when the panel is
  // squeezed to nothing.
  v.width = std::max(v.v1.x - v.v0.x, 1.0f), v.height = std::max(v.v1.y - v.v0.y, 1.0f);
  // Both ends are inclusive, hence the + 1 in the row height: 45 to 75 is 31 rows.
  const auto rows = nolla_pitch_rows(s.notes);
  v.bottom = rows.first, v.top = rows.second;
  probe.bottom = v.bottom;
  probe.top = v.top;
  v.row = v.height / static_cast<float>(v.top - v.bottom + 1);
  return v;
}

// Rows, keys and their labels.
void draw_rows(NollaFrame& f, const NotesView& v) {
  Painter& p = f.p;
  const ImVec2 v0 = v.v0, v1 = v.v1;
  const float row = v.row;
  for (int k = v.bottom; k <= v.top; ++k) {
    const float y = v.row_top(k);
    if (black_key(k)) p.fill_rect(ImVec2(v0.x, y), ImVec2(v1.x, y + row), kBlackRow);
    // The rule lies on the lower edge of each C row, which is the boundary between octaves.
    if (k % 12 == 0) p.hline(v0.x, v1.x, y + row - 0.5f, kRuleWidth, kRule);
    p.fill_rect(ImVec2(f.cmin.x + kKeyLeft, y + kKeyInset), ImVec2(v0.x - kKeyRight, y + row - kKeyInset),
                black_key(k) ? kBlackKey : kWhiteKey, kKeyRounding);
    // The text follows the row height within limits: a row of 11 gives 8.8, a row of 7 is raised
    // from 5.6 to 8.5, and a row of 12 is held at 9.5.
    if (row >= kLabelLeast && k % 12 == 0)
      p.text(body_font(f.ctx.fonts), std::min(std::max(kLabelShare * row, kLabelSmallest), kLabelLargest),
             v0.x - kLabelGap, y + row * 0.5f, Align::Right, kSoftText, nolla_note_name(k));
  }
}

// Bars and beats in song time.
void draw_bars(NollaFrame& f, const NotesView& v) {
  Painter& p = f.p;
  const NollaPanelState& s = f.s;
  const ImVec2 v0 = v.v0, v1 = v.v1;
  const double S = v.S;
  const int num = v.num;
  // The tempo counts quarter notes, and 4 / den turns a quarter into the metre's own beat. At 120
  // in 6/8 a beat is 0.25 s and a bar 1.5 s. The floors keep a zero tempo or denominator from
  // dividing by zero.
  const double beat = 60.0 / std::max(v.tempo, 1.0) * 4.0 / std::max(v.den, 1);
  const double bar = std::max(num, 1) * beat;
  const double px_bar = v.width * bar / s.view_length;
  // The mask picks bars by their low bits: 0 numbers every bar, 1 every second, 3 every fourth, 7
  // every eighth. At 25 pixels a bar it is 1, so bars 1, 3, 5 are numbered and those between get
  // the fainter line.
  const int mask = px_bar > kEveryBarFrom      ? 0
                   : px_bar > kEveryOtherFrom  ? 1
                   : px_bar > kEveryFourthFrom ? 3
                                               : 7;
  // Bars are counted from song time zero, not from the take: with S at 10 and two-second bars the
  // first index is 5, shown as bar 6.
  const double k0 = std::floor((S + s.view_start) / bar),
               k1 = std::ceil((S + s.view_start + s.view_length) / bar);
  // Non-finite values must not reach the integer casts, and the limit on the span stops the loop
  // from running away on extreme ranges.
  if (std::isfinite(k0) && std::isfinite(k1) && k1 - k0 < 100000.0) {
    for (auto k = static_cast<int64_t>(k0); k <= static_cast<int64_t>(k1); ++k) {
      const float x = v.x_of(static_cast<double>(k) * bar - S);
      if (x < v0.x - 1.0f || x > v1.x + 1.0f) continue;
      if ((k & mask) == 0) {
        vline(p, x, v0.y, v1.y, kRuleWidth, kRule);
        // A number that would run past the view's right edge is left out, not cut by the card.
        ImFont* font = body_font(f.ctx.fonts);
        const std::string n = std::to_string(k + 1);
        if (x + kBarLeft + font->CalcTextSizeA(kBarSize, 1e9f, 0.0f, n.data(), n.data() + n.size()).x <= v1.x)
          p.text(font, kBarSize, x + kBarLeft, f.body_min.y + kBarTop, Align::Left, kMuted, n);
      } else {
        vline(p, x, v0.y, v1.y, kRuleWidth, kMinorBar);
      }
      if (px_bar > kBeatsFrom) {
        // Starts at 1 because the bar line already marks the first beat.
        for (int i = 1; i < num; ++i) {
          const float bx = v.x_of(static_cast<double>(k) * bar + i * beat - S);
          if (bx >= v0.x && bx <= v1.x) vline(p, bx, v0.y, v1.y, kRuleWidth, kBeat);
        }
      }
    }
  }
  p.hline(v0.x, v1.x, v0.y + 0.5f, kRuleWidth, kRule);
}

// The audio behind the notes: the capture as it comes in while live, else the result's peaks.
void draw_audio(NollaFrame& f, const NotesView& v) {
  Painter& p = f.p;
  NollaPanelState& s = f.s;
  const ImVec2 v0 = v.v0, v1 = v.v1;
  const float width = v.width;
  const float cy = (v0.y + v1.y) * 0.5f, amp = kWaveShare * v.height;
  if (v.live && f.record) {
    const auto n = static_cast<size_t>(std::max(width, 1.0f));
    s.live_overview.resize(n, {0.0f, 0.0f});
    // The samples the view spans. Since a live view starts at zero, column z simply begins at
    // sample z * d: 48000 Hz over 9.2 s and 800 columns make 552 samples a column.
    const double N = std::max(v.rate * s.view_length, 1.0);
    // Read once, so every column is cut at the same point while recording goes on. Columns past it
    // get an empty range and draw with no height.
    const auto available =
        static_cast<uint64_t>(std::min(static_cast<double>(f.record->write_pos.load()), N));
    const double d = std::max(N / static_cast<double>(n), 1.0);
    for (size_t z = 0; z < n; ++z) {
      const auto from = static_cast<uint64_t>(std::floor(static_cast<double>(z) * d));
      const auto to = std::min(static_cast<uint64_t>(std::floor(static_cast<double>(z + 1) * d)), available);
      s.live_overview[z] = live_column(*f.record, from, to);
      const auto [lo, hi] = s.live_overview[z];
      // The capture is drawn at its true level and clipped at full scale, unlike the finished
      // result below, which is scaled to its loudest peak.
      vline(p, v0.x + static_cast<float>(z) + 0.5f, cy - std::min(hi, 1.0f) * amp,
            cy - std::max(lo, -1.0f) * amp, kRuleWidth, kLiveWave);
    }
    const float head = v.x_of(v.recorded);
    vline(p, head, v0.y, v1.y, kHeadWidth, kRed);
  } else if (s.result && !s.result->peaks.empty()) {
    const auto& peaks = s.result->peaks;
    // Taken over all peaks, not just those in view, so the wave's height doesn't jump while
    // panning or zooming. The small floor avoids dividing by zero on silence.
    float peak = 0.001f;
    for (const auto& [lo, hi] : peaks) peak = std::max({peak, std::fabs(lo), std::fabs(hi)});
    const float scale = amp / peak;
    const double samples = s.result->audio ? static_cast<double>(s.result->audio->size()) : 0.0;
    const double r = static_cast<double>(peaks.size()) / std::max(samples / kNoteNetRate, 0.000001);
    const auto cols = static_cast<int>(width);
    for (int j = 0; j < cols; ++j) {
      const double t0 = static_cast<double>(j) / width * s.view_length + s.view_start;
      const auto i0 = static_cast<size_t>(std::max(std::floor(t0 * r), 0.0));
      // Later columns only lie further right, so the first one past the peaks ends the loop.
      if (i0 >= peaks.size()) break;
      const double t1 = static_cast<double>(j + 1) / width * s.view_length + s.view_start;
      // At least one peak per column: zoomed in to a quarter of a peak per pixel, neighbouring
      // columns repeat the same peak instead of leaving gaps.
      const size_t i1 =
          std::min(std::max(static_cast<size_t>(std::max(std::floor(t1 * r), 0.0)), i0 + 1), peaks.size());
      float lo = 0.0f, hi = 0.0f;
      for (size_t i = i0; i < i1; ++i) {
        lo = std::min(lo, peaks[i].first);
        hi = std::max(hi, peaks[i].second);
      }
      vline(p, v0.x + static_cast<float>(j) + 0.5f, cy - hi * scale, cy - lo * scale, kRuleWidth, kWave);
    }
  }
}

// The notes in view; answers the one under the pointer, if any.
const PanelNote* draw_notes(NollaFrame& f, const NotesView& v) {
  Painter& p = f.p;
  const ImVec2 v0 = v.v0, v1 = v.v1;
  const float row = v.row;
  const bool pointer_known = ImGui::IsMousePosValid();
  const ImVec2 pointer = ImGui::GetIO().MousePos;
  const PanelNote* hovered = nullptr;
  size_t drawn = 0;
  for (const PanelNote& n : f.s.notes) {
    const float xs = v.x_of(n.start), xe = v.x_of(n.end);
    if (xs > v1.x || xe < v0.x || n.pitch < v.bottom || n.pitch > v.top) continue;
    ++drawn;
    const float y = v.row_top(n.pitch);
    // Very short notes are widened to stay visible, and the hover test below uses this widened
    // box.
    const ImVec2 a(xs, y + kNoteInset), b(std::max(xe, xs + kNoteLeast), y + row - kNoteInset);
    p.fill_rect(a, b, nolla_note_colour(n.velocity),
                row > kNoteRoundFrom ? kNoteRounding : kThinNoteRounding);
    if (row > kNoteRoundFrom)
      p.list()->AddRect(a, b, straight_alpha(kNoteOutline), kNoteRounding, 0, kNoteOutlineWidth);
    // No break on a hit: where notes overlap the last one wins, which is also the one painted on
    // top. The returned pointer refers into s.notes and holds only while that list is unchanged.
    if (pointer_known && pointer.x >= a.x - kHoverSlack && pointer.x <= b.x + kHoverSlack &&
        pointer.y >= a.y - kHoverSlack && pointer.y <= b.y + kHoverSlack)
      hovered = &n;
  }
  nolla_panel_probe().notes_drawn = drawn;
  return hovered;
}

// The playhead: the preview's, else the host's while it plays.
void draw_playhead(NollaFrame& f, const NotesView& v) {
  if (v.live || !f.ctx.meter) return;
  const float preview = f.ctx.meter->slot(kNollaSlotPlayhead);
  std::optional<double> head;
  // Zero is a valid preview position, so a negative value stands for no preview. A running preview
  // takes precedence over the host's position.
  if (preview >= 0.0f) {
    head = preview;
  } else if (f.ctx.meter->slot(kNollaSlotPlaying) > 0.5f) {
    head = f.ctx.meter->slot(kNollaSlotPosition);
  }
  if (head) {
    // The meter's positions are in song time, so S is taken off before x_of.
    const float x = v.x_of(*head - v.S);
    if (x >= v.v0.x && x <= v.v1.x)
      vline(f.p, x, f.body_min.y + kPlayheadTop, v.v1.y, kPlayheadWidth, kTitle);
  }
}

// Zoom, pan and the click that previews from a time.
void zoom_pan_and_preview(NollaFrame& f, const NotesView& v) {
  NollaPanelState& s = f.s;
  const ImVec2 v0 = v.v0;
  const float width = v.width;
  const double total = v.total;
  const bool pointer_known = ImGui::IsMousePosValid();
  const ImVec2 pointer = ImGui::GetIO().MousePos;
  const Response r = sense_drag(widget_id("nolla_view", "plugin", "notes"), v0, v.v1);
  if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  if (v.live) return;
  const ImGuiIO& io = ImGui::GetIO();
  // The inner max keeps the upper bound from falling below zero when the view is as long as the
  // total, as std::clamp needs ordered bounds.
  const auto clamp_start = [&] {
    s.view_start = std::clamp(s.view_start, 0.0, std::max(total - s.view_length, 0.0));
  };
  if (r.hovered) {
    const float zoom = io.KeyCtrl && io.MouseWheel != 0.0f ? std::exp(0.1f * io.MouseWheel) : 1.0f;
    if (zoom != 1.0f) {
      // The total is at least 1 outside live mode, so the bounds stay in order. One wheel step
      // changes the length by about a tenth.
      const double len = std::clamp(s.view_length / zoom, 0.5, total);
      const double anchor = pointer_known ? (pointer.x - v0.x) / width : 0.5;
      // Keeps the time under the pointer in place. From start 0 and length 8 with the anchor at
      // 0.25, that time is 2; zooming to length 4 gives start 1, and 1 + 0.25 * 4 is 2 again.
      s.view_start = s.view_start + s.view_length * anchor - len * anchor;
      s.view_length = len;
    } else {
      const float d = std::fabs(io.MouseWheelH) > std::fabs(io.MouseWheel) ? io.MouseWheelH : io.MouseWheel;
      if (d != 0.0f) s.view_start -= d / width * s.view_length;
    }
    clamp_start();
  }
  if (r.dragged && !r.clicked) {
    // Subtracted so the notes move with the pointer: 10 pixels of 800 over an 8-second view shift
    // it by 0.1 s.
    s.view_start -= io.MouseDelta.x / width * s.view_length;
    clamp_start();
  }
  if (r.clicked && f.record && pointer_known) {
    // The time is relative to the take's start; adding S below makes it the song time the preview
    // is given.
    const double t = s.view_start + (pointer.x - v0.x) / width * s.view_length;
    nolla_preview_from(*f.record, v.S + std::max(t, 0.0));
  }
}

void note_tooltip(const PanelNote& note) {
  char buf[96];
  // Maps the 0 to 1 velocity to 1 to 127, so 0.5 shows as 64 and the faintest note as 1, never 0.
  const int vel = static_cast<int>(std::clamp(std::round(note.velocity * 127.0f), 1.0f, 127.0f));
  std::snprintf(buf, sizeof buf, "%s  \u00b7  velocity %d  \u00b7  %.0f ms",
                nolla_note_name(note.pitch).c_str(), vel, (note.end - note.start) * 1000.0);
  ImGui::SetTooltip("%s", buf);
}

}  // namespace

// The time line comes first because everything else measures by it, then the layers are painted
// back to front. Zoom and pan run after all drawing, so one frame never mixes two ranges and a
// change shows in the next.
void nolla_notes_view(NollaFrame& f) {
  const NotesView v = notes_view_of(f);
  draw_rows(f, v);
  draw_bars(f, v);
  draw_audio(f, v);
  const PanelNote* hovered = draw_notes(f, v);
  draw_playhead(f, v);
  zoom_pan_and_preview(f, v);
  if (hovered) note_tooltip(*hovered);
}

void nolla_empty_state(NollaFrame& f) {
  Painter& p = f.p;
  const float mid_y = (f.body_min.y + f.body_max.y) * 0.5f;
  for (float dy : kStaffOffsets)
    p.hline(f.cmin.x + kStaffInset, f.cmax.x - kStaffInset, mid_y + dy, kStaffWidth, kStaff);
  const float W = f.cmax.x - f.cmin.x, H = f.body_max.y - f.body_min.y;
  // Shares of the panel within limits: a width of 1000 gives cards of 340, while 600 would give
  // 204 and is raised to 240.
  const float w = std::clamp(kCardShare * W, kCardLeast, kCardMost),
              h = std::clamp(kCardHeightShare * H, kCardHeightLeast, kCardHeightMost);
  const float cx = (f.cmin.x + f.cmax.x) * 0.5f, top = mid_y - h * 0.5f;
  ImFont* font = body_font(f.ctx.fonts);
  const auto card = [&](float left, uint32_t accent) {
    p.fill_rect(ImVec2(left, top), ImVec2(left + w, top + h), kCardFill, kCardRounding);
    // Colour and alpha are scaled alike because the words are premultiplied. For the orange, alpha
    // 255 becomes 89 and the low byte 76 becomes 27.
    const auto sc = [&](int shift) {
      return static_cast<uint8_t>(std::lround(((accent >> shift) & 0xFF) * kCardLineAlpha / 255.0));
    };
    p.list()->AddRect(ImVec2(left, top), ImVec2(left + w, top + h),
                      straight_alpha(rgb_word(sc(0), sc(8), sc(16), sc(24))), kCardRounding, 0,
                      kCardLineWidth);
  };
  const auto hint = [&](float x, std::string_view text) {
    const float wrap = w - kHintRoom;
    // Wrapped by the toolkit, each line centred in the box.
    const char* s = text.data();
    const char* end = s + text.size();
    std::vector<std::pair<const char*, const char*>> lines;
    while (s < end) {
      const char* e = font->CalcWordWrapPositionA(kHintSize / font->FontSize, s, end, wrap);
      // With no progress the loop would never end, so the rest of the text goes on one line.
      if (e == s) e = end;
      lines.emplace_back(s, e);
      s = e;
      while (s < end && *s == ' ') ++s;
    }
    // The y of the first line's centre, placed so the whole block is centred on the hint's height:
    // two lines sit 6.5 above and 6.5 below it.
    const float lh = kHintLine,
                y0 = top + kHintAt * h - lh * static_cast<float>(lines.size()) * 0.5f + lh * 0.5f;
    for (size_t i = 0; i < lines.size(); ++i)
      p.text(font, kHintSize, x, y0 + lh * static_cast<float>(i), Align::Center, kSoftText,
             std::string_view(lines[i].first, static_cast<size_t>(lines[i].second - lines[i].first)));
  };

  // The cards sit either side of the middle: with cx 500 and w 340 they span 148 to 488 and 512 to
  // 852.
  const float rl = cx - w - kCardGap, rx = rl + w * 0.5f;
  card(rl, kRed);
  const float ry = top + kIconAt * h;
  nolla_panel_probe().record_card =
      ImVec4(rx - kIconRadius, ry - kIconRadius, rx + kIconRadius, ry + kIconRadius);
  if (record_button(rx, ry, kIconRadius, false, false, f.now(), "empty"))
    nolla_toggle_arm(f.ctx.services, f.now(), f.record);
  p.text(font, kCardTitleSize, rx, top + kCardTitleAt * h, Align::Center, kTitle, "Record the track");
  hint(rx, "Arm, then press play in your DAW: Nolla writes down what it hears, on the right bar");

  const float dl = cx + kCardGap, dx = dl + w * 0.5f, dy = top + kIconAt * h;
  card(dl, kOrange);
  // Only this square around the icon takes clicks, not the whole card; it reaches 6 pixels past
  // the disc.
  const Response r =
      sense_click(widget_id("nolla_drop", "plugin", "open"), ImVec2(dx - kOpenReach, dy - kOpenReach),
                  ImVec2(dx + kOpenReach, dy + kOpenReach));
  if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  ImDrawList* d = p.list();
  const uint32_t orange = straight_alpha(kOrange);
  d->AddCircleFilled(ImVec2(dx, dy), kIconRadius, straight_alpha(r.hovered ? kOpenHover : kOpenFace),
                     kOpenSegments);
  d->AddCircle(ImVec2(dx, dy), kOpenRing, orange, kOpenSegments, kOpenRingWidth);
  // PathStroke empties the path, so the shaft, the arrow head and the tray are three separate
  // strokes.
  d->PathLineTo(ImVec2(dx, dy - kArrowTop));
  d->PathLineTo(ImVec2(dx, dy + kArrowTip));
  d->PathStroke(orange, 0, kArrowWidth);
  d->PathLineTo(ImVec2(dx - kArrowHalf, dy - kArrowBarb));
  d->PathLineTo(ImVec2(dx, dy + kArrowTip));
  d->PathLineTo(ImVec2(dx + kArrowHalf, dy - kArrowBarb));
  d->PathStroke(orange, 0, kArrowWidth);
  d->PathLineTo(ImVec2(dx - kTrayHalf, dy + kTrayDrop));
  d->PathLineTo(ImVec2(dx + kTrayHalf, dy + kTrayDrop));
  d->PathStroke(orange, 0, kArrowWidth);
  if (r.clicked) {
    request_file_dialog(f.ctx.services, "nolla_open", "Audio to turn into notes", "Audio",
                        {"wav", "aif", "aiff", "flac", "mp3", "ogg", "m4a"});
  }
  p.text(font, kCardTitleSize, dx, top + kCardTitleAt * h, Align::Center, kTitle, "Drop an audio file");
  hint(dx, "Piano, guitar, a voice or a whole mix. Or click to open one.");
}

}  // namespace vq
