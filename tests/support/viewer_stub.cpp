/*
 * Runs a test log viewer on its own thread, which polls the listening socket and each accepted
 * sender every 10 ms. Each received block is appended under the mutex, and a sender whose receive
 * fails is closed and dropped. Readers copy the blocks under the same mutex, and the destructor
 * sets the stop flag and then joins the thread.
 */
#include "viewer_stub.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace testsupport {

ViewerStub::ViewerStub(const std::string& title, const std::string& windowClass) {
  listening_ = listener_.Listen(windowClass, title, nullptr);
  // The thread starts only after a successful listen, which the destructor's joinable check relies
  // on.
  if (listening_) thread_ = std::thread([this] { Run(); });
}

ViewerStub::~ViewerStub() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void ViewerStub::Run() {
  std::vector<int> senders;
  while (!stop_) {
    std::vector<pollfd> fds{{listener_.ListenFd(), POLLIN, 0}};
    for (int fd : senders)
      fds.push_back({fd, POLLIN, 0});
    // The 10 ms time-out lets the loop notice stop_ within about that time.
    if (::poll(fds.data(), fds.size(), 10) <= 0) continue;
    if (fds[0].revents & POLLIN) {
      int fd = listener_.Accept();
      if (fd >= 0) senders.push_back(fd);
    }
    for (std::size_t i = 1; i < fds.size(); ++i) {
      // POLLHUP is read too, so a closed sender gets a failed Receive and is dropped.
      if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
      auto block = platform::CopyDataListener::Receive(fds[i].fd);
      if (!block) {
        ::close(fds[i].fd);
        std::erase(senders, fds[i].fd);
        continue;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      blocks_.push_back(std::move(*block));
    }
  }
  for (int fd : senders)
    ::close(fd);
}

std::vector<platform::CopyDataListener::Block> ViewerStub::Blocks() {
  std::lock_guard<std::mutex> lock(mutex_);
  return blocks_;
}

bool ViewerStub::WaitForBlocks(std::size_t n, int ms) {
  // Rechecks every 5 ms until n blocks are there or about ms has passed.
  for (int waited = 0; waited <= ms; waited += 5) {
    if (Blocks().size() >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// One folder per process id, readable only by its owner, replacing any XDG_RUNTIME_DIR already
// set.
void UsePrivateRuntimeDirectory() {
  auto dir =
      std::filesystem::temp_directory_path() / ("dedal-test-runtime-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  ::chmod(dir.c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
}

}  // namespace testsupport
