// The emulator every test of a program talks to: started by a gtest environment before the first test and
// stopped after the last. A program that calls Emulator() gets the environment with it (it is registered
// by the same object file).
#pragma once

#include "tools/qbo-emulator/launcher/emulator_process.h"

// REQUIRES: called from a test, between the environment's start and its end.
EmulatorProcess& Emulator();
