// lorvane-iap run in-process: its exit code and what it wrote to each stream.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process_globals.h"
#include "support/sim_link.h"

struct CliResult {
  int code;
  std::string out;
  std::string err;
};

// args without the program name.
CliResult RunCli(std::vector<std::string> args);

// The lines as the tool prints them, each ended by a newline.
std::string Lines(const std::vector<std::string>& lines);

// The link options that name the unit served on the link.
inline std::vector<std::string> CliLinkArgs(TestLink kind, SimLink& link) {
  if (kind == TestLink::kTcp) return {"--host", "127.0.0.1", "--tcp-port", std::to_string(link.TcpPort())};
  return {"--port", link.DevicePath(), "--baud", "115200"};
}

// Tests of the tool against a simulated unit on either link.
class CliLinkTest : public ProcessGlobalsTest, public ::testing::WithParamInterface<TestLink> {
 protected:
  // The link options naming the unit, and the texts of opening and closing it.
  std::vector<std::string> LinkArgs(SimLink& link) { return CliLinkArgs(GetParam(), link); }
  std::string Opened() const { return GetParam() == TestLink::kTcp ? "连接天线成功" : "打开串口成功"; }
  std::string Closed() const { return GetParam() == TestLink::kTcp ? "断开连接成功" : "串口已关闭"; }

  // Serves the unit without opening the tool's link: the tool opens its own.
  void Serve(SimLink& link) {
    ASSERT_TRUE(link.Start(GetParam()).ok);
    link.CloseToolLink();
  }
  // The tool with the unit's link options and the rest of the arguments.
  CliResult Run(SimLink& link, const std::vector<std::string>& tail) {
    std::vector<std::string> args = LinkArgs(link);
    args.insert(args.end(), tail.begin(), tail.end());
    return RunCli(args);
  }
};
