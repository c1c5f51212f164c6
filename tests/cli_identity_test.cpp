// The image's identity: its SHA-256 in the summaries, "check" that opens no
// link, and --expect-sha256 that refuses another image before any link.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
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

// The address that the flash read-backs below start from. The address strings expected in the
// summaries are spelt out by hand, so they must change with it: a last address is the start plus
// the size less one, as in 0x08004000 + 10 - 1 = 0x08004009.
constexpr uint32_t kStart = 0x08004000;
// Ten bytes at the start address, as Intel HEX and as raw: a stack pointer
// into RAM, a reset vector to the image's last byte but one, two more.
const char kHexOfTen[] = ":020000040800F2\n:0A40000000500020094000080A0BE0\n:00000001FF\n";
// Both vectors are little-endian words: 00 50 00 20 reads as 0x20005000 and 09 40 00 08 as
// 0x08004009. Bit 0 of a reset vector is the Thumb flag, so the code address is 0x08004008, offset
// 8 of 0 to 9. These bytes, the data record in kHexOfTen and kShaOfTen must change together.
const Bytes kTen = {0x00, 0x50, 0x00, 0x20, 0x09, 0x40, 0x00, 0x08, 0x0A, 0x0B};
const char kShaOfTen[] = "eca63d76b6f3a8c5171d3da3cad57f59e98f04586f9bfbb493cf700c8ba08c66";

