// The fpsynth command, run as a separate process.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <imageio/grey_image.h>

namespace {

namespace fs = std::filesystem;

// exit_code stays -1 when popen fails or the process did not exit normally, for example when
// killed by a signal.
struct CommandRun {
  int exit_code = -1;
  std::string output;  // stdout and stderr
};

CommandRun RunCommand(const std::string& arguments) {
  // stderr is folded into the pipe so error messages land in output; the arguments pass through
  // the shell as written.
  const std::string command = std::string(FPSYNTH_COMMAND) + " " + arguments + " 2>&1";
  CommandRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  std::size_t n = 0;
  // Reading to end of file before pclose keeps the child from blocking on a full pipe while pclose
  // waits for it.
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    run.output.append(buffer, n);
  const int status = pclose(pipe);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// A file that cannot be opened yields an empty string, which the tests below check against.
std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class fpsynthCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // Named by process id and test name so tests and concurrent runs do not share a folder;
    // clearing it first keeps leftovers from passing a test.
    dir_ = fs::temp_directory_path() /
           ("fpsynth_test_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(fpsynthCommand, WritesNamedSetTwiceByteIdentical) {
  const std::string args = "--fingers 2 --impressions 2 --seed 7 --size 256x360 --out ";
  ASSERT_EQ(RunCommand(args + (dir_ / "a").string()).exit_code, 0);
  // The second run differs only by --threads 1, so equal bytes show the thread setting does not
  // change the files.
  ASSERT_EQ(RunCommand(args + (dir_ / "b").string() + " --threads 1").exit_code, 0);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_ / "a")) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  // Fingers are numbered from 101 and impressions from 1, so two fingers of two impressions give
  // 101_1 through 102_2.
  EXPECT_EQ(names, (std::vector<std::string>{"101_1.png", "101_2.png", "102_1.png", "102_2.png"}));
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string a = ReadBytes(dir_ / "a" / name);
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, ReadBytes(dir_ / "b" / name));
    const imageio::ReadResult read = imageio::ReadImage(dir_ / "a" / name);
    ASSERT_TRUE(read.ok()) << read.error;
    EXPECT_EQ(read.image.width, 256);
    EXPECT_EQ(read.image.height, 360);
  }
  // Different fingers must give different files.
  EXPECT_NE(ReadBytes(dir_ / "a" / "101_1.png"), ReadBytes(dir_ / "a" / "102_1.png"));
}

TEST_F(fpsynthCommand, WritesPgmAndMasters) {
  ASSERT_EQ(RunCommand("--fingers 1 --impressions 1 --format pgm --masters --size 300x300 --out " +
                       dir_.string())
                .exit_code,
            0);
  // With --masters the master is written as impression 0 beside the touches.
  const imageio::ReadResult master = imageio::ReadImage(dir_ / "101_0.pgm");
  const imageio::ReadResult touch = imageio::ReadImage(dir_ / "101_1.pgm");
  ASSERT_TRUE(master.ok()) << master.error;
  ASSERT_TRUE(touch.ok()) << touch.error;
  // P5 is the binary PGM magic number.
  EXPECT_EQ(ReadBytes(dir_ / "101_1.pgm").substr(0, 2), "P5");
  EXPECT_EQ(touch.image.width, 300);
  EXPECT_EQ(touch.image.height, 300);
}

TEST_F(fpsynthCommand, HelpSaysWhatTheSetIsFor) {
  const CommandRun run = RunCommand("--help");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.output.find("functional tests"), std::string::npos);
  EXPECT_NE(run.output.find("demonstrations"), std::string::npos);
  EXPECT_NE(run.output.find("rough accuracy trends"), std::string::npos);
  EXPECT_NE(run.output.find("never base accuracy claims on them"), std::string::npos);
}

TEST_F(fpsynthCommand, RefusesBadArguments) {
  const std::string out = " --out " + dir_.string();
  // Covers a missing --out, finger counts of 0, 900 and with trailing junk, too many impressions,
  // a negative seed and one past 2^64-1, sides of 63 and 2049, a size without height, an unknown
  // format or flag, and flags with no value.
  for (const std::string& args :
       {std::string(""), "--fingers 0" + out, "--fingers 900" + out, "--fingers 2x" + out,
        "--impressions 100" + out, "--seed -1" + out, "--seed 18446744073709551616" + out,
        "--size 63x300" + out, "--size 300" + out, "--size 300x2049" + out, "--format jpg" + out,
        "--threads 0" + out, "--bogus 1" + out, "--fingers" + out, std::string("--out")}) {
    SCOPED_TRACE(args);
    const CommandRun run = RunCommand(args);
    // Exit code 2 marks refused arguments, unlike the 1 for a failure while running below.
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.output.find("fpsynth:"), std::string::npos);
  }
  // No refused run may create the output folder.
  EXPECT_FALSE(fs::exists(dir_));
}

TEST_F(fpsynthCommand, ReportsUnwritableFolder) {
  fs::create_directories(dir_);
  // A plain file where the output folder should go makes folder creation fail.
  std::ofstream(dir_ / "file") << "x";
  const CommandRun run =
      RunCommand("--fingers 1 --impressions 1 --out " + (dir_ / "file").string());
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.output.find("cannot make folder"), std::string::npos);
}

}  // namespace
