// A whole JSON value walked as a strict JSON parser reads it, over the record reader: for readers that
// must take and refuse exactly what such a parser took, before they read their fields.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "engine/util/record_reader.h"

namespace vq {

// What strict_walk met besides the faults it throws.
struct StrictWalk {
  bool repeated = false;  // a key was given twice in an object
  std::string duplicate;  // the first such key, in the order of the text (it may be "")
  bool too_deep = false;  // more levels than allowed
};

// Reads one value as a strict JSON parser reads it (texts and keys of valid UTF-8, numbers finite as a
// double) and throws its syntax faults as RecordError; a key given twice in an object and more than
// `max_levels` levels (0: any number) are reported instead, the walk stopping at the first of them when
// `stop_at_duplicate` (past too many levels it always stops). Keeps its open containers in a list rather
// than on the stack, so any depth is safe.
inline StrictWalk strict_walk(RecordReader& in, size_t max_levels, bool stop_at_duplicate) {
  StrictWalk found;
  struct Open {
    bool object;
    std::set<std::string> keys;
  };
  std::vector<Open> open;
  // An object's next key and its colon; false when the walk stops at it.
  const auto key = [&] {
    if (in.peek() != '"') in.invalid_type("a key");
    std::string k = in.utf8_string();
    if (!open.back().keys.insert(k).second && !found.repeated) {
      found.repeated = true;
      found.duplicate = std::move(k);
      if (stop_at_duplicate) return false;
    }
    in.expect(':');
    return true;
  };
  for (;;) {
    const char c = in.peek();
    if (c == '{' || c == '[') {
      if (max_levels != 0 && open.size() >= max_levels) {
        found.too_deep = true;
        return found;
      }
      in.expect(c);
      open.push_back({c == '{', {}});
      if (!in.take(c == '{' ? '}' : ']')) {
        if (c == '{' && !key()) return found;
        continue;
      }
      open.pop_back();
    } else if (c == '"') {
      in.utf8_string();
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      in.finite_number();
    } else if (!(in.literal("true") || in.literal("false") || in.literal("null"))) {
      if (in.at_end()) in.fail("EOF while parsing a value");
      in.fail("expected value");
    }
    // After a value: the next element of its container, or the ends of the containers it closes.
    for (;;) {
      if (open.empty()) return found;
      if (in.take(',')) {
        if (open.back().object && !key()) return found;
        break;
      }
      in.expect(open.back().object ? '}' : ']');
      open.pop_back();
    }
  }
}

}  // namespace vq
