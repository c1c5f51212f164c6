/*
 * Builds the report for an image file without opening a link: the image is prepared and compared
 * with the expected SHA-256, and its facts are collected in a JSON summary. Good and refused
 * images share that summary, which gets the exit code last and is printed when JSON was asked for.
 * Without JSON a good image gets a text block instead. A refusal goes to the error stream in both
 * modes.
 */
#include "cli/check_command.h"

#include <string>

#include "cli/iap_cli.h"
#include "cli/image_file.h"
#include "cli/json.h"
#include "cli/terminal_view.h"
#include "protocol/flow.h"
#include "util/printable.h"

namespace {
// The flash pages the image covers, from its start address.
uint32_t PagesOf(int32_t size) { return (static_cast<uint32_t>(size) + kFlashPageSize - 1) / kFlashPageSize; }

// Fixed width: "0x", eight digits and the terminating NUL take 11 of the 16 bytes.
std::string Address(uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(address));
  return text;
}
}  // namespace

int RunCheckCommand(const CliOptions& o, FILE* out, FILE* err) {
  // A refused file type is told by the window's status text, as a download tells it.
  TerminalView view(o.json ? err : out, err, ToolViewSetup(o.quiet, false, err));
  PreparedImage image;
  // The hash is compared only once Prepare has succeeded, and either failure is then explained by
  // Refusal().
  const bool good = image.Prepare(o.image, &view, err) && image.Matches(o.expectSha256);
  const int code = good ? kExitOk : kExitUsage;
  Json summary = {{"command", "check"}, {"image", o.image}};
  if (!good) {
    std::fprintf(err, "lorvane-iap: %s\n", image.Refusal().c_str());
    summary["outcome"] = "image refused";
    summary["detail"] = image.Refusal();
  } else {
    // The last address is inclusive, hence the -1: a one-byte image ends at the address where it
    // starts.
    const uint32_t last = kImageStartAddr + static_cast<uint32_t>(image.Size()) - 1;
    const std::string type = image.Converted() ? "Intel HEX, converted to a raw image" : "raw image";
    summary["type"] = image.Converted() ? "hex" : "bin";
    summary["image_size"] = image.Size();
    summary["pages"] = PagesOf(image.Size());
    summary["first_address"] = Address(kImageStartAddr);
    summary["last_address"] = Address(last);
    summary["image_sha256"] = image.Sha256();
    summary["outcome"] = "image good";
    if (!o.json) {
      std::fprintf(out,
                   "image:   %s\ntype:    %s\nsize:    %d bytes\npages:   %u of %u bytes, %s to %s\nsha256:  %s\n",
                   Printable(o.image).c_str(), type.c_str(), static_cast<int>(image.Size()),
                   static_cast<unsigned>(PagesOf(image.Size())), static_cast<unsigned>(kFlashPageSize),
                   Address(kImageStartAddr).c_str(), Address(last).c_str(), image.Sha256().c_str());
      if (!o.expectSha256.empty()) std::fputs("the SHA-256 is the expected one\n", out);
    }
  }
  // Set after both branches, so a refused image's JSON line carries its exit code too.
  summary["exit_code"] = code;
  if (o.json) std::fprintf(out, "%s\n", JsonLine(summary).c_str());
  std::fflush(out);
  return code;
}
