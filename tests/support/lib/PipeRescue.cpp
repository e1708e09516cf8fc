#include "tests/support/lib/PipeRescue.h"

#include "tests/support/lib/Latch.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace bvtest {

bool returnsWithoutWriter(const std::string& fifo, const std::function<void()>& read) {
    Latch returned;
    std::thread reader([&] {
        read();
        returned.open();
    });
    // Far past any machine's time for a refusal: only a read that waits on the FIFO needs it.
    const bool byItself = returned.waitFor(std::chrono::seconds(30));
    const WaitLimit limit("the read of the FIFO to return once a writer came");
    while (!returned.waitFor(std::chrono::milliseconds(10))) {
        // Opens only beside a reader of the FIFO, which then reads its end.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) {
            ::close(writer);
        }
    }
    reader.join();
    return byItself;
}

}  // namespace bvtest
