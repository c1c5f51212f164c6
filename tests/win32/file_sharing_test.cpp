// A file that another program holds open without sharing it (a report open
// in a spreadsheet, an image in an editor that locks it): the tool must say
// so, not "No such file or directory". The other program is this test,
// holding the file with share mode 0, as those programs do.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "cli/image_file.h"
#include "cli/terminal_view.h"
#include "cli/output_guard.h"
#include "platform/file_io.h"
#include "platform/win32/utf8.h"

namespace {

class HeldFile {
 public:
  explicit HeldFile(const std::string& path) : m_path(path) {
    m_handle = CreateFileW(platform::win32::Wide(path.c_str()).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  ~HeldFile() {
    if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
    DeleteFileW(platform::win32::Wide(m_path.c_str()).c_str());
  }
  bool held() const { return m_handle != INVALID_HANDLE_VALUE; }

 private:
  std::string m_path;
  HANDLE m_handle;
};

std::string TempPath(const char* name) {
  wchar_t folder[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, folder);
  return platform::win32::Utf8(folder) + name;
}

TEST(FileSharing, OutputsHeldByAnotherProgramSaySo) {
  for (const char* what : {"report", "trace file"}) {
    SCOPED_TRACE(what);
    const std::string path = TempPath("\xe6\x8a\xa5\xe5\x91\x8a-held.csv");
    HeldFile other(path);
    ASSERT_TRUE(other.held());
    std::string error;
    FILE* file = CreateOutput(what, path, false, {}, &error);
    EXPECT_EQ(file, nullptr);
    if (file != nullptr) std::fclose(file);
    EXPECT_NE(error.find(std::string("cannot write ") + what), std::string::npos) << error;
    EXPECT_NE(error.find("open in another program"), std::string::npos) << error;
  }
}

TEST(FileSharing, ImageHeldByAnotherProgramSaysSo) {
  const std::string path = TempPath("held-image.bin");
  HeldFile other(path);
  ASSERT_TRUE(other.held());
  errno = 0;
  EXPECT_EQ(platform::OpenFileUtf8(path.c_str(), "rb"), nullptr);
  EXPECT_EQ(errno, EBUSY);
  FILE* quiet = std::fopen("NUL", "w");
  ASSERT_NE(quiet, nullptr);
  TerminalView view(quiet, quiet, ViewSetup{});
  PreparedImage image;
  EXPECT_FALSE(image.Prepare(path, &view, quiet));
  EXPECT_NE(image.Refusal().find("open in another program"), std::string::npos) << image.Refusal();
  std::fclose(quiet);
}

TEST(FileSharing, OtherFailuresKeepTheirOwnCause) {
  std::string error;
  EXPECT_EQ(CreateOutput("report", TempPath("no such folder\\r.csv"), false, {}, &error), nullptr);
  EXPECT_EQ(error.find("open in another program"), std::string::npos) << error;
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

}  // namespace
