// Event lists and the transport record as the host hands them to a plug-in.
#include "tools/host/events.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/util/saturate.h"

namespace vq {

namespace {

// Builds the events a host sends to a plug-in, collects the ones it sends back, and turns a
// Transport into its CLAP record. The input methods fill a zeroed HostEvent and pass it to insert,
// which keeps the vector in time order; the plug-in then reads that vector through the size and
// get callbacks. Output goes the other way: try_push copies each accepted event into storage
// reserved beforehand. Both lists hand out a C record whose ctx points back into the C++ object,
// so that object must outlive the call it is used in.
clap_event_header_t header_of(uint32_t size, uint32_t time, uint16_t type) {
  clap_event_header_t h{};
  h.size = size;
  h.time = time;
  h.space_id = CLAP_CORE_EVENT_SPACE_ID;
  h.type = type;
  h.flags = 0;
  return h;
}

uint32_t list_size(const clap_input_events_t* list) {
  return static_cast<uint32_t>(static_cast<const std::vector<HostEvent>*>(list->ctx)->size());
}

// The pointer leads into the vector itself, so it holds until the list is next changed or
// destroyed. An index past the end gives null.
const clap_event_header_t* list_get(const clap_input_events_t* list, uint32_t index) {
  const auto* events = static_cast<const std::vector<HostEvent>*>(list->ctx);
  if (index >= events->size()) return nullptr;
  return &(*events)[index].header;
}

}  // namespace

InputEventList::InputEventList() { bind(); }

// Copies the events but not clap_, whose ctx would still point at the other list's vector; bind
// aims it at this one.
InputEventList::InputEventList(const InputEventList& other) : events_(other.events_) { bind(); }

InputEventList& InputEventList::operator=(const InputEventList& other) {
  events_ = other.events_;
  bind();
  return *this;
}

void InputEventList::bind() {
  clap_.ctx = &events_;
  clap_.size = list_size;
  clap_.get = list_get;
}

// upper_bound finds the first event that is later than e, so e lands behind those of equal time.
// With events at 0, 10, 10 and 20, a new one at 10 goes in at position 3.
void InputEventList::insert(const HostEvent& e) {
  auto pos = std::upper_bound(events_.begin(), events_.end(), e.header.time,
                              [](uint32_t t, const HostEvent& x) { return t < x.header.time; });
  events_.insert(pos, e);
}

void InputEventList::note_on(uint32_t time, int16_t key, double velocity, int16_t channel, int32_t note_id) {
  HostEvent e{};
  e.note.header = header_of(sizeof(clap_event_note_t), time, CLAP_EVENT_NOTE_ON);
  e.note.note_id = note_id;
  e.note.port_index = 0;
  e.note.channel = channel;
  e.note.key = key;
  e.note.velocity = velocity;
  insert(e);
}

void InputEventList::note_off(uint32_t time, int16_t key, double velocity, int16_t channel, int32_t note_id) {
  HostEvent e{};
  e.note.header = header_of(sizeof(clap_event_note_t), time, CLAP_EVENT_NOTE_OFF);
  e.note.note_id = note_id;
  e.note.port_index = 0;
  e.note.channel = channel;
  e.note.key = key;
  e.note.velocity = velocity;
  insert(e);
}

// The port index and the velocity stay 0 from the zeroed event.
void InputEventList::note_choke(uint32_t time, int16_t key, int16_t channel, int32_t note_id) {
  HostEvent e{};
  e.note.header = header_of(sizeof(clap_event_note_t), time, CLAP_EVENT_NOTE_CHOKE);
  e.note.note_id = note_id;
  e.note.channel = channel;
  e.note.key = key;
  insert(e);
}

void InputEventList::param_value(uint32_t time, uint32_t param_id, double value) {
  HostEvent e{};
  e.param_value.header = header_of(sizeof(clap_event_param_value_t), time, CLAP_EVENT_PARAM_VALUE);
  e.param_value.param_id = param_id;
  e.param_value.cookie = nullptr;
  // In CLAP, -1 is the wildcard for note, port, channel and key, so the value applies to the
  // parameter as a whole and not to one voice.
  e.param_value.note_id = -1;
  e.param_value.port_index = -1;
  e.param_value.channel = -1;
  e.param_value.key = -1;
  e.param_value.value = value;
  insert(e);
}

void InputEventList::param_gesture(uint32_t time, uint32_t param_id, bool begin) {
  HostEvent e{};
  e.gesture.header = header_of(sizeof(clap_event_param_gesture_t), time,
                               begin ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END);
  e.gesture.param_id = param_id;
  insert(e);
}

void InputEventList::midi(uint32_t time, uint8_t status, uint8_t data1, uint8_t data2, uint16_t port) {
  HostEvent e{};
  e.midi.header = header_of(sizeof(clap_event_midi_t), time, CLAP_EVENT_MIDI);
  e.midi.port_index = port;
  e.midi.data[0] = status;
  e.midi.data[1] = data1;
  e.midi.data[2] = data2;
  insert(e);
}

void InputEventList::add_raw(const clap_event_header_t& event) {
  HostEvent e{};
  // Reads no more than the event's own size and writes no more than the union holds; bytes a
  // shorter event does not cover stay zero.
  const size_t n = std::min<size_t>(event.size, sizeof(HostEvent));
  std::memcpy(&e, &event, n);
  insert(e);
}

void InputEventList::clear() { events_.clear(); }

OutputEventList::OutputEventList(size_t capacity) : capacity_(capacity) {
  events_.reserve(capacity);
  // ctx is the object itself, not its vector, because try_push also needs the capacity and the
  // refusal count.
  clap_.ctx = this;
  clap_.try_push = [](const clap_output_events_t* list, const clap_event_header_t* event) -> bool {
    auto* self = static_cast<OutputEventList*>(list->ctx);
    // The size is checked at both ends before the copy: it must cover a whole header and still fit
    // the union. A null event and a full list are refused and counted in the same way.
    if (event == nullptr || event->size < sizeof(clap_event_header_t) || event->size > sizeof(HostEvent) ||
        self->events_.size() >= self->capacity_) {
      ++self->refused_;
      return false;
    }
    HostEvent e{};
    std::memcpy(&e, event, event->size);
    self->events_.push_back(e);  // within the reserved capacity: no allocation
    return true;
  };
}

void OutputEventList::clear() {
  // vector::clear keeps the reserved storage, so pushes after it still do not allocate.
  events_.clear();
  refused_ = 0;
}

size_t OutputEventList::count_of(uint16_t type) const {
  return static_cast<size_t>(std::count_if(events_.begin(), events_.end(), [type](const HostEvent& e) {
    // Type numbers have meaning only within their event space, so an event from another space with
    // the same number is not counted.
    return e.header.space_id == CLAP_CORE_EVENT_SPACE_ID && e.header.type == type;
  }));
}

clap_event_transport_t to_clap_transport(const Transport& t) {
  clap_event_transport_t out{};
  out.header = header_of(sizeof(clap_event_transport_t), 0, CLAP_EVENT_TRANSPORT);
  uint32_t flags = 0;
  if (t.tempo) {
    flags |= CLAP_TRANSPORT_HAS_TEMPO;
    out.tempo = *t.tempo;
  }
  if (t.numerator) {
    flags |= CLAP_TRANSPORT_HAS_TIME_SIGNATURE;
    out.tsig_num = *t.numerator;
    out.tsig_denom = t.denominator;
  }
  if (t.beats) {
    flags |= CLAP_TRANSPORT_HAS_BEATS_TIMELINE;
    // CLAP positions are fixed-point integers: quarter notes times CLAP_BEATTIME_FACTOR.
    out.song_pos_beats = round_saturate<int64_t>(*t.beats * static_cast<double>(CLAP_BEATTIME_FACTOR));
    // Bar length in quarter notes: 6/8 gives 6 * 4 / 8 = 3. Without a signature, or with a zero
    // denominator, a bar counts as 4.
    const double beats_per_bar =
        t.numerator && t.denominator != 0 ? static_cast<double>(*t.numerator) * 4.0 / t.denominator : 4.0;
    // floor and not truncation, so positions before the song start fall in negative bars. In 4/4,
    // beat 9 is in bar 2, which starts at beat 8; beat -1 is in bar -1, which starts at beat -4.
    const double bar = std::floor(*t.beats / beats_per_bar);
    out.bar_number = saturate_cast<int32_t>(bar);
    out.bar_start = round_saturate<int64_t>(bar * beats_per_bar * static_cast<double>(CLAP_BEATTIME_FACTOR));
  }
  if (t.seconds) {
    flags |= CLAP_TRANSPORT_HAS_SECONDS_TIMELINE;
    out.song_pos_seconds = round_saturate<int64_t>(*t.seconds * static_cast<double>(CLAP_SECTIME_FACTOR));
  }
  if (t.playing) flags |= CLAP_TRANSPORT_IS_PLAYING;
  if (t.recording) flags |= CLAP_TRANSPORT_IS_RECORDING;
  out.flags = flags;
  return out;
}

}  // namespace vq
