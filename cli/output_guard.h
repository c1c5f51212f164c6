// Outputs never harm inputs: a report or trace that names the image or the
// host list is refused before anything opens, and outputs are created
// without following a planted link. Nor do outputs harm each other: no two
// of them (the report, the traces, and any log the run writes) name one
// file, however each is spelled.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/file_io.h"

// A file the run reads: "image", "host list".
struct RunInput {
  const char* what;
  std::string path;
};

// Empty when output is none of inputs (or not there yet); otherwise the
// sentence that says which input it is.
std::string OutputClash(const char* option, const std::string& output, const std::vector<RunInput>& inputs);

// A file the run writes: "--report", "--trace" (one per unit in a fleet);
// or a standard stream redirected to a file ("standard output", no path,
// the file's identity in stream). Two streams may share a file (> log 2>&1).
struct RunOutput {
  const char* option;
  std::string path;
  platform::FileIdentity stream{};
};

// Standard output and standard error as outputs, where they are files.
std::vector<RunOutput> StreamOutputs(FILE* out, FILE* err);

// Empty when every output names a file of its own; otherwise the sentence
// that names two that would write into one file. The same file is found
// through its identity where it exists, else through its folder's identity
// and its name as the system compares names (platform::PlaceOfFile), so
// that "t", "./t", "dir/../t" and a hard link all count as one.
std::string OutputsClash(const std::vector<RunOutput>& outputs);

std::vector<platform::FileIdentity> InputIdentities(const std::vector<RunInput>& inputs);

// Creates the output as platform::CreateOutputFile does; on failure returns
// null with the sentence in *error ("cannot write trace file F: ...").
FILE* CreateOutput(const char* what, const std::string& path, bool privateFile,
                   const std::vector<RunInput>& inputs, std::string* error);
