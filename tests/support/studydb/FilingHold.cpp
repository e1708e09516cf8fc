/*
 * Hooks the database worker to count each filing and block on a shared latch; the destructor opens
 * the latch before removing the hook.
 */
#include "tests/support/studydb/FilingHold.h"

#include "studydb/dicomDBThread.h"

namespace bvtest {

FilingHold::FilingHold() {
    dicomDBThread::setAfterReceivedFile([state = state_] {
        state->filings.fetch_add(1);
        state->released.wait();
    });
}

FilingHold::~FilingHold() {
    release();
    dicomDBThread::setAfterReceivedFile(nullptr);
}

void FilingHold::release() {
    state_->released.open();
}

int FilingHold::filings() const {
    return state_->filings.load();
}

}  // namespace bvtest
