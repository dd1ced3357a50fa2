// Files from replies: the registration template as a verify request's template file, the WSQ
// image, and the pictures in arrival order.

#include "reply_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "protocol_client.h"
#include "reply_builders.h"

namespace {

namespace fs = std::filesystem;
using namespace dedalctl_test;

// Each test gets its own folder in the temp directory, named by process id and test name, and
// removes it both before and after the test. Leftovers from an earlier run therefore cannot change
// what a test sees.
class ReplyFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("dedalctl_test_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The folder must not exist at the start, because NoPicturesUnlessAsked checks that nothing
    // created it.
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Reads the whole file as raw bytes; a missing file gives an empty vector.
  static Bytes Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // The names written for each reply, in order.
  std::vector<std::string> SaveAll(dedalctl::ReplyFiles& files, const std::vector<Bytes>& replies) {
    // A file reported with an error is recorded as a failure and left out of the names. Every
    // other file must be on disk with the size Save reported.
    std::vector<std::string> names;
    for (const Bytes& r : replies) {
      for (const dedalctl::SavedFile& f : files.Save(r)) {
        if (!f.Error.empty()) {
          ADD_FAILURE() << f.Path << ": " << f.Error;
          continue;
        }
        EXPECT_EQ(fs::file_size(f.Path), f.Size);
        names.push_back(f.Path.filename().string());
      }
    }
    return names;
  }

  fs::path dir_;
};

// The template a registration returns goes back out in a verify request exactly as the service
// sent it: its length, then its bytes.
TEST_F(ReplyFilesTest, RegisteredTemplateIsAVerifyTemplateFile) {
  // The reply is "05", the letter, a 32-bit length and 544 bytes; template.bin must hold only the
  // 544 bytes.
  const Bytes reply = Registered('A', Pattern(544, 9));
  dedalctl::ReplyFiles files(dir_ / "enrol", false);
  auto saved = files.Save(reply);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].Path, dir_ / "enrol" / "template.bin");
  EXPECT_EQ(Read(saved[0].Path), Pattern(544, 9));

  std::size_t used = 0;
  std::string error;
  auto request = dedalctl::BuildRequest({"verify", "192", "208", "0", "0", saved[0].Path.string()},
                                        used, error);
  ASSERT_TRUE(request) << error;
  // With one template file given, byte 26 is '1'. From byte 28 on, the request must equal the
  // reply from offset 3, that is, the 4-byte length followed by the file's 544 bytes.
  ASSERT_GE(request->size(), 28u);
  EXPECT_EQ((*request)[26], '1');
  EXPECT_EQ(Bytes(request->begin() + 28, request->end()), Bytes(reply.begin() + 3, reply.end()));
}

TEST_F(ReplyFilesTest, WsqImageAndPicturesInArrivalOrder) {
  // true turns picture saving on; pictures are off in the next test.
  dedalctl::ReplyFiles files(dir_, true);
  const Bytes bmp = Bmp(16, 2);
  // Pictures ("02") and WSQ pictures ("15") share one running number, so they become 001.bmp,
  // 002.wsq and 003.bmp. The empty picture still takes 003. "09" becomes template.wsq and "05"
  // becomes template.bin, while the touch and quality replies write nothing.
  const std::vector<Bytes> replies = {
      Bytes{'1', '4', 0, 0},           Sized("02", bmp),     Text("06A"),
      Sized("15", Pattern(300, 4)),    Sized("02", Bytes()), Sized("09", Pattern(77, 6)),
      Registered('A', Pattern(32, 1)),
  };
  EXPECT_EQ(SaveAll(files, replies), (std::vector<std::string>{"001.bmp", "002.wsq", "003.bmp",
                                                               "template.wsq", "template.bin"}));
  EXPECT_EQ(Read(dir_ / "001.bmp"), bmp);
  EXPECT_EQ(Read(dir_ / "002.wsq"), Pattern(300, 4));
  EXPECT_EQ(Read(dir_ / "template.wsq"), Pattern(77, 6));
}

TEST_F(ReplyFilesTest, NoPicturesUnlessAskedAndNothingFromMalformedReplies) {
  // With pictures off, the picture is skipped, and the two cut replies are malformed. No file is
  // written and the folder is never created.
  dedalctl::ReplyFiles files(dir_, false);
  Bytes shortTemplate = Registered('A', Pattern(32, 1));
  shortTemplate.pop_back();
  Bytes shortWsq = Sized("09", Pattern(10, 1));
  shortWsq.pop_back();
  EXPECT_EQ(SaveAll(files, {Sized("02", Bmp(4, 4)), shortTemplate, shortWsq}),
            std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(dir_));
}

// A plain file stands where dir_ should be, so dir_/sub cannot be made. The failure comes back in
// the single SavedFile's Error.
TEST_F(ReplyFilesTest, FolderThatCannotBeMadeIsReported) {
  { std::ofstream(dir_.string()) << "a file"; }
  dedalctl::ReplyFiles files(dir_ / "sub", false);
  auto saved = files.Save(Registered('A', Pattern(16, 1)));
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_NE(saved[0].Error, "");
}

}  // namespace
