// The commands of lorvane-iap, each told once: its name and help, the words
// that follow it and what it runs. The parser, the usage errors, the JSON
// summary and the dispatch all read this table.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "platform/win_types.h"

// Where the words after a command's name land while the command line is
// parsed; numbers stay text until the parse is over.
struct CommandWords {
  std::string image;    // download, check
  std::string address;  // read, write: hexadecimal
  std::string count;    // read: decimal
  std::string data;     // write: pairs of hex digits
  std::string output;   // backup: the file to write
};

// A word after the command's name: always required.
struct CommandWord {
  const char* name;  // as the help shows it: IMAGE, ADDR, ...
  const char* help;
  std::string CommandWords::*text;
  std::string (*check)(const std::string& text);  // empty when good; null takes any text
};

// Answer bytes of a request that confirms with the COUNT bytes asked for.
constexpr int kAnswerOfCount = -1;

// A command that is one request to the unit over the open link.
struct UnitRequest {
  BYTE code;        // its request code, to explain a failure
  int answerBytes;  // of the confirming answer, or kAnswerOfCount
  // Runs it as the window's button does; the status text. A read's bytes go
  // to *content.
  const char* (*run)(const CliOptions& options, std::string* content);
  const char* done;     // the status text of success
  bool bootloaderOnly;  // a unit in its application ignores it
  bool showsData;       // the bytes come back: printed, and "data" in the summary
};

struct CliCommandEntry {
  CliCommand command;
  const char* name;  // as typed, and "command" in the JSON summary
  const char* help;
  std::vector<CommandWord> words;
  int listedAt;  // place in the list of commands that usage errors give
  // What runs. A command that opens no link has runAlone; one request on
  // the link has request; neither is the download.
  int (*runAlone)(const CliOptions& options, FILE* out, FILE* err);
  const UnitRequest* request;
  // It reads what the unit holds (app/unit_state.h) and writes nothing.
  bool readsUnitState = false;
};

// In the order the help lists them.
const std::vector<CliCommandEntry>& CliCommands();

// The entry of a command; null for CliCommand::kNone.
const CliCommandEntry* FindCliCommand(CliCommand command);

// "download", "enter", ... as typed; empty for CliCommand::kNone.
const char* CommandName(CliCommand command);

// "download, check, ... or ports", for the usage errors.
std::string CommandList();
