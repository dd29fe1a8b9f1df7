// Entry of the tests on the emulated USB bus: without umockdev-wrapper there is no bus, and the
// run says so with exit code 77 (skipped) instead of passing.
#include <gtest/gtest.h>

#include <cstdio>

#include "testing/emulated_usb_bus.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!::testing::GTEST_FLAG(list_tests) && !testing_support::EmulatedUsbBus::Available()) {
    std::fprintf(stderr, "skipped: the emulated USB bus needs umockdev-wrapper\n");
    return 77;
  }
  return RUN_ALL_TESTS();
}
