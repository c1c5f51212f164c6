// The process globals are shared by every test of a program: this puts them
// back to their start state (no worker, links closed, flags clear, no file).
#pragma once

#include <gtest/gtest.h>

void ResetProcessGlobals();

class ProcessGlobalsTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetProcessGlobals(); }
  void TearDown() override { ResetProcessGlobals(); }
};
