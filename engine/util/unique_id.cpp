// Random ids: a per-thread generator seeded from the system's entropy source.
#include "engine/util/unique_id.h"

#include <random>

namespace vq {

std::string unique_id(std::string_view prefix) {
  static constexpr char kLetters[] = "abcdefghjkmnpqrstuvwxyz23456789";
  thread_local std::mt19937 gen{std::random_device{}()};
  std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof(kLetters)) - 2);
  std::string id(prefix);
  id += '_';
  for (int i = 0; i < 6; ++i) id += kLetters[pick(gen)];
  return id;
}

}  // namespace vq
