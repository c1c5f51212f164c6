/*
 * Runs the command line tool inside the test process, giving it temporary files as its output
 * streams and reading them back into strings.
 */
#include "support/cli_run.h"

#include <cstdio>

#include "cli/iap_cli.h"

namespace {
std::string ReadBack(FILE* f) {
  std::string text;
  std::rewind(f);
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  return text;
}
}  // namespace

CliResult RunCli(std::vector<std::string> args) {
  args.insert(args.begin(), "lorvane-iap");
  std::vector<char*> argv;
  // These pointers refer into the strings of args, which must stay unchanged until the tool
  // returns.
  for (std::string& a : args) argv.push_back(a.data());
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  const int code = RunIapCli(static_cast<int>(argv.size()), argv.data(), out, err);
  return {code, ReadBack(out), ReadBack(err)};
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}
