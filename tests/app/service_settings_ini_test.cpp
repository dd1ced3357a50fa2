/*
 * Reads NoDelay and BlobTickMs from the [Sensor] section: NoDelay defaults to on and the tick to
 * 1000 ms, and a tick of zero, above 60000 or negative falls back to 1000.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "config.h"
#include "service_settings_ini.h"

namespace {

TEST(ServiceSettings, NoDelayAndTheTransferTickAreReadWithTheirDefaults) {
  struct Row {
    const char* ini;
    bool noDelay;
    unsigned tickMs;
  };
  const std::string ini = (std::filesystem::temp_directory_path() /
                           ("blob_settings_" + std::to_string(::getpid()) + ".ini"))
                              .string();
  for (const Row& row :
       {Row{"", true, 1000}, Row{"[Sensor]\nNoDelay=0\nBlobTickMs=20\n", false, 20},
        Row{"[Sensor]\nNoDelay=1\nBlobTickMs=0\n", true, 1000},
        Row{"[Sensor]\nBlobTickMs=60001\n", true, 1000},
        Row{"[Sensor]\nBlobTickMs=-5\n", true, 1000}}) {
    SCOPED_TRACE(row.ini);
    std::ofstream(ini) << row.ini;
    CCfg cfg;
    cfg.InitFrom(ini);
    service::ServiceSettings s = LoadServiceSettings(cfg);
    EXPECT_EQ(s.NoDelay, row.noDelay);
    EXPECT_EQ(s.BlobTickMs, row.tickMs);
  }
  std::filesystem::remove(ini);
}

}  // namespace
