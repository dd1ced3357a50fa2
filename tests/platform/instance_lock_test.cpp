/*
 * Checks the named instance lock. While one holder lives, a second lock on the same name reports
 * kHeldElsewhere with ERROR_ALREADY_EXISTS, and the name is free again once the holder is
 * destroyed. A name containing slashes maps to a single file directly inside the runtime
 * directory.
 */
#include <gtest/gtest.h>

#include "platform/instance_lock.h"
#include "platform/last_error.h"

namespace platform {
namespace {

TEST(InstanceLock, SecondHolderIsToldTheLockExistsAndCanTakeItAfterwards) {
  // The process id in the name keeps separate test runs from contending for one lock.
  const std::string name = "dedal-test-" + std::to_string(::getpid()) + ".mutex";
  {
    InstanceLock first(name);
    ASSERT_EQ(first.state(), InstanceLock::State::kAcquired);
    InstanceLock second(name);
    EXPECT_EQ(second.state(), InstanceLock::State::kHeldElsewhere);
    EXPECT_EQ(second.Error(), ERROR_ALREADY_EXISTS);
  }
  InstanceLock again(name);
  EXPECT_EQ(again.state(), InstanceLock::State::kAcquired) << "released with its holder";
}

TEST(InstanceLock, SlashesInTheNameStayInsideTheRuntimeDirectory) {
  InstanceLock lock("../escape/" + std::to_string(::getpid()));
  // rfind with position 0 is a prefix test: the path must start with the runtime directory and a
  // slash.
  EXPECT_EQ(lock.Path().rfind(RuntimeDirectory() + "/", 0), 0u);
  // No further slash after that prefix means the file sits directly in the directory, with no
  // subdirectory or ".." step.
  EXPECT_EQ(lock.Path().find('/', RuntimeDirectory().size() + 1), std::string::npos);
}

}  // namespace
}  // namespace platform
