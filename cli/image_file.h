// The image of a download as the worker reads it (a raw file named in
// g_strFilePath): a ".bin" file as it is; an Intel HEX file (".hex", any
// case) converted first into a file with no name on disk that lives as long
// as this object.
#pragma once

#include <cstdio>
#include <string>

#include "cli/os_services.h"
#include "cli/terminal_view.h"

class PreparedImage {
 public:
  PreparedImage() = default;
  ~PreparedImage();
  PreparedImage(const PreparedImage&) = delete;
  PreparedImage& operator=(const PreparedImage&) = delete;

  // Converts a HEX file, then checks the raw image as the window's file
  // choice does (the ".bin" rule) and as the window leaves to the download
  // (readable, not too large). False with the reason in Refusal(), with
  // the file's line for a fault in a HEX file; err hears only of a
  // converted image that the system would not hold.
  bool Prepare(const std::string& path, TerminalView* view, FILE* err);
  // The raw image to download, and its size.
  const std::string& Path() const { return m_path; }
  int32_t Size() const { return m_size; }
  // Why Prepare refused the image, as told.
  const std::string& Refusal() const { return m_refusal; }

 private:
  // The converted image's size, or -1.
  int32_t Convert(const std::string& path, FILE* err);

  HeldImage m_held;  // a converted HEX image
  std::string m_path;
  int32_t m_size = -1;
  std::string m_refusal;
};
