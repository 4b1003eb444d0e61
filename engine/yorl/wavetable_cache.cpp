// The process-wide cache of factory wavetables: weak references under a lock, so a table lives as long
// as some synthesiser holds it and is rendered again after the last one lets go.
#include "engine/yorl/wavetable_cache.h"

#include <algorithm>
#include <array>
#include <mutex>

namespace vq {

namespace {

constexpr size_t kFactoryTables = 160;

struct Cache {
  std::mutex mutex;
  std::array<std::weak_ptr<const Wavetable>, kFactoryTables> tables;
};

Cache& cache() {
  static Cache c;
  return c;
}

}  // namespace

std::shared_ptr<const Wavetable> yorl_factory_table(size_t n) {
  n = std::min(n, kFactoryTables - 1);
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  if (auto live = c.tables[n].lock()) return live;
  // The frames are rendered by the synth engine; until it exists a table carries only its number.
  auto table = std::make_shared<const Wavetable>(Wavetable{n, {}});
  c.tables[n] = table;
  return table;
}

}  // namespace vq
