#pragma once

#include <functional>
#include <string>

namespace bvtest {

// Runs a read that meets a FIFO nobody writes on a thread of its own. Should the read wait in
// the FIFO's open or read (as a reader that does not refuse it does), the FIFO's writer side is
// opened after a generous bound and again until the read returns, so that the test fails
// instead of hanging. True when the read returned by itself.
bool returnsWithoutWriter(const std::string& fifo, const std::function<void()>& read);

}  // namespace bvtest
