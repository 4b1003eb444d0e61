// The FFTW planner is one per process: a host or another plug-in may plan on its own threads, without
// this library's lock, while the library plans under it.
#include <fftw3.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/analysis/onsets.h"

namespace vq {
namespace {

// Plans a transform of an impulse and counts a plan that was not made or that gives anything but ones;
// `lock`, when given, is held while planning.
template <typename Real, typename Complex, typename Plan>
void plan_impulse(int n, std::atomic<int>& bad, Plan (*plan)(int, Real*, Complex*, unsigned),
                  void (*execute)(Plan), void (*destroy)(Plan), std::mutex* lock) {
  std::vector<Real> in(static_cast<size_t>(n), Real(0));
  std::vector<Complex> out(static_cast<size_t>(n / 2 + 1));
  in[0] = Real(1);
  Plan p;
  {
    std::unique_lock<std::mutex> held;
    if (lock != nullptr) held = std::unique_lock<std::mutex>(*lock);
    p = plan(n, in.data(), out.data(), FFTW_ESTIMATE);
  }
  if (p == nullptr) {
    ++bad;
    return;
  }
  execute(p);
  for (const Complex& c : out)
    if (std::fabs(c[0] - Real(1)) > Real(1e-5) || std::fabs(c[1]) > Real(1e-5)) {
      ++bad;
      break;
    }
  std::unique_lock<std::mutex> held;
  if (lock != nullptr) held = std::unique_lock<std::mutex>(*lock);
  destroy(p);
}

TEST(FftwPlanner, PlansMadeElsewhereInTheProcessAtTheSameTimeAreSafe) {
  std::mutex& ours = fftw_planner_mutex();
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([t, &bad, &ours] {
      // Threads 0 and 1 plan as this library does, under its lock; the others as the host might.
      std::mutex* lock = t < 2 ? &ours : nullptr;
      for (int i = 0; i < 1500; ++i) {
        const int n = (64 << ((i + t) % 7)) + i % 5;
        if ((i + t) % 2 == 0)
          plan_impulse<float, fftwf_complex, fftwf_plan>(n, bad, fftwf_plan_dft_r2c_1d, fftwf_execute,
                                                         fftwf_destroy_plan, lock);
        else
          plan_impulse<double, fftw_complex, fftw_plan>(n, bad, fftw_plan_dft_r2c_1d, fftw_execute,
                                                        fftw_destroy_plan, lock);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace vq
