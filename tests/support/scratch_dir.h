// A folder of its own under /tmp for one test, removed with all it holds.
#pragma once

#include <string>
#include <vector>

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& Path() const { return m_path; }
  std::string Path(const std::string& name) const { return m_path + "/" + name; }
  // Writes text to the named file in the folder; its path.
  std::string File(const std::string& name, const std::string& text) const;
  // The names of what the folder holds now.
  std::vector<std::string> Names() const;

 private:
  std::string m_path;
};

// The whole of a file's bytes; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);
