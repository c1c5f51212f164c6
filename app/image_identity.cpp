#include "app/image_identity.h"

#include <cctype>
#include <cstdio>

#include "platform/file_io.h"
#include "protocol/download_thread.h"
#include "protocol/flow.h"
#include "util/sha256.h"

bool HasBinExtension(const std::string& path) {
  static const char kBin[] = ".bin";
  if (path.size() < 4) return false;
  for (size_t i = 0; i < 4; ++i) {
    const auto c = static_cast<unsigned char>(path[path.size() - 4 + i]);
    if (std::tolower(c) != kBin[i]) return false;
  }
  return true;
}

ImageIdentity DescribeImage(const std::vector<uint8_t>& bytes) {
  ImageIdentity identity;
  identity.size = static_cast<int32_t>(bytes.size() > kMaxImageSize + 1 ? kMaxImageSize + 1 : bytes.size());
  if (bytes.empty()) {
    identity.refusal = kTextImageEmpty;
    return identity;
  }
  if (bytes.size() > kMaxImageSize) {
    identity.refusal = kTextImageTooLarge;
    return identity;
  }
  // As flow::EraseImage counts them: one page more than whole pages.
  identity.pages = static_cast<int32_t>(bytes.size() / kFlashPageSize + 1);
  identity.sha256 = Sha256Hex(bytes.data(), bytes.size());
  identity.ok = true;
  return identity;
}

ImageIdentity DescribeImageFile(const std::string& path) {
  FILE* file = platform::OpenFileUtf8(path.c_str(), "rb");
  ImageIdentity unreadable;
  unreadable.refusal = kTextImageUnreadable;
  if (file == nullptr) return unreadable;
  // One byte past the limit is enough to refuse a file as too large.
  std::vector<uint8_t> bytes(static_cast<size_t>(kMaxImageSize) + 1);
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return unreadable;
  bytes.resize(got);
  return DescribeImage(bytes);
}

std::string ImageIdentityLabel(const ImageIdentity& identity) {
  if (!identity.ok) return std::string();
  return std::to_string(identity.pages) + " 页  SHA-256 " + identity.sha256.substr(0, 16);
}
