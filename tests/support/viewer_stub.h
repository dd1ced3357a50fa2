#pragma once
// A log viewer for tests: listens in the current runtime directory, accepts every sender and
// collects the blocks it receives on a background thread until destroyed.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/copydata.h"

namespace testsupport {

class ViewerStub {
 public:
  explicit ViewerStub(const std::string& title = "KORVEX3 - capturando ...",
                      const std::string& windowClass = "KORVEX3-Main");
  ~ViewerStub();
  bool Listening() const { return listening_; }
  // Blocks received so far.
  std::vector<platform::CopyDataListener::Block> Blocks();
  // Waits up to `ms` until at least n blocks have arrived.
  bool WaitForBlocks(std::size_t n, int ms = 2000);

 private:
  void Run();
  platform::CopyDataListener listener_;
  bool listening_ = false;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<platform::CopyDataListener::Block> blocks_;
  std::thread thread_;
};

// Points the runtime directory (locks, viewer socket) at a fresh private folder for this test
// program, so that tests never meet a real program's lock or viewer.
void UsePrivateRuntimeDirectory();

}  // namespace testsupport
