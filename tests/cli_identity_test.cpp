// The image's identity: its SHA-256 in the summaries, "check" that opens no
// link, and --expect-sha256 that refuses another image before any link.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/iap_cli.h"
#include "cli/json.h"
#include "support/cli_run.h"
#include "support/process_globals.h"
#include "support/scratch_dir.h"
#include "support/sim_link.h"
#include "support/temp_image.h"

namespace {

constexpr uint32_t kStart = 0x08004000;
// The bytes 00 01 02 03 at the start address, as Intel HEX and as raw.
const char kHexOfFour[] = ":020000040800F2\n:0440000000010203B6\n:00000001FF\n";
const char kShaOfFour[] = "054edec1d0211f624fed0cbca9d4f9400b0e491c43742af2c5b0abebf0c990d8";
const char kShaOfEmpty[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

TEST_F(ProcessGlobalsTest, CheckTellsTypeSizePagesAndSha256OfAGoodImage) {
  ScratchDir dir;
  const std::string bin = dir.File("fw.bin", std::string("\x00\x01\x02\x03", 4));
  const std::string hex = dir.File("fw.hex", kHexOfFour);
  const std::string twoPages = dir.File("two.bin", std::string(1025, 'x'));
  struct Case {
    std::string image;
    const char* type;
    int size;
    int pages;
    const char* lastAddress;
  };
  const Case cases[] = {
      {bin, "bin", 4, 1, "0x08004003"},
      {hex, "hex", 4, 1, "0x08004003"},
      {twoPages, "bin", 1025, 2, "0x08004400"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    const CliResult text = RunCli({"check", c.image});
    EXPECT_EQ(text.code, kExitOk) << text.err;
    EXPECT_NE(text.out.find("size:    " + std::to_string(c.size) + " bytes"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("pages:   " + std::to_string(c.pages) + " of 1024 bytes"), std::string::npos) << text.out;

    const CliResult json = RunCli({"--json", "check", c.image});
    EXPECT_EQ(json.code, kExitOk) << json.err;
    const Json v = ParseJsonText(json.out);
    ASSERT_TRUE(v.is_object()) << json.out;
    EXPECT_EQ(v.at("command"), "check");
    EXPECT_EQ(v.at("type"), c.type);
    EXPECT_EQ(v.at("image_size"), c.size);
    EXPECT_EQ(v.at("pages"), c.pages);
    EXPECT_EQ(v.at("first_address"), "0x08004000");
    EXPECT_EQ(v.at("last_address"), c.lastAddress);
    EXPECT_EQ(v.at("outcome"), "image good");
    EXPECT_EQ(v.at("exit_code"), 0);
    EXPECT_NE(text.out.find("sha256:  " + v.at("image_sha256").get<std::string>()), std::string::npos) << text.out;
  }
  // A HEX file's identity is that of the raw image it converts to.
  EXPECT_NE(RunCli({"check", bin}).out.find(kShaOfFour), std::string::npos);
  EXPECT_NE(RunCli({"check", hex}).out.find(kShaOfFour), std::string::npos);
}

TEST_F(ProcessGlobalsTest, CheckRefusesWhatADownloadWouldRefuseWithExitTwo) {
  ScratchDir dir;
  const std::string good = dir.File("fw.bin", std::string("\x00\x01\x02\x03", 4));
  const std::string wrong = std::string(kShaOfEmpty);
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const Case cases[] = {
      {{"check", dir.File("empty.bin", "")}, "holds no bytes"},
      {{"check", dir.File("fw.txt", "abc")}, "the image must be a raw image whose name ends in .bin"},
      {{"check", dir.File("big.bin", std::string(255 * 1024, 'x'))}, "the bootloader takes at most 261119"},
      {{"check", dir.File("bad.hex", ":020000040800F2\n:0440000000010203B7\n:00000001FF\n")}, ":2: bad checksum 0xB7"},
      {{"check", dir.Path("none.bin")}, "cannot use image"},
      {{"check", good, "--expect-sha256", wrong}, "its SHA-256 is " + std::string(kShaOfFour) + ", not the expected " + wrong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    std::vector<std::string> args = c.args;
    args.push_back("--json");
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.code, kExitUsage);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    const Json v = ParseJsonText(r.out);
    ASSERT_TRUE(v.is_object()) << r.out;
    EXPECT_EQ(v.at("outcome"), "image refused");
    EXPECT_NE(v.at("detail").get<std::string>().find(c.says), std::string::npos) << r.out;
    EXPECT_EQ(v.at("exit_code"), 2);
  }
}

TEST_F(ProcessGlobalsTest, ShaOptionsAndCheckRefuseWhatDoesNotBelong) {
  const std::string sha(64, 'a');
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {{"check", "fw.bin", "--host", "127.0.0.1"}, "check opens no link"},
      {{"check", "fw.bin", "--trace", "t.log"}, "check takes no --trace"},
      {{"check"}, "IMAGE is required"},
      {{"--host", "127.0.0.1", "enter", "--expect-sha256", sha}, "--expect-sha256 goes with the download, check and verify"},
      {{"--host", "127.0.0.1", "download", "fw.bin", "--expect-sha256", sha.substr(1)}, "needs a SHA-256 of 64 hex digits"},
      {{"--host", "127.0.0.1", "download", "fw.bin", "--expect-sha256", "--json"}, "--expect-sha256 needs a value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    const CliResult r = RunCli(c.args);
    EXPECT_EQ(r.code, kExitUsage);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

TEST_F(ProcessGlobalsTest, ADownloadOfAnotherImageThanExpectedOpensNoLink) {
  SimLink link;
  ASSERT_TRUE(link.Start(TestLink::kTcp).ok);
  link.CloseToolLink();
  TempImage image(Bytes{0, 1, 2, 3});
  const CliResult r = RunCli({"--host", "127.0.0.1", "--tcp-port", std::to_string(link.TcpPort()), "--json",
                              "download", image.path(), "--expect-sha256", kShaOfEmpty});
  EXPECT_EQ(r.code, kExitUsage);
  EXPECT_NE(r.err.find("its SHA-256 is " + std::string(kShaOfFour)), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("连接天线成功"), std::string::npos) << "no link was opened: " << r.err;
  const Json v = ParseJsonText(r.out);
  ASSERT_TRUE(v.is_object()) << r.out;
  EXPECT_EQ(v.at("outcome"), "image refused");
  EXPECT_EQ(link.unit().GetCounters().framesHandled, 0u);
}

TEST_F(ProcessGlobalsTest, ADownloadTellsTheImagesShaAndTakesTheExpectedOneInAnyCase) {
  SimLink link;
  ASSERT_TRUE(link.Start(TestLink::kTcp).ok);
  link.CloseToolLink();
  TempImage image(Bytes{0, 1, 2, 3});
  std::string upper = kShaOfFour;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const CliResult r = RunCli({"--host", "127.0.0.1", "--tcp-port", std::to_string(link.TcpPort()), "--json",
                              "download", image.path(), "--expect-sha256", upper});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  const Json v = ParseJsonText(r.out);
  ASSERT_TRUE(v.is_object()) << r.out;
  EXPECT_EQ(v.at("image_sha256"), kShaOfFour);
  EXPECT_EQ(v.at("image_size"), 4);
  EXPECT_NE(r.err.find("image " + image.path() + ": 4 bytes, SHA-256 " + kShaOfFour), std::string::npos) << r.err;
  EXPECT_EQ(link.unit().ReadFlash(kStart, 4), (Bytes{0, 1, 2, 3}));
}

}  // namespace
