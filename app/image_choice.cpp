#include "app/image_choice.h"

#include <cstdio>
#include <vector>

#include "platform/file_io.h"
#include "protocol/flow.h"
#include "state/globals.h"

void SelectImage(const std::string& path, int32_t size) {
  g_strFilePath = path;
  g_nFileSize.store(size);
  g_bFileSelected.store(1);
  theFlow.m_nStartAddr = kImageStartAddr;
  theFlow.m_nImageSize = static_cast<DWORD>(size);
}

void ClearImageChoice() {
  g_strFilePath.clear();
  g_nFileSize.store(0);
  g_bFileSelected.store(0);
  theFlow.m_nStartAddr = 0;
  theFlow.m_nImageSize = 0;
}

ImageFinding CheckImageFile(const std::string& path) {
  FILE* file = platform::OpenFileUtf8(path.c_str(), "rb");
  if (file == nullptr) return {false, "the file cannot be read"};
  // One byte more than an image may have: the check needs the size only to
  // place the reset vector, and a larger file is refused elsewhere.
  std::vector<uint8_t> image(kMaxImageSize + 1);
  const size_t read = std::fread(image.data(), 1, image.size(), file);
  std::fclose(file);
  return CheckImagePlausible(image.data(), read, kImageStartAddr);
}
