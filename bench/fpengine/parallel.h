// Work spread over the machine's cores by the benches: f(i) for every i in [0, n), index i on
// thread i mod the thread count.
#pragma once

#include <algorithm>
#include <thread>
#include <vector>

namespace fpbench {

template <class F>
void Parallel(int n, F f) {
  const int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      for (int i = t; i < n; i += threads)
        f(i);
    });
  }
  for (auto& th : pool)
    th.join();
}

}  // namespace fpbench
