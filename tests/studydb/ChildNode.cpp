/*
 * Lets a test run a storage node in a child copy of the test program. The parent passes the
 * library folder and port through two environment variables; the child reads them back with
 * childNodePlace, then configures itself with setUpChildNode before its node starts.
 */
#include "ChildNode.h"

#include <cstdint>
#include <cstdlib>

#include "studydb/LibraryCallbacks.h"
#include "studydb/dicomDB.h"
#include "studydb/sniffer.h"
#include "tests/support/lib/LoopbackPort.h"
#include "toolkit/core/NSNotificationCenter.h"
#include "toolkit/core/UILocalConfig.h"

namespace studydbtest {

namespace {

const char* const kFolderVariable = "BV_CHILD_NODE_FOLDER";
const char* const kPortVariable = "BV_CHILD_NODE_PORT";

}  // namespace

bool startChildNode(bvtest::ChildProcess& node, const std::string& childTest,
                    const std::string& folder, int port, const std::string& logPath) {
    // The child inherits the environment as it is at the start; the parent's is left as it was.
    setenv(kFolderVariable, folder.c_str(), 1);
    setenv(kPortVariable, std::to_string(port).c_str(), 1);
    // /proc/self/exe reruns the current executable, and the filter limits the child to childTest.
    const bool started = node.start({"/proc/self/exe", "--gtest_filter=" + childTest}, logPath,
                                    bvtest::ChildProcess::LogMode::Append);
    unsetenv(kFolderVariable);
    unsetenv(kPortVariable);
    return started;
}

std::optional<ChildNodePlace> childNodePlace() {
    const char* folder = std::getenv(kFolderVariable);
    const char* port = std::getenv(kPortVariable);
    // A child needs both values, so either one missing means this process is not a child node.
    if (folder == nullptr || port == nullptr) {
        return std::nullopt;
    }
    return ChildNodePlace{folder, port};
}

void setUpChildNode(const ChildNodePlace& place) {
    // The return value is unused; the call only makes sure the instance exists.
    NSUI::NSNotificationCenter::getInstance();
    NSUI::setEncodedUserDefault("app_dicom_path", place.folder);
    dicomDB::setNodePort(place.port);
    // The same free port is passed as both sniffer defaults.
    const auto udp = static_cast<uint16_t>(bvtest::freeLoopbackPort(true));
    NSUI::sniffer::setDefaultPorts(udp, udp);
    registerDcmCallbacks();
}

}  // namespace studydbtest