// Built from iterators and not from a C string, as images hold zero bytes: kTen begins with one,
// and would be cut to nothing.
std::string TextOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Binary mode and the stream buffer iterator keep the bytes as they are, line ends and white space
// included. A file that does not open gives an empty result, not an error.
Bytes FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
// Serves as a well-formed digest that is not kTen's: it passes the check for 64 hex digits, so a
// refusal has to come from the comparison.
const char kShaOfEmpty[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Runs check twice on each image, as text and as JSON, against one row of expectations. The
// pattern images must get past the firmware checks too, since kExitOk is expected of them.
TEST_F(ProcessGlobalsTest, CheckTellsTypeSizePagesAndSha256OfAGoodImage) {
  ScratchDir dir;
  const std::string bin = dir.File("fw.bin", TextOf(kTen));
  const std::string hex = dir.File("fw.hex", kHexOfTen);
  const std::string twoPages = dir.File("two.bin", TextOf(ImagePattern(1025)));
  // The erase sends one page more than the image fills when it ends on a
  // page's end: the count shown is the one sent.
  const std::string onePage = dir.File("one.bin", TextOf(ImagePattern(1024)));
  // Sixty-four full pages, so the extra page makes 65, and the last address is 0x08004000 + 0xFFFF
  // = 0x08013FFF.
  const std::string big = dir.File("big.bin", TextOf(ImagePattern(64 * 1024)));
  // The size is that of the image and not of the file: the HEX text is longer than the ten bytes
  // it stands for.
  struct Case {
    std::string image;
    const char* type;
    int size;
    int pages;
    const char* lastAddress;
  };
  // The page counts follow size / 1024 + 1 in whole numbers: 10 gives 1, 1025 gives 2, 1024 gives
  // 2 as well, and 65536 gives 65. Rounding up would give the same for 10 and 1025, so the two
  // exact multiples are the rows that tell the rules apart.
  const Case cases[] = {
      {bin, "bin", 10, 1, "0x08004009"},
      {hex, "hex", 10, 1, "0x08004009"},
      {twoPages, "bin", 1025, 2, "0x08004400"},
      {onePage, "bin", 1024, 2, "0x080043FF"},
      {big, "bin", 65536, 65, "0x08013FFF"},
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
    // An assertion and not an expectation, because at() throws on a value that is no object. It
    // ends the whole test, so later rows are not run.
    ASSERT_TRUE(v.is_object()) << json.out;
    EXPECT_EQ(v.at("command"), "check");
    EXPECT_EQ(v.at("type"), c.type);
    EXPECT_EQ(v.at("image_size"), c.size);
    EXPECT_EQ(v.at("pages"), c.pages);
    EXPECT_EQ(v.at("first_address"), "0x08004000");
    EXPECT_EQ(v.at("last_address"), c.lastAddress);
    EXPECT_EQ(v.at("outcome"), "image good");
    EXPECT_EQ(v.at("exit_code"), 0);
    // Takes the digest from the JSON and looks for it in the text, so the two forms must agree
    // even for the pattern images, which have no digest written down here.
    EXPECT_NE(text.out.find("sha256:  " + v.at("image_sha256").get<std::string>()), std::string::npos) << text.out;
  }
  // A HEX file's identity is that of the raw image it converts to.
  EXPECT_NE(RunCli({"check", bin}).out.find(kShaOfTen), std::string::npos);
  EXPECT_NE(RunCli({"check", hex}).out.find(kShaOfTen), std::string::npos);
}

// Every refusal must be told twice, as a message on standard error and as the detail in the JSON
// object on standard output, with exit code 2 in both the process result and the object.
TEST_F(ProcessGlobalsTest, CheckRefusesWhatADownloadWouldRefuseWithExitTwo) {
  ScratchDir dir;
  const std::string good = dir.File("fw.bin", TextOf(kTen));
  const std::string wrong = std::string(kShaOfEmpty);
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  // The large file has 255 * 1024 = 261120 bytes, one above the limit. In the bad HEX file the
  // second record sums to 0x04 + 0x40 + 0x01 + 0x02 + 0x03 = 0x4A, which needs the checksum 0xB6,
  // so 0xB7 is off by one. The file none.bin is named but not written.
  const Case cases[] = {
      {{"check", dir.File("empty.bin", "")}, "holds no bytes"},
      {{"check", dir.File("fw.txt", "abc")}, "the image must be a raw image whose name ends in .bin"},
      {{"check", dir.File("big.bin", std::string(255 * 1024, 'x'))}, "the bootloader takes at most 261119"},
      {{"check", dir.File("bad.hex", ":020000040800F2\n:0440000000010203B7\n:00000001FF\n")}, ":2: bad checksum 0xB7"},
      {{"check", dir.Path("none.bin")}, "cannot use image"},
      {{"check", good, "--expect-sha256", wrong}, "its SHA-256 is " + std::string(kShaOfTen) + ", not the expected " + wrong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    // A copy, since the row is const. Here --json follows the command and its arguments, while the
    // test above puts it first, so both places are covered.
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

// No fw.bin is made here, and a missing image ends in kExitUsage as well. The exit code alone
// would therefore prove little: it is the message that shows the arguments were at fault.
TEST_F(ProcessGlobalsTest, ShaOptionsAndCheckRefuseWhatDoesNotBelong) {
  // Well formed, so that enter refuses the option itself and not its value; substr(1) makes it one
  // digit short, 63 of 64.
  const std::string sha(64, 'a');
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  // In the last row --json stands where the digest should be: an option's name must not be
  // swallowed as the value.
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

// The simulated unit is up and could be reached, so a tool that compared digests too late would
// connect and be caught by the two checks for an opened link.
TEST_F(ProcessGlobalsTest, ADownloadOfAnotherImageThanExpectedOpensNoLink) {
  SimLink link;
  ASSERT_TRUE(link.Start(TestLink::kTcp).ok);
  link.CloseToolLink();
  TempImage image(kTen);
  const CliResult r = RunCli({"--host", "127.0.0.1", "--tcp-port", std::to_string(link.TcpPort()), "--json",
                              "download", image.path(), "--expect-sha256", kShaOfEmpty});
  EXPECT_EQ(r.code, kExitUsage);
  EXPECT_NE(r.err.find("its SHA-256 is " + std::string(kShaOfTen)), std::string::npos) << r.err;
  // The Chinese text reports a successful connection. Its absence would also pass if the wording
  // changed, so the unit's frame counter below is the second, independent proof.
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
  TempImage image(kTen);
  std::string upper = kShaOfTen;
  // The cast to unsigned char is what toupper needs, as a negative char is undefined there. Digits
  // stay as they are.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const CliResult r = RunCli({"--host", "127.0.0.1", "--tcp-port", std::to_string(link.TcpPort()), "--json",
                              "download", image.path(), "--expect-sha256", upper});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  const Json v = ParseJsonText(r.out);
  ASSERT_TRUE(v.is_object()) << r.out;
  // Given in upper case, reported in lower case: the summary carries the computed digest, not the
  // text typed.
  EXPECT_EQ(v.at("image_sha256"), kShaOfTen);
  EXPECT_EQ(v.at("image_size"), 10);
  EXPECT_NE(r.err.find("image " + image.path() + ": 10 bytes, SHA-256 " + kShaOfTen), std::string::npos) << r.err;
  EXPECT_EQ(link.unit().ReadFlash(kStart, 10), kTen);
}

// The four kinds of file the field flashed as firmware: each refused before
// any link opens, with what was found; --force-image downloads it anyway.
TEST_F(ProcessGlobalsTest, ImagesThatAreNoFirmwareAreRefusedBeforeAnyLinkOpens) {
  ScratchDir dir;
  // An image that differs from a plain pattern in its reset vector alone, bytes 4 to 7, so that
  // the refusal can be pinned on that word.
  Bytes linkedLow = ImagePattern(600);
  linkedLow[4] = 0xC1;  // reset vector 0x080001C1
  linkedLow[5] = 0x01;
  linkedLow[6] = 0x00;
  linkedLow[7] = 0x08;
  // The signature at the start decides the finding; resize merely fills up the file, here to 120
  // bytes and for the ELF case to 300.
  Bytes zip = {'P', 'K', 3, 4, 20, 0, 0, 0, 8, 0};
  zip.resize(120, 0x11);
  Bytes elf = {0x7F, 'E', 'L', 'F', 1, 1, 1, 0};
  elf.resize(300, 0);
  struct Case {
    const char* name;
    std::string path;
    const char* says;
  };
  const Case cases[] = {
      {"text renamed .bin", dir.File("notes.bin", "28 bytes of notes, not code\n"), "the file begins as text"},
      {"a ZIP archive", dir.File("fw-zip.bin", TextOf(zip)), "the file is a ZIP archive"},
      {"an ELF program", dir.File("fw-elf.bin", TextOf(elf)), "the file is an ELF program"},
      {"linked for 0x08000000", dir.File("low.bin", TextOf(linkedLow)),
       "the reset vector 0x080001C1 points below 0x08004000: built for another start address?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new unit for each row, so the frame counter read below belongs to this row's run.
    SimLink link;
    ASSERT_TRUE(link.Start(TestLink::kTcp).ok);
    link.CloseToolLink();
    const std::vector<std::string> linkArgs = {"--host", "127.0.0.1", "--tcp-port", std::to_string(link.TcpPort())};
    std::vector<std::string> args = linkArgs;
    args.insert(args.end(), {"--json", "download", c.path});
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.code, kExitUsage) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--force-image"), std::string::npos) << "the refusal says how to download anyway: " << r.err;
    EXPECT_EQ(r.err.find("连接天线成功"), std::string::npos) << "no link was opened: " << r.err;
    const Json v = ParseJsonText(r.out);
    ASSERT_TRUE(v.is_object()) << r.out;
    EXPECT_EQ(v.at("outcome"), "image refused");
    EXPECT_NE(v.at("detail").get<std::string>().find(c.says), std::string::npos) << r.out;
    EXPECT_GT(v.at("image_size").get<int64_t>(), 0) << r.out;
    // Has to stand before the forced download, which does send frames to the same unit.
    EXPECT_EQ(link.unit().GetCounters().framesHandled, 0u);

    // The same finding without a link: check must not call an image good that download would
    // refuse.
    const CliResult check = RunCli({"check", c.path});
    EXPECT_EQ(check.code, kExitUsage);
    EXPECT_NE(check.err.find(c.says), std::string::npos) << check.err;

    // Adds to the arguments of the refused run, so the option is the one difference between
    // refusal and success.
    args.insert(args.end(), "--force-image");
    const CliResult forced = RunCli(args);
    EXPECT_EQ(forced.code, kExitOk) << forced.err;
    EXPECT_NE(forced.err.find(c.says), std::string::npos) << "the finding is still told: " << forced.err;
    // The row keeps a path and not the bytes, so the file is read again to compare it whole with
    // the flash.
    const Bytes content = FileBytes(c.path);
    EXPECT_EQ(link.unit().ReadFlash(kStart, static_cast<uint32_t>(content.size())), content);
  }
}

// A refusal's summary gives the size the file has, not -1.
TEST_F(ProcessGlobalsTest, ARefusedImagesSummaryCarriesItsSize) {
  ScratchDir dir;
  // 255 * 1024 = 261120, one byte over the limit of 261119.
  const std::string huge = dir.File("huge.bin", TextOf(ImagePattern(255 * 1024)));
  // This test starts no unit; the image must be refused before the listed address matters.
  const std::string hosts = dir.File("hosts.txt", "127.0.0.1:9\n");
  // The three ways to name an image: a download over one link, a check, and a download to a list
  // of hosts.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--host", "127.0.0.1", "--json", "download", huge},
        std::vector<std::string>{"--json", "check", huge},
        std::vector<std::string>{"--hosts", hosts, "--json", "download", huge}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.code, kExitUsage);
    const Json v = ParseJsonText(r.out);
    ASSERT_TRUE(v.is_object()) << r.out;
    EXPECT_EQ(v.at("outcome"), "image refused");
    EXPECT_EQ(v.at("image_size"), 255 * 1024) << r.out;
  }
}

}  // namespace
