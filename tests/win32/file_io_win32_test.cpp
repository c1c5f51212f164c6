// The Windows side of the platform's file calls, on the system's wide calls:
// names the machine's code page cannot spell, which file a path names by
// any spelling, and an output that never harms a file the run keeps.
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "platform/win32/utf8.h"

namespace {
using platform::win32::Utf8;
using platform::win32::Wide;

// A folder of its own under the user's temporary folder, removed with its
// files (one level deep) at the end.
class TempFolder {
 public:
  TempFolder() {
    wchar_t base[MAX_PATH];
    const DWORD n = GetTempPathW(MAX_PATH, base);
    m_path = Utf8(base, static_cast<int>(n)) + "lorvane-file-io-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryW(Wide(m_path.c_str()).c_str(), nullptr);
  }
  ~TempFolder() {
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW(Wide((m_path + "\\*").c_str()).c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        DeleteFileW(Wide((m_path + "\\" + Utf8(found.cFileName)).c_str()).c_str());
      } while (FindNextFileW(h, &found));
      FindClose(h);
    }
    RemoveDirectoryW(Wide(m_path.c_str()).c_str());
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return m_path; }
  std::string Path(const std::string& name) const { return m_path + "\\" + name; }
  // Writes text to the named file; its path.
  std::string File(const std::string& name, const std::string& text) const {
    const std::string path = Path(name);
    FILE* f = _wfopen(Wide(path.c_str()).c_str(), L"wb");
    if (f != nullptr) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
    return path;
  }

 private:
  std::string m_path;
};

std::string ReadWhole(const std::string& path) {
  FILE* f = _wfopen(Wide(path.c_str()).c_str(), L"rb");
  if (f == nullptr) return "(cannot be read)";
  std::string text;
  char buffer[256];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  std::fclose(f);
  return text;
}

TEST(Win32FileIo, InspectPathTellsWhatAPathNames) {
  TempFolder dir;
  const std::string file = dir.File("固件 v2.bin", "12345");
  struct Case {
    const char* name;
    std::string path;
    bool exists, directory, regular;
    int64_t size;
  };
  const Case cases[] = {
      {"a file with a Chinese name", file, true, false, true, 5},
      {"a folder", dir.Path(), true, true, false, -1},
      {"nothing there", dir.Path("missing.bin"), false, false, false, -1},
      {"no name", "", false, false, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const platform::PathFacts facts = platform::InspectPath(c.path.c_str());
    EXPECT_EQ(facts.exists, c.exists);
    EXPECT_EQ(facts.directory, c.directory);
    EXPECT_EQ(facts.regular, c.regular);
    if (c.size >= 0) {
      EXPECT_EQ(facts.size, c.size);
    }
    if (c.exists) {
      EXPECT_TRUE(facts.readable);
    }
    if (!c.exists) {
      EXPECT_EQ(facts.error, ENOENT);
    }
  }
}

TEST(Win32FileIo, IdentifyFileKnowsOneFileByAnySpelling) {
  TempFolder dir;
  const std::string file = dir.File("hosts.txt", "127.0.0.1\n");
  const std::string twin = dir.File("twin.txt", "127.0.0.1\n");
  const platform::FileIdentity id = platform::IdentifyFile(file.c_str());
  ASSERT_TRUE(id.known);
  std::string forward = file;
  for (char& c : forward) {
    if (c == '\\') c = '/';
  }
  std::string upper = dir.Path("HOSTS.TXT");
  struct Case {
    const char* name;
    std::string path;
    bool same;
  };
  const Case cases[] = {
      {"the path itself", file, true},
      {"forward slashes", forward, true},
      {"another case", upper, true},
      {"through the folder again", dir.Path(".\\hosts.txt"), true},
      {"a file with the same text", twin, false},
      {"the folder", dir.Path(), false},
      {"nothing there", dir.Path("missing.txt"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::IdentifyFile(c.path.c_str()) == id, c.same);
  }
  EXPECT_FALSE(platform::IdentifyFile(dir.Path("missing.txt").c_str()).known);
}

TEST(Win32FileIo, CreateOutputFileEmptiesAnOutputAndKeepsAnInputWhole) {
  TempFolder dir;
  const std::string image = dir.File("固件.bin", "firmware");
  const std::string old = dir.File("report.csv", "an old report, longer than the new one\n");
  const std::vector<platform::FileIdentity> keep = {platform::IdentifyFile(image.c_str())};

  for (const std::string& path : {old, dir.Path("新报告.csv")}) {
    SCOPED_TRACE(path);
    FILE* file = platform::CreateOutputFile(path.c_str(), true, keep);
    ASSERT_NE(file, nullptr) << std::strerror(errno);
    EXPECT_GE(std::fputs("host,port\n", file), 0);
    EXPECT_EQ(std::fclose(file), 0);
    EXPECT_EQ(ReadWhole(path), "host,port\r\n") << "text mode, as the system's other text files";
  }

  struct Case {
    const char* name;
    std::string path;
    int error;
  };
  const Case cases[] = {
      {"the kept image", image, EEXIST},
      {"the kept image by another spelling", dir.Path(".\\固件.bin"), EEXIST},
      {"in a folder that is not there", dir.Path("missing\\report.csv"), ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errno = 0;
    EXPECT_EQ(platform::CreateOutputFile(c.path.c_str(), false, keep), nullptr);
    EXPECT_EQ(errno, c.error) << std::strerror(errno);
  }
  EXPECT_EQ(ReadWhole(image), "firmware") << "the image was touched";
  FILE* folder = platform::CreateOutputFile(dir.Path().c_str(), false, {});
  EXPECT_EQ(folder, nullptr) << "a folder is no output";
  if (folder != nullptr) std::fclose(folder);
}

TEST(Win32FileIo, OpenFileUtf8OpensNamesTheCodePageCannotSpell) {
  TempFolder dir;
  const std::string path = dir.File("窗口固件 ü.bin", "AB");
  FILE* file = platform::OpenFileUtf8(path.c_str(), "rb");
  ASSERT_NE(file, nullptr) << std::strerror(errno);
  char got[3] = {};
  EXPECT_EQ(std::fread(got, 1, 2, file), 2u);
  std::fclose(file);
  EXPECT_STREQ(got, "AB");
  errno = 0;
  EXPECT_EQ(platform::OpenFileUtf8(dir.Path("missing.bin").c_str(), "rb"), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
