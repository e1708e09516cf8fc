#include "platform/ThreadPriority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

// The kernel's disk priority interface (linux/ioprio.h): the calling thread, idle class.
constexpr int kIoprioWhoProcess = 1;
constexpr int kIoprioClassShift = 13;
constexpr int kIoprioClassIdle = 3;

}  // namespace

void lowerToIdlePriority() {
    sched_param idle = {};
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);
    syscall(SYS_ioprio_set, kIoprioWhoProcess, 0, kIoprioClassIdle << kIoprioClassShift);
}

}  // namespace platform
