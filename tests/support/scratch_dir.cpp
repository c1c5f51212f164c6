/*
 * Creates a uniquely named folder and keeps its path as the sign that it exists: the path stays
 * empty if creation failed, and the destructor then removes nothing.
 */
#include "support/scratch_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

ScratchDir::ScratchDir() {
  // A writable array is needed, since mkdtemp replaces the six X's in place.
  char pattern[] = "/tmp/lorvane-test-XXXXXX";
  if (mkdtemp(pattern) != nullptr) m_path = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
}

std::string ScratchDir::File(const std::string& name, const std::string& text) const {
  const std::string path = Path(name);
  std::ofstream(path) << text;
  return path;
}

std::vector<std::string> ScratchDir::Names() const {
  std::vector<std::string> names;
  // A folder that cannot be opened gives an empty list, not an exception.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(m_path, error)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
