// The process-wide caches of factory tables (weak references, so a table lives as long as some holder
// keeps it) and of their outlines (kept for the process). Rendering runs outside the locks, so that a
// slow render never holds up an audio thread's lookup or another table's request.
#include "engine/yorl/wavetable_cache.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "engine/yorl/wavetable_generators.h"
#include "engine/yorl/wavetable_recipes.h"

namespace vq {
namespace {

template <typename T, typename Ref>
struct Slots {
  std::mutex mutex;
  std::condition_variable rendered;
  std::array<Ref, kFactoryTables> refs{};
  std::array<bool, kFactoryTables> rendering{};
};

using TableSlots = Slots<Wavetable, std::weak_ptr<const Wavetable>>;
using PreviewSlots = Slots<TablePreview, std::shared_ptr<const TablePreview>>;

TableSlots& tables() {
  static TableSlots& s = *new TableSlots();
  return s;
}

// What the audio thread reads: per index an immutable weak reference, swapped in whole by atomic
// pointer. A replaced record may still be read by an audio thread's lookup, so it is retired and freed
// only once the main thread sees no lookup in progress after the swap (its weak reference pins none of
// the samples, but the records of tables rendered again and again would add up for the process).
struct Published {
  std::weak_ptr<const Wavetable> ref;
};
struct PublishedTables {
  std::array<std::atomic<const Published*>, kFactoryTables> current{};
  std::atomic<uint32_t> lookups{0};                                    // audio-thread lookups under way
  std::array<std::unique_ptr<const Published>, kFactoryTables> owned;  // under tables().mutex
  std::vector<std::unique_ptr<const Published>> retired;               // under tables().mutex
};

PublishedTables& published() {
  static PublishedTables& p = *new PublishedTables();
  return p;
}

// Main thread: makes `table` the one the audio thread's lookup of index i finds.
void publish(size_t i, const std::shared_ptr<const Wavetable>& table) {
  PublishedTables& p = published();
  std::lock_guard lock(tables().mutex);
  // A caller that fetched an older render late must not bring it back over the cache's present one.
  if (tables().refs[i].owner_before(table) || table.owner_before(tables().refs[i])) return;
  const Published* now = p.current[i].load(std::memory_order_acquire);
  if (now != nullptr && !now->ref.owner_before(table) && !table.owner_before(now->ref)) return;
  auto record = std::make_unique<const Published>(Published{table});
  p.current[i].store(record.get(), std::memory_order_seq_cst);
  if (p.owned[i]) p.retired.push_back(std::move(p.owned[i]));
  p.owned[i] = std::move(record);
  // A lookup that began before the swap is counted here; one that begins after it finds the new record.
  if (p.lookups.load(std::memory_order_seq_cst) == 0) p.retired.clear();
}

PreviewSlots& previews() {
  static PreviewSlots& s = *new PreviewSlots();
  return s;
}

std::shared_ptr<const Wavetable> live(const std::weak_ptr<const Wavetable>& w) { return w.lock(); }
std::shared_ptr<const TablePreview> live(const std::shared_ptr<const TablePreview>& p) { return p; }

// Finds slot i alive, or marks it in progress and renders it with `render` outside the lock. Callers
// asking for a slot in progress wait for its end and look again.
template <typename T, typename Ref, typename Render>
std::shared_ptr<const T> fetch(Slots<T, Ref>& s, size_t i, Render render) {
  std::unique_lock lock(s.mutex);
  for (;;) {
    if (auto got = live(s.refs[i])) return got;
    if (!s.rendering[i]) break;
    s.rendered.wait(lock);
  }
  s.rendering[i] = true;
  lock.unlock();
  std::shared_ptr<const T> made;
  try {
    made = render();
  } catch (...) {
    lock.lock();
    s.rendering[i] = false;
    s.rendered.notify_all();
    throw;
  }
  lock.lock();
  s.refs[i] = made;
  s.rendering[i] = false;
  s.rendered.notify_all();
  return made;
}

}  // namespace

FactoryTableInfo yorl_factory_table_info(size_t index) {
  index = std::min(index, kFactoryTables - 1);
  if (index < kFirstRecipeTable) {
    const GeneratorRow& g = generator_rows()[index];
    return {g.name, g.category, g.description, g.frames};
  }
  const RecipeRow& r = recipe_rows()[index - kFirstRecipeTable];
  return {r.name, r.category, r.description, r.frames};
}

std::shared_ptr<const Wavetable> yorl_factory_table(size_t index) {
  const size_t i = std::min(index, kFactoryTables - 1);
  std::shared_ptr<const Wavetable> got = fetch(tables(), i, [i] {
    const size_t n = yorl_factory_table_info(i).frames;
    Wavetable built;
    {
      const std::vector<FrameSpectrum> spectra = yorl_factory_spectra(i, n);
      built = wavetable_from_spectra(spectra, spectra.size());
    }
    built.number = i;
    // The samples live in the vector's own block: when the last strong holder goes they are freed even
    // though the cache's weak reference keeps the small record's counts.
    return std::shared_ptr<const Wavetable>(std::make_shared<Wavetable>(std::move(built)));
  });
  publish(i, got);
  return got;
}

std::shared_ptr<const Wavetable> yorl_factory_table_try(size_t index) {
  const size_t i = std::min(index, kFactoryTables - 1);
  // No lock: a count kept while the record is read, one atomic load and the weak reference's own
  // atomic upgrade.
  PublishedTables& tables = published();
  tables.lookups.fetch_add(1, std::memory_order_seq_cst);
  const Published* p = tables.current[i].load(std::memory_order_seq_cst);
  std::shared_ptr<const Wavetable> got = p != nullptr ? p->ref.lock() : nullptr;
  tables.lookups.fetch_sub(1, std::memory_order_release);
  return got;
}

TablePreview yorl_preview_points(std::span<const FrameSpectrum> spectra) {
  TablePreview p;
  p.frames = spectra.size();
  p.points.reserve(spectra.size() * kPreviewPoints);
  FrameSpectrum padded(kPreviewHarmonics + 1);
  for (const FrameSpectrum& s : spectra) {
    std::fill(padded.begin(), padded.end(), std::complex<float>{});
    std::copy_n(s.begin(), std::min(s.size(), padded.size()), padded.begin());
    const std::vector<float> cycle = spectrum_to_cycle(padded, kPreviewHarmonics);
    for (size_t t = 0; t < kCycleSize; t += kCycleSize / kPreviewPoints) p.points.push_back(cycle[t]);
  }
  return p;
}

std::shared_ptr<const TablePreview> yorl_table_preview(size_t index) {
  if (index >= kFactoryTables) return nullptr;
  return fetch(previews(), index, [index] {
    const size_t n = std::clamp<size_t>(yorl_factory_table_info(index).frames, 1, kPreviewMaxFrames);
    const std::vector<FrameSpectrum> spectra = yorl_factory_spectra(index, n);
    return std::make_shared<const TablePreview>(yorl_preview_points(spectra));
  });
}

}  // namespace vq
