// The user's PATH as the installer's helper edits it: our folder in and out,
// the rest kept byte for byte at any length, %VARS% untouched.
#include "util/path_list.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A hex escape takes in every hex digit that follows it. Here each one ends at a backslash; a
// letter from a to f placed straight after would become part of the character.
const std::wstring kOurs = L"C:\\Users\\\x6280\x672f\\AppData\\Local\\Programs\\Lorvane";

// A PATH of exactly `length` characters: real-looking folders, one of them
// spelt with %VARS% when asked, empty entries and a final ';' included.
std::wstring MadePath(size_t length, bool vars) {
  std::wstring path = vars ? L"%SystemRoot%\\system32;%USERPROFILE%\\bin;;" : L"C:\\Windows\\system32;D:\\tools;;";
  // The loop runs until the path is at least as long as asked, so the resize below only ever cuts,
  // if need be in the middle of an entry. Length 0 cuts away even the opening folders and gives an
  // empty PATH.
  for (int i = 0; path.size() < length; ++i) path += L"C:\\Program Files\\Vendor " + std::to_wstring(i) + L"\\bin;";
  path.resize(length);
  return path;
}

TEST(PathList, InstallThenUninstallGivesBackThePathByteForByte) {
  for (size_t length : {size_t{0}, size_t{500}, size_t{1030}, size_t{4000}, size_t{40000}}) {
    for (bool vars : {false, true}) {
      SCOPED_TRACE(testing::Message() << length << " characters" << (vars ? " with %VARS%" : ""));
      const std::wstring before = MadePath(length, vars);
      const pathlist::Edit added = pathlist::WithFolder(before, kOurs);
      ASSERT_TRUE(added.changed);
      EXPECT_EQ(added.value.substr(0, before.size()), before);
      // One separator is added unless the PATH was empty, even if it already ends in ';'. Our
      // folder has 42 characters, so 500 become 543 and 0 become 42. Removal has to take back
      // exactly that much, or the round trip would lose or leave a ';'.
      EXPECT_EQ(added.value.size(), before.size() + (before.empty() ? 0 : 1) + kOurs.size());
      const pathlist::Edit removed = pathlist::WithoutFolder(added.value, kOurs);
      ASSERT_TRUE(removed.changed);
      EXPECT_EQ(removed.value, before);
    }
  }
}

// An entry counts as ours despite other letter case, a trailing backslash, surrounding quotes or
// forward slashes. If one of these were missed, an install would add the folder a second time.
TEST(PathList, OurFolderAlreadyThereIsNotAddedTwice) {
  const struct {
    const wchar_t* path;
  } cases[] = {
      {L"C:\\a;C:\\Users\\\x6280\x672f\\AppData\\Local\\Programs\\Lorvane"},
      {L"c:\\users\\\x6280\x672f\\appdata\\local\\programs\\lorvane\\;C:\\a"},
      {L"C:\\a;\"C:\\Users\\\x6280\x672f\\AppData\\Local\\Programs\\Lorvane\";C:\\b"},
      {L"C:\\a;C:/Users/\x6280\x672f/AppData/Local/Programs/Lorvane;C:\\b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path, c.path + wcslen(c.path)));
    const pathlist::Edit edit = pathlist::WithFolder(c.path, kOurs);
    EXPECT_FALSE(edit.changed);
    // The entry found is left in the user's own spelling; it is not rewritten to match ours.
    EXPECT_EQ(edit.value, c.path);
  }
}

// An entry leaves together with one separator, whether it stands first, in the middle or alone.
// Other empty entries stay: in the third row the ";;" after C:\a survives, and a PATH of just ";;"
// is reported as unchanged.
TEST(PathList, UninstallTakesOutOnlyOurEntries) {
  const struct {
    const wchar_t* before;
    const wchar_t* after;
    bool changed;
  } cases[] = {
      {L"C:\\Users\\\x6280\x672f\\AppData\\Local\\Programs\\Lorvane", L"", true},
      {L"C:\\a;C:\\Users\\\x6280\x672f\\AppData\\Local\\Programs\\Lorvane;%X%\\b", L"C:\\a;%X%\\b", true},
      {L"c:\\users\\\x6280\x672f\\appdata\\local\\programs\\lorvane\\;C:\\a;;", L"C:\\a;;", true},
      // A folder beside ours, or below it, is the user's.
      {L"C:\\a;C:\\Users\\\x6280\x672f\\AppData\\Local\\Programs\\Lorvane2;C:\\b",
       L"C:\\a;C:\\Users\\\x6280\x672f\\AppData\\Local\\Programs\\Lorvane2;C:\\b", false},
      {L"C:\\Users\\\x6280\x672f\\AppData\\Local\\Programs\\Lorvane\\bin;C:\\b",
       L"C:\\Users\\\x6280\x672f\\AppData\\Local\\Programs\\Lorvane\\bin;C:\\b", false},
      {L";;", L";;", false},
  };
  for (const auto& c : cases) {
    // The narrowed copy only labels a failure; the calls and comparisons use the wide strings.
    SCOPED_TRACE(std::string(c.before, c.before + wcslen(c.before)));
    const pathlist::Edit edit = pathlist::WithoutFolder(c.before, kOurs);
    EXPECT_EQ(edit.changed, c.changed);
    EXPECT_EQ(edit.value, c.after);
  }
}

// Sharing the folder's text as a prefix is not enough: Lorvane2\lorvane.exe starts with all 42
// characters and is still outside, so the match must end at a separator. The folder's own path is
// not held by itself, and letter case is ignored.
TEST(PathList, ProgramsInTheFolderAreFoundOthersAreNot) {
  const struct {
    const wchar_t* file;
    bool held;
  } cases[] = {
      {L"C:\\Users\\\x6280\x672f\\AppData\\Local\\Programs\\Lorvane\\lorvane.exe", true},
      {L"c:\\users\\\x6280\x672f\\appdata\\local\\programs\\LORVANE\\lorvane-iap.exe", true},
      {L"C:\\Users\\\x6280\x672f\\AppData\\Local\\Programs\\Lorvane2\\lorvane.exe", false},
      {L"C:\\Users\\\x6280\x672f\\AppData\\Local\\Programs\\Lorvane", false},
      {L"C:\\Windows\\system32\\cmd.exe", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file, c.file + wcslen(c.file)));
    EXPECT_EQ(pathlist::FolderHolds(kOurs, c.file), c.held);
  }
}

}  // namespace
