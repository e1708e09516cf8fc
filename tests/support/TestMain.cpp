// Entry point of every test suite: each test process gets a private writable folder so that
// suites run side by side without sharing settings, databases or caches.
#include <gtest/gtest.h>

#include "tests/support/lib/TempDir.h"

int main(int argc, char** argv) {
    // Made before any of the program's singletons, so it goes after them: the threads their
    // destructors join at the process's end still find the folder and its setting, and never
    // fall back on the home of whoever runs the tests.
    static bvtest::TempDir writable("bvtest");
    writable.useAsWritablePath();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
