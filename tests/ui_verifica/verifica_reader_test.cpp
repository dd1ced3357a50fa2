// The verification dialog with a virtual reader fed through its control socket, as tools/fpfeed
// feeds it: the dialog binds the reader's capture to its window, a touch and a sample of the
// enrolled finger close it verified, and the capture ends with the dialog.

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "control_client.h"
#include "dlg_verifica.h"
#include "driver.h"
#include "patron.h"
#include "platform/user_prompt.h"
#include "sample.h"
#include "synthetic_print.h"
#include "template_key.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using verifica::CDlgVerifica;

std::string g_socket;
bool g_ready = false;

class ReaderEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/ui-verifica-XXXXXX";
    if (!::mkdtemp(pattern)) return;
    dir_ = pattern;
    g_socket = dir_ + "/lector.sock";
    TemplateKey().Begin("clave de prueba de plantillas");
    TemplateKey().Complete();
    RdrSettings settings;
    settings.virtualSerials = {"V17"};
    settings.controlSocket = g_socket;
    Driver().Configure(settings);
    g_ready = Driver().Begin() == 0 && Driver().GetContext() == 0 && Driver().GetLector();
  }
  void TearDown() override {
    Driver().FreeContext();
    Driver().End();
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }

 private:
  std::string dir_;
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new ReaderEnvironment);

Bytes Print(std::uint64_t seed, const fptest::Pose& pose) {
  fptest::PrintSpec spec;
  spec.seed = seed;
  return fptest::PrintSample(spec, pose);
}

// The wire template of finger `seed` enrolled from four impressions; empty when it fails.
Bytes Enrolled(std::uint64_t seed) {
  std::vector<std::unique_ptr<CSample>> samples;
  CPatron patron;
  patron.New();
  for (const fptest::Pose& pose : {fptest::Pose{0, 0, 0}, fptest::Pose{12, 20, 0},
                                   fptest::Pose{-10, -15, 10}, fptest::Pose{5, 0, -25}}) {
    Bytes bytes = Print(seed, pose);
    auto sample = std::make_unique<CSample>();
    sample->Create(std::make_unique<CBlob>(bytes.data(), static_cast<int>(bytes.size())));
    patron.AddSample(*sample);
    samples.push_back(std::move(sample));
  }
  return patron.Export(0);
}

TEST(VerificaReaderTest, SampleFromTheVirtualReaderVerifiesAndCaptureEndsWithTheDialog) {
  if (!g_ready) GTEST_SKIP() << "the virtual reader did not start";
  Bytes wire = Enrolled(41);
  ASSERT_FALSE(wire.empty());
  CPersona person;
  person.Rut.Set("12345678-5");
  person.nDedos = 1;
  person.Dedos[0].Dedo = "1";
  person.Dedos[0].Template = wire;
  person.Dedos[0].Template.push_back(0);
  auto quiet = platform::SetUserPromptHandler([](const platform::UserPrompt&) { return 0; });

  CLector* reader = Driver().Lector;
  ASSERT_NE(reader, nullptr);
  int result = -1;
  {
    CDlgVerifica dlg(person, Driver().DefSecLevel);
    ASSERT_TRUE(dlg.Create("DedalSvc"));
    const platform::HWND hWnd = dlg.Window();
    EXPECT_EQ(reader->AcquisitionWindow(), hWnd);

    // The feeder runs beside the dialog's loop, as fpfeed would.
    const Bytes probe = Print(41, fptest::Pose{12, 20, 0});
    std::atomic<bool> fed{false};
    std::string reply;
    std::thread feeder([&] {
      fpfeed::ControlClient client;
      std::string error;
      std::vector<std::string> lines;
      if (client.Connect(g_socket, 10000, &error) ==
              fpfeed::ControlClient::ConnectResult::kConnected &&
          client.Exchange("sample " + std::to_string(probe.size()), probe, &lines, &error) &&
          !lines.empty()) {
        reply = lines.back();
      } else {
        reply = "client: " + error;
      }
      fed = true;
    });
    result = dlg.RunLoop();
    feeder.join();
    EXPECT_EQ(reply.rfind("ok sample", 0), 0u) << reply;
    // Still bound to the closed dialog's window until the dialog goes.
    EXPECT_EQ(reader->AcquisitionWindow(), hWnd);
  }
  EXPECT_EQ(result, CDlgVerifica::kVerified);
  EXPECT_EQ(reader->AcquisitionWindow(), 0u);
  platform::SetUserPromptHandler(quiet);
  EXPECT_EQ(RdrBuffersOutstanding(), 0u);
}

}  // namespace
