// The image of a download as the worker reads it (a raw file named in
// g_strFilePath): the bytes of a ".bin" file, or of an Intel HEX file
// (".hex", any case) once converted, read once, hashed and held in a file
// with no name on disk that lives as long as this object. The worker
// flashes the very bytes that were hashed, whatever happens to the file.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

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
  // copy that the system would not hold.
  // An image that does not look like firmware for the unit (see
  // CheckImagePlausible) is refused too, unless ForceImage(true) came
  // first: then it is taken, and Finding() says what was found.
  bool Prepare(const std::string& path, TerminalView* view, FILE* err);
  void ForceImage(bool force) { m_forceImage = force; }
  // What the image check found in an image taken by force; empty otherwise.
  const std::string& Finding() const { return m_finding; }
  // The image's size as far as it is known, also after a refusal (-1 when
  // nothing could be read).
  int64_t KnownSize() const { return m_knownSize; }
  // After Prepare: true when expected is empty or the image's SHA-256,
  // otherwise false with the reason in Refusal().
  bool Matches(const std::string& expected);
  // "fw.bin: 1000 bytes, SHA-256 ..." for the technician to compare.
  std::string Identity() const;
  // The raw image to download, and its size.
  const std::string& Path() const { return m_path; }
  int32_t Size() const { return m_size; }
  // The raw image's SHA-256 in lower-case hex.
  const std::string& Sha256() const { return m_sha256; }
  // Whether the file was Intel HEX, converted.
  bool Converted() const { return m_converted; }
  // Why Prepare refused the image, as told.
  const std::string& Refusal() const { return m_refusal; }

 private:
  // The raw image's bytes into *image; false with the reason in m_refusal.
  bool ReadRaw(const std::string& path, TerminalView* view, std::vector<uint8_t>* image);
  bool Convert(const std::string& path, std::vector<uint8_t>* image);

  HeldImage m_held;
  std::string m_path;
  std::string m_shownPath;  // as the user named it
  int32_t m_size = -1;
  std::string m_sha256;
  bool m_converted = false;
  std::string m_refusal;
  bool m_forceImage = false;
  std::string m_finding;
  int64_t m_knownSize = -1;
};
