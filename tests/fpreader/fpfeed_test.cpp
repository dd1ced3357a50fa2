// The fpfeed tool against this process's virtual readers.

#include <QProcess>
#include <QStringList>

#include <filesystem>
#include <fstream>

#include "fpengine/sample_format.h"
#include "imageio/grey_image.h"
#include "platform/instance_lock.h"
#include "reader_fixture.h"

namespace fpreadertest {
namespace {

namespace fs = std::filesystem;

// The result of one fpfeed run; `exitCode` stays -1 when the process did not exit normally.
struct ToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

class FpfeedTest : public ReaderTest {
 protected:
  void SetUp() override {
    ReaderTest::SetUp();
    dir = fs::path(platform::RuntimeDirectory()) / "fpfeed";
    fs::create_directories(dir);
  }

  // Runs fpfeed with `args`, letting the loop (and the library) run until it ends.
  ToolRun Fpfeed(const QStringList& args) {
    QProcess p;
    p.start(FPFEED_PATH, args);
    EXPECT_TRUE(p.waitForStarted());
    // The tool talks to this process's socket, which is served from the message loop. The wait
    // must therefore keep pumping the loop, with up to 20 seconds allowed.
    EXPECT_TRUE(PumpUntil([&] { return p.state() == QProcess::NotRunning; }, 20000));
    ToolRun r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
  }

  fs::path dir;
};

TEST_F(FpfeedTest, FeedsAnImageFileAsASampleAndReportsEachReply) {
  Start();
  const platform::HWND w = MakeWindow();
  // Readers()[1] matches `--reader 4712`, so the fed sample reaches window `w`.
  Acquire(Readers()[1], w);
  imageio::GreyImage image;
  image.width = 40;
  image.height = 30;
  for (int i = 0; i < 40 * 30; ++i)
    image.pixels.push_back(static_cast<std::uint8_t>(i * 3));
  const fs::path file = dir / "finger.pgm";
  ASSERT_EQ(imageio::WritePgm(file, image), "");

  const ToolRun r =
      Fpfeed({"--socket", QString::fromStdString(socketPath), "--reader", "4712", "--ppi", "600",
              "touch", "sample", QString::fromStdString(file.string()), "gone", "list"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // One reply line per command, with the sample's reply prefixed by the file path. list prints one
  // line per reader before its "ok".
  EXPECT_EQ(r.out, "ok touch 4712\n" + file.string() +
                       ": ok sample 4712 40x30\n"
                       "ok gone 4712\n"
                       "lector 4711 conectado inactivo\n"
                       "lector 4712 conectado capturando\n"
                       "ok list 2\n");
  ASSERT_TRUE(WaitNotices(4));
  // The completed sample is the third notice and the finger-gone the fourth.
  ASSERT_EQ(notices[2].code, RDR_WN_COMPLETED);
  const auto view = fpsample::ParseSample(notices[2].sample);
  ASSERT_TRUE(view);
  // The `--ppi 600` option is carried into the sample header.
  EXPECT_EQ(view->header.ppi, 600);
  EXPECT_TRUE(std::equal(view->pixels.begin(), view->pixels.end(), image.pixels.begin(),
                         image.pixels.end()))
      << "the image's pixels reach the window";
  EXPECT_EQ(notices[3].code, RDR_WN_FINGER_GONE);
}

TEST_F(FpfeedTest, FeedsARealFingerprintFile) {
  const fs::path file = fs::path(DEDAL_DATA_DIR) / "fvc2002_db1_b" / "101_1.tif";
  // The test is skipped rather than failed when the fingerprint data set is absent.
  if (!fs::exists(file)) GTEST_SKIP() << "no fingerprint data at " << file;
  Start();
  Acquire(Readers()[0], MakeWindow());
  const ToolRun r = Fpfeed({"--socket", QString::fromStdString(socketPath), "sample",
                            QString::fromStdString(file.string())});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, file.string() + ": ok sample 4711 388x374\n");
  ASSERT_TRUE(WaitNotices(2));
  const auto view = fpsample::ParseSample(notices[1].sample);
  ASSERT_TRUE(view);
  const imageio::ReadResult image = imageio::ReadImage(file);
  ASSERT_TRUE(image.ok());
  EXPECT_EQ(view->header.ppi, 500) << "the file's 72 dpi is not believed";
  EXPECT_TRUE(std::equal(view->pixels.begin(), view->pixels.end(), image.image.pixels.begin(),
                         image.image.pixels.end()));
}

// The expected exit codes are 3 when nothing listens, 2 for an unreadable image, 0 for --help, 1
// for an unknown command, and 4 when the library refuses a command.
TEST_F(FpfeedTest, ClearErrorsAndExitStatus) {
  const QString missingSocket = QString::fromStdString((dir / "nobody.sock").string());
  const ToolRun none = Fpfeed({"--socket", missingSocket, "touch"});
  EXPECT_EQ(none.exitCode, 3);
  EXPECT_NE(none.err.find("no virtual reader is listening on " + (dir / "nobody.sock").string()),
            std::string::npos)
      << none.err;

  const fs::path junk = dir / "junk.png";
  std::ofstream(junk) << "not an image";
  const ToolRun bad =
      Fpfeed({"--socket", missingSocket, "sample", QString::fromStdString(junk.string())});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find(junk.string()), std::string::npos) << bad.err;

  const ToolRun usage = Fpfeed({"--help"});
  EXPECT_EQ(usage.exitCode, 0);
  EXPECT_NE(usage.out.find("usage: fpfeed"), std::string::npos);
  EXPECT_EQ(Fpfeed({"frobnicate"}).exitCode, 1);

  Start();
  const ToolRun refused =
      Fpfeed({"--socket", QString::fromStdString(socketPath), "--reader", "9999", "touch", "gone"});
  EXPECT_EQ(refused.exitCode, 4);
  // Only one error line appears, so "gone" is never answered after the refused "touch".
  EXPECT_EQ(refused.err, "fpfeed: error lector desconocido: 9999\n") << "stops at the refusal";
}

}  // namespace
}  // namespace fpreadertest
