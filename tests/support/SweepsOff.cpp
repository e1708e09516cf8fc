// Linked into every test suite and benchmark: the program's subnet sweeps stay off in the process
// and in every program it starts, so that a test binary run by hand sends nothing beyond the
// machine. Set before main, so before anything reads it. A test that needs the sweeps turns them
// on itself, over loopback only.
#include <cstdlib>

namespace {

const bool sweepsOff = [] { return setenv("BRIMVALE_DISCOVERY", "off", 1) == 0; }();

}  // namespace
