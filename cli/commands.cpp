#include "cli/commands.h"

#include <algorithm>

#include "app/single_commands.h"
#include "cli/check_command.h"
#include "cli/os_words.h"
#include "cli/ports_command.h"
#include "protocol/flow.h"

namespace {

const CommandWord kImage = {"IMAGE", "the image file", &CommandWords::image, nullptr};
const CommandWord kAddress = {"ADDR", "hexadecimal address, e.g. 08004000", &CommandWords::address, CheckAddress};

// The lambdas here capture nothing, which lets them convert to the plain function pointer a
// request holds.
const UnitRequest kEnter = {
    kCmdEnterIap, 0, [](const CliOptions&, std::string*) { return RunEnterIap(); }, kTextEnterIapDone, false, false};
const UnitRequest kExit = {
    kCmdExitIap, 0, [](const CliOptions&, std::string*) { return RunExitIap(); }, kTextExitIapDone, false, false};
// The answer's length follows the request instead of being fixed: a read of 16 bytes is confirmed
// by 16.
const UnitRequest kRead = {kCmdReadFlash, kAnswerOfCount,
                           [](const CliOptions& o, std::string* content) {
                             return RunReadFlash(o.address, o.count, content);
                           },
                           kTextReadFlashDone, true, true};
const UnitRequest kWrite = {kCmdWriteFlash, 1,
                            [](const CliOptions& o, std::string*) {
                              return RunWriteFlash(o.address, o.hexText.c_str(), nullptr);
                            },
                            kTextWriteFlashDone, true, false};

int RunPorts(const CliOptions& o, FILE* out, FILE*) { return RunPortsCommand(o.json, out); }

}  // namespace

const std::vector<CliCommandEntry>& CliCommands() {
  static const std::vector<CliCommandEntry> kCommands = {
      {CliCommand::kDownload, "download",
       "write an image at 0x08004000 (up to 261119 bytes): a raw IMAGE.bin, or IMAGE.hex in Intel HEX "
       "starting at 0x08004000",
       {kImage}, 0, nullptr, nullptr},
      {CliCommand::kEnter, "enter", "bring the unit into its bootloader", {}, 2, nullptr, &kEnter},
      {CliCommand::kExit, "exit", "tell the bootloader to leave", {}, 3, nullptr, &kExit},
      {CliCommand::kRead, "read", "read COUNT (0-126, decimal) bytes at ADDR (hexadecimal)",
       {kAddress, {"COUNT", "bytes to read, 0 to 126", &CommandWords::count, CheckReadCount}}, 4, nullptr, &kRead},
      {CliCommand::kWrite, "write", "write up to 124 bytes at ADDR, given as pairs of hex digits separated by blanks",
       {kAddress, {"DATA", "the bytes, e.g. \"0A 1B FF\"", &CommandWords::data, CheckWriteData}}, 5, nullptr,
       &kWrite},
      {CliCommand::kPorts, "ports", oswords::kPortsHelp, {}, 6, RunPorts, nullptr},
      {CliCommand::kCheck, "check",
       "check an image as a download would (type, size, pages, HEX conversion) and print its SHA-256; "
       "opens no link",
       {kImage}, 1, RunCheckCommand, nullptr},
      {CliCommand::kVerify, "verify",
       "compare the unit's flash and information record with IMAGE; writes nothing (exit 0 equal, 1 differs)",
       {kImage}, 7, nullptr, nullptr, true},
      {CliCommand::kIdentify, "identify",
       "read the information record and the image it describes: start, size and SHA-256; writes nothing",
       {}, 8, nullptr, nullptr, true},
      {CliCommand::kBackup, "backup",
       "read the image the record describes (or --size N bytes from 0x08004000) into a new FILE.bin",
       {{"FILE.bin", "the file to create", &CommandWords::output, nullptr}}, 9, nullptr, nullptr, true},
  };
  return kCommands;
}

const CliCommandEntry* FindCliCommand(CliCommand command) {
  for (const CliCommandEntry& entry : CliCommands()) {
    if (entry.command == command) return &entry;
  }
  return nullptr;
}

const char* CommandName(CliCommand command) {
  const CliCommandEntry* entry = FindCliCommand(command);
  return entry == nullptr ? "" : entry->name;
}

std::string CommandList() {
  std::vector<const CliCommandEntry*> listed;
  // Pointers are sorted, not entries, because the table must stay in the help's order.
  for (const CliCommandEntry& entry : CliCommands()) listed.push_back(&entry);
  // Each listedAt must differ, since std::sort promises no order among equal entries.
  std::sort(listed.begin(), listed.end(),
            [](const CliCommandEntry* a, const CliCommandEntry* b) { return a->listedAt < b->listedAt; });
  std::string list;
  for (size_t i = 0; i < listed.size(); ++i) {
    // The first name gets no separator and the last gets the word: with seven entries, i == 6
    // yields "write or ports".
    if (i > 0) list += i + 1 == listed.size() ? " or " : ", ";
    list += listed[i]->name;
  }
  return list;
}
