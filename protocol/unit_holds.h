// One English line on what a unit holds after a download that did not
// complete, from what the download sent and proved. Pure.
#pragma once

#include <string>

#include "protocol/download_findings.h"

// "the unit is erased from 0x08004000 and holds no record: it stays in its
// bootloader; download again".
std::string UnitHoldsText(const DownloadFindings& found);
