/*
 * Picks one sentence on the unit's state from the findings of a download. The tests run from the
 * strongest evidence to the weakest and the first match returns, so each later branch relies on
 * the earlier ones having failed; reordering them changes what is claimed.
 */
#include "protocol/unit_holds.h"

#include <cstdio>

namespace {
std::string Hex(DWORD address) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(address));
  return text;
}
}  // namespace

std::string UnitHoldsText(const DownloadFindings& found) {
  const UnitHolds& h = found.holds;
  // Comes first because the other fields tell of the unit the download began on, not the one
  // answering now.
  if (found.failedStep == RoundStep::kUnit) {
    return "the unit now behind the link was neither erased nor written; the one this download began on holds "
           "part of the new image and no record: find it and download again";
  }
  if (!h.eraseSent) {
    const std::string text = "nothing was erased or written: the unit holds what it held before";
    return h.inBootloader ? text + ", and waits in its bootloader until it is restarted" : text;
  }
  if (h.recordSent) {
    // Only a record read back proves where it went.
    if (!found.recordReadBack) {
      return std::string("the unit holds the new image") + (found.imageReadBack ? ", read back right," : "") +
             " and a record that was not read back: download again";
    }
    if (h.exitConfirmed) {
      return "the unit holds the new image and its record, both read back right, and confirmed leaving its "
             "bootloader while the link misbehaved: check that it starts";
    }
    if (h.exitSent) {
      return "the unit holds the new image and its record, both read back right, but did not confirm leaving its "
             "bootloader: a power cycle starts the new image";
    }
    return "the unit holds the new image and its record, both read back right, but was not told to leave its "
           "bootloader: a power cycle starts the new image";
  }
  // From here on no record was sent, so every text says the unit stays in its bootloader.
  if (found.imageReadBack) {
    return "the unit holds the new image, read back right, and no record: it stays in its bootloader; download again";
  }
  // Compared but not read back right means a difference was found.
  if (found.imageCompared) {
    return "the unit holds the new image, which reads back wrong, and no record: it stays in its bootloader; "
           "download again";
  }
  if (h.writtenTo >= h.imageEnd && h.writtenTo > h.erasedFrom) {
    return "the unit holds the new image, not read back, and no record: it stays in its bootloader; download again";
  }
  // writtenTo is an end address: erased from 0x08004000 and written to 0x08004200 gives "up to
  // 0x08004200", while equal addresses mean nothing was written since the erase and fall through
  // to the last text.
  if (h.writtenTo > h.erasedFrom) {
    return "the unit holds part of the new image, not read back, up to " + Hex(h.writtenTo) +
           ", and no record: it stays in its bootloader; download again";
  }
  return "the unit is erased from " + Hex(h.erasedFrom) + " and holds no record: it stays in its bootloader; "
         "download again";
}
