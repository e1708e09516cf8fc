#pragma once

#include "studydb/dicomDB.h"

namespace bvtest {

// Sets the node's bounds on what waits to be filed and on a session's wait for room while it
// lives, and puts the program's own back when it ends, also when the test fails.
class IntakeLimitsForTest {
public:
    IntakeLimitsForTest(std::size_t maxWaiting, std::chrono::milliseconds roomWait) {
        dicomDB::IntakeLimits limits;
        limits.maxWaiting = maxWaiting;
        limits.roomWait = roomWait;
        dicomDB::setIntakeLimits(limits);
    }
    ~IntakeLimitsForTest() { dicomDB::setIntakeLimits(dicomDB::IntakeLimits()); }
    IntakeLimitsForTest(const IntakeLimitsForTest&) = delete;
    IntakeLimitsForTest& operator=(const IntakeLimitsForTest&) = delete;
};

}  // namespace bvtest
