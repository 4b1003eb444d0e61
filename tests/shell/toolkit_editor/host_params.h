// What the editor tests read back the way a host does: a parameter's value, whether the editor holds
// its gesture open, and the gesture and value events a flush hands over; a value set the way a host's
// automation does, and how far two captures differ.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "tests/shell/editor/editor_support.h"

namespace vq::test {

inline double host_value(HostedEditor& h, std::string_view name) {
  const uint32_t index = *h.inst->table->index_of_name(name);
  const clap_id id = h.inst->table->params[index].id;
  const auto* params =
      static_cast<const clap_plugin_params_t*>(h.plugin->get_extension(h.plugin, CLAP_EXT_PARAMS));
  double v = NAN;
  EXPECT_TRUE(params->get_value(h.plugin, id, &v));
  return v;
}

inline bool gesture_open(HostedEditor& h, std::string_view name) {
  return h.inst->editor_writes.open_gestures[*h.inst->table->index_of_name(name)] != 0;
}

// Records the events a flush hands the host.
struct OutEvents {
  OutEvents() {
    list.ctx = this;
    list.try_push = [](const clap_output_events_t* l, const clap_event_header_t* e) {
      auto* self = static_cast<OutEvents*>(l->ctx);
      if (e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || e->type == CLAP_EVENT_PARAM_GESTURE_END) {
        const auto* g = reinterpret_cast<const clap_event_param_gesture_t*>(e);
        self->events.push_back({e->type, g->param_id, 0.0});
      } else if (e->type == CLAP_EVENT_PARAM_VALUE) {
        const auto* v = reinterpret_cast<const clap_event_param_value_t*>(e);
        self->events.push_back({e->type, v->param_id, v->value});
      }
      return true;
    };
  }
  struct Event {
    uint16_t type;
    clap_id param;
    double value;
  };
  int count(uint16_t type, clap_id param) const {
    int n = 0;
    for (const Event& e : events) n += e.type == type && e.param == param;
    return n;
  }
  std::vector<Event> events;
  clap_output_events_t list{};
};

// The gesture and value events one flush hands the host for one parameter.
struct FlushedParam {
  int begins = 0, ends = 0, values = 0;
};
inline FlushedParam flush_param_events(HostedEditor& h, std::string_view name) {
  const auto* params =
      static_cast<const clap_plugin_params_t*>(h.plugin->get_extension(h.plugin, CLAP_EXT_PARAMS));
  OutEvents out;
  params->flush(h.plugin, nullptr, &out.list);
  const clap_id id = h.inst->table->params[*h.inst->table->index_of_name(name)].id;
  return {out.count(CLAP_EVENT_PARAM_GESTURE_BEGIN, id), out.count(CLAP_EVENT_PARAM_GESTURE_END, id),
          out.count(CLAP_EVENT_PARAM_VALUE, id)};
}

// The host sets a value between blocks, the way a host's automation does while nothing plays.
inline void set_from_host(HostedEditor& h, std::string_view name, double value) {
  const uint32_t index = *h.inst->table->index_of_name(name);
  clap_event_param_value_t ev{};
  ev.header.size = sizeof ev;
  ev.header.type = CLAP_EVENT_PARAM_VALUE;
  ev.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
  ev.param_id = h.inst->table->params[index].id;
  ev.note_id = -1;
  ev.port_index = ev.channel = ev.key = -1;
  ev.value = value;
  clap_input_events_t in{};
  in.ctx = &ev;
  in.size = [](const clap_input_events_t*) -> uint32_t { return 1; };
  in.get = [](const clap_input_events_t* l, uint32_t) {
    return static_cast<const clap_event_header_t*>(l->ctx);
  };
  OutEvents out;
  const auto* params =
      static_cast<const clap_plugin_params_t*>(h.plugin->get_extension(h.plugin, CLAP_EXT_PARAMS));
  params->flush(h.plugin, &in, &out.list);
}

// The largest channel difference of two RGBA captures of one size; 256 when they cannot be compared.
inline int largest_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 256;
  int worst = 0;
  for (size_t i = 0; i < a.size(); i += 4)
    for (size_t c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(a[i + c]) - int(b[i + c])));
  return worst;
}

}  // namespace vq::test
