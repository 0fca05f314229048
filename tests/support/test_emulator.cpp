/*
 * Keeps one emulator process for the whole test program, held in a global that the gtest
 * environment fills and clears and Emulator() dereferences unchecked.
 */
#include "tests/support/test_emulator.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

std::unique_ptr<EmulatorProcess> g_emulator;

class EmulatorEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_emulator = std::make_unique<EmulatorProcess>();
    std::string error;
    ASSERT_TRUE(g_emulator->Start({}, &error)) << error;
  }
  void TearDown() override { g_emulator.reset(); }
};

// Registered during static initialisation, ahead of RUN_ALL_TESTS; gtest takes ownership of the
// object.
const ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new EmulatorEnvironment);

}  // namespace

EmulatorProcess& Emulator() {
  return *g_emulator;
}
