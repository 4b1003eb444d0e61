// Input event lists, output event collection and the transport that the host hands to process and flush.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "clap-api/clap_api.h"

namespace vq {

// Storage big enough for every fixed-size CLAP core event.
union HostEvent {
  clap_event_header_t header;
  clap_event_note_t note;
  clap_event_note_expression_t expression;
  clap_event_param_value_t param_value;
  clap_event_param_mod_t param_mod;
  clap_event_param_gesture_t gesture;
  clap_event_transport_t transport;
  clap_event_midi_t midi;
  clap_event_midi2_t midi2;
};

// Host input events, kept sorted by time (equal times keep their insertion order). Built on the main
// thread; may allocate while being filled; reading it from the plug-in never allocates.
class InputEventList {
 public:
  InputEventList();
  InputEventList(const InputEventList& other);
  InputEventList& operator=(const InputEventList& other);

  void note_on(uint32_t time, int16_t key, double velocity, int16_t channel = 0, int32_t note_id = -1);
  void note_off(uint32_t time, int16_t key, double velocity = 0.0, int16_t channel = 0, int32_t note_id = -1);
  void note_choke(uint32_t time, int16_t key, int16_t channel = 0, int32_t note_id = -1);
  void param_value(uint32_t time, uint32_t param_id, double value);
  void param_gesture(uint32_t time, uint32_t param_id, bool begin);
  void midi(uint32_t time, uint8_t status, uint8_t data1, uint8_t data2, uint16_t port = 0);
  // Any event whose header size fits HostEvent; the header is copied as given (space, flags, type).
  void add_raw(const clap_event_header_t& event);
  void clear();

  size_t size() const { return events_.size(); }
  bool empty() const { return events_.empty(); }
  const HostEvent& at(size_t i) const { return events_[i]; }
  const clap_input_events_t* clap() const { return &clap_; }

 private:
  void insert(const HostEvent& e);
  void bind();

  std::vector<HostEvent> events_;
  clap_input_events_t clap_{};
};

// Collects what a plug-in pushes. The capacity is reserved up front, so try_push never allocates; a push
// beyond it, or of an event larger than HostEvent, is refused and counted.
class OutputEventList {
 public:
  explicit OutputEventList(size_t capacity = 8192);
  OutputEventList(const OutputEventList&) = delete;
  OutputEventList& operator=(const OutputEventList&) = delete;

  void clear();
  size_t size() const { return events_.size(); }
  const HostEvent& at(size_t i) const { return events_[i]; }
  uint32_t refused() const { return refused_; }
  // Counts of one core event type.
  size_t count_of(uint16_t type) const;
  const clap_output_events_t* clap() const { return &clap_; }

 private:
  std::vector<HostEvent> events_;
  size_t capacity_;
  uint32_t refused_ = 0;
  clap_output_events_t clap_{};
};

// The transport of one block. Missing optionals leave the corresponding CLAP flag clear.
struct Transport {
  std::optional<double> tempo = 120.0;  // BPM
  std::optional<uint16_t> numerator = 4;
  uint16_t denominator = 4;
  std::optional<double> beats;    // song position in quarter notes
  std::optional<double> seconds;  // song position in seconds
  bool playing = false;
  bool recording = false;
};

clap_event_transport_t to_clap_transport(const Transport& t);

}  // namespace vq
