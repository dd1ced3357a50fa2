#include <QApplication>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "viewer_stub.h"
#include "platform/lsan_suppressions.h"

int main(int argc, char** argv) {
  // Tests never need a display; the offscreen platform keeps widgets working without one.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  testsupport::UsePrivateRuntimeDirectory();
  int result;
  {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    result = RUN_ALL_TESTS();
  }
  std::error_code ignored;
  std::filesystem::remove_all(std::getenv("XDG_RUNTIME_DIR"), ignored);
  return result;
}
