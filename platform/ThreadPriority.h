#pragma once

namespace platform {

// The calling thread from now on runs only when no other thread wants a processor, and reads
// and writes the disk only when nothing else does: for work nobody waits for. A thread cannot
// take its priority back, so the call belongs on a thread of its own. Where the system refuses,
// the thread keeps its priority.
void lowerToIdlePriority();

}  // namespace platform
