/*
 * Sets or clears the image choice in the globals and in theFlow together, so that path, size, flag
 * and start address stay in step.
 */
#include "app/image_choice.h"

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
