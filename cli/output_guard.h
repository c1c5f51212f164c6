// Outputs never harm inputs: a report or trace that names the image or the
// host list is refused before anything opens, and outputs are created
// without following a planted link.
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

std::vector<platform::FileIdentity> InputIdentities(const std::vector<RunInput>& inputs);

// Creates the output as platform::CreateOutputFile does; on failure returns
// null with the sentence in *error ("cannot write trace file F: ...").
FILE* CreateOutput(const char* what, const std::string& path, bool privateFile,
                   const std::vector<RunInput>& inputs, std::string* error);

// Opens the output as platform::OpenOutputToAdd does, to add to it; on
// failure as CreateOutput.
FILE* OpenOutputToAdd(const char* what, const std::string& path, const std::vector<RunInput>& inputs,
                      std::string* error);
