// The command table of lorvane-iap: every command it holds is parsed, helped,
// named in the JSON summary and listed in the usage errors.
#include "cli/commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/iap_cli.h"
#include "cli/run_summary.h"
#include "support/cli_run.h"
#include "support/process_globals.h"

namespace {

class CliCommandsTest : public ProcessGlobalsTest {};

// A good command line for each command, and where its words must land.
struct Sample {
  CliCommand command;
  std::vector<std::string> args;
  std::string image;
  std::string hexText;
};

const Sample kSamples[] = {
    {CliCommand::kDownload, {"--host", "h", "download", "a.bin"}, "a.bin", ""},
    {CliCommand::kEnter, {"--host", "h", "enter"}, "", ""},
    {CliCommand::kExit, {"--port", "COM3", "exit"}, "", ""},
    {CliCommand::kRead, {"--host", "h", "read", "08004000", "16"}, "", ""},
    {CliCommand::kWrite, {"write", "08004000", "0A 1B", "--host", "h"}, "", "0A 1B"},
    {CliCommand::kPorts, {"ports"}, "", ""},
    {CliCommand::kCheck, {"check", "b.hex"}, "b.hex", ""},
    {CliCommand::kVerify, {"--host", "h", "verify", "a.bin"}, "a.bin", ""},
    {CliCommand::kIdentify, {"--hosts", "units.txt", "identify"}, "", ""},
    {CliCommand::kBackup, {"--port", "COM3", "backup", "--size", "100", "old.bin"}, "", ""},
};

const Sample* SampleOf(CliCommand command) {
  for (const Sample& s : kSamples) {
    if (s.command == command) return &s;
  }
  return nullptr;
}

bool Parse(std::vector<std::string> args, CliOptions* o, std::string* error) {
  std::vector<char*> argv = {const_cast<char*>("lorvane-iap")};
  for (std::string& a : args) argv.push_back(a.data());
  return ParseCliOptions(static_cast<int>(argv.size()), argv.data(), o, error);
}

// A command added to the table needs a sample above; this then checks that
// the parser, the help and the summaries all know it.
TEST_F(CliCommandsTest, EveryCommandIsParsedHelpedAndNamed) {
  const std::string usage = CliUsage();
  for (const CliCommandEntry& entry : CliCommands()) {
    SCOPED_TRACE(entry.name);
    const Sample* sample = SampleOf(entry.command);
    ASSERT_NE(sample, nullptr) << "no sample command line for " << entry.name;
    CliOptions o;
    std::string error;
    ASSERT_TRUE(Parse(sample->args, &o, &error)) << error;
    EXPECT_EQ(o.command, entry.command);
    EXPECT_EQ(o.image, sample->image);
    EXPECT_EQ(o.hexText, sample->hexText);
    EXPECT_STREQ(CommandName(o.command), entry.name);
    EXPECT_EQ(UsageErrorJson(o, "x")["command"], entry.name);
    if (entry.runAlone == nullptr) EXPECT_EQ(RunSummaryJson(o, RunFacts())["command"], entry.name);

    const std::string listed = "\n  " + std::string(entry.name) + " ";
    EXPECT_NE(usage.find(listed), std::string::npos) << usage;
    const CliResult help = RunCli({entry.name, "--help"});
    EXPECT_EQ(help.code, kExitOk);
    std::string usageLine = "Usage: lorvane-iap [OPTIONS] " + std::string(entry.name);
    for (const CommandWord& word : entry.words) usageLine += std::string(" ") + word.name;
    EXPECT_EQ(help.out.rfind(usageLine + "\n", 0), 0u) << help.out;
    // The command's sentence, however the help wraps it.
    std::string unwrapped = help.out;
    for (size_t at = 0; (at = unwrapped.find('\n', at)) != std::string::npos;) unwrapped[at] = ' ';
    EXPECT_NE(unwrapped.find(entry.help), std::string::npos) << help.out;
  }
}

// Each required word is asked for by name when it is missing.
TEST_F(CliCommandsTest, AMissingWordIsNamed) {
  for (const CliCommandEntry& entry : CliCommands()) {
    if (entry.words.empty()) continue;
    SCOPED_TRACE(entry.name);
    const CliResult r = RunCli({"--host", "h", entry.name});
    EXPECT_EQ(r.code, kExitUsage);
    EXPECT_NE(r.err.find(std::string(entry.words.front().name) + " is required"), std::string::npos) << r.err;
  }
}

// The list the usage errors give keeps its order whatever order the help uses.
TEST_F(CliCommandsTest, UsageErrorsListEveryCommand) {
  const std::string list = "download, check, enter, exit, read, write, ports, verify, identify or backup";
  EXPECT_EQ(CommandList(), list);
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"--host", "h"}, "no command given (" + list + ")"},
      {{"--host", "h", "flash"}, "unknown command 'flash' (" + list + ")"},
      {{"--host", "h", "exit", "now"}, "'now' is one word too many for the exit command"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    const CliResult r = RunCli(c.args);
    EXPECT_EQ(r.code, kExitUsage);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

}  // namespace
