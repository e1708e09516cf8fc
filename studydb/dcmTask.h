#pragma once

#include "engine/base/Ref.h"
#include "studydb/RetrieveTask.h"

#include <string>

// The common head of a DICOM task; the task's id towards the library is its reference id.
class dcmTask {
public:
    enum Type { kSend = 1, kRetrieve = 2 };
    enum State { kWaiting = 0, kRunning = 1, kDone = 2, kFailed = 3 };

    virtual ~dcmTask() = default;

    int type = kSend;
};

// One outgoing send: a folder or file to a node.
class dcmSendingObject : public cocos2d::Ref, public dcmTask {
public:
    dcmSendingObject() { type = kSend; }

    // The library's id of the task.
    int taskId() const { return static_cast<int>(getRefID()); }

    std::string ip;
    std::string port = "4587";
    // The destination node's name.
    std::string title;
    // The node's AE title as the reader typed it; empty when none was.
    std::string nodeTitle;
    // The AE title the files are addressed to: the node's, else the library's default.
    std::string calledTitle;
    std::string path;
    float progress = 0.0f;
    std::string label;
    int state = kWaiting;
    // Why the last run failed, in words; empty unless failed.
    std::string failure;
};

// One retrieval as the library lists it.
class dcmGetingObject : public cocos2d::Ref, public dcmTask {
public:
    dcmGetingObject() { type = kRetrieve; }

    studydb::RetrieveTask task;
    std::string imageCount;
    float progress = 0.0f;
    int state = kWaiting;
};
