// The user's PATH as the installer edits it: a list of folders separated by
// ';', changed only by our own folder. Everything else in the value stays
// as it was, byte for byte: other entries, empty entries, %VARS% left
// unexpanded, and its length, whatever it is.
#pragma once

#include <string>

namespace pathlist {

// Windows names a folder the same however its ASCII letters are cased, with
// or without a final backslash, and with or without surrounding quotes.
// Other letters are compared as they are: our own folder is the only one
// compared, and the installer writes it the way it reads it back.
bool SameFolder(const std::wstring& a, const std::wstring& b);

struct Edit {
  std::wstring value;
  bool changed = false;
};

// PATH with folder as its last entry; unchanged when an entry already names
// it. A value that ends in ';' gets one more, so that WithoutFolder gives
// back exactly the value it started from.
Edit WithFolder(const std::wstring& path, const std::wstring& folder);

// PATH without the entries that name folder, each taken out with one of its
// separators; unchanged when none does.
Edit WithoutFolder(const std::wstring& path, const std::wstring& folder);

// True when file lies in folder or below it (a program of ours still running).
bool FolderHolds(const std::wstring& folder, const std::wstring& file);

}  // namespace pathlist
