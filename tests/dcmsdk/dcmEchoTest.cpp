/*
 * Runs dcmEcho against peers on loopback and checks the replies it raises as type-4 library
 * events. The peers are a storescp child, Orthanc, a free port with no listener, and a connect
 * held open. Each test installs LibraryEvents, passes targets as fixed 100-byte rows, and waits
 * for a count of events. It then stops the echo's threads before it compares, so no verification
 * can add an event after the check.
 */
#include "dcmsdk/dcmEcho.h"

#include "HeldConnect.h"
#include "LibraryEvents.h"
#include "OrthancPeer.h"
#include "dcmsdk/DcmNetwork.h"
#include "dcmsdk/DcmWorkQueue.h"
#include "tests/support/lib/ChildProcess.h"
#include "tests/support/lib/LoopbackPort.h"
#include "tests/support/lib/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

using bvtest::ChildProcess;
using bvtest::LibraryEvents;

namespace {

// Replies come from worker threads in no fixed order, so their texts are sorted to match an
// equally sorted expectation.
std::vector<std::string> replies() {
    std::vector<std::string> texts;
    for (const auto& event : LibraryEvents::ofType(4)) {
        texts.push_back(event.text);
    }
    std::sort(texts.begin(), texts.end());
    return texts;
}

}  // namespace

TEST(dcmEcho, VerifiesStorescpAndOrthancAndReportsOnlyNamedNodesThatFail) {
    LibraryEvents::install();
    bvtest::TempDir dir;
    const int storescpPort = bvtest::freeLoopbackPort();
    ChildProcess storescp;
    ASSERT_TRUE(storescp.start({"storescp", std::to_string(storescpPort)},
                               (dir / "storescp.log").string()));
    ASSERT_TRUE(bvtest::waitForLoopbackPort(storescpPort));
    bvtest::OrthancPeer orthanc;
    ASSERT_TRUE(orthanc.start(bvtest::freeLoopbackPort()));
    // The port was free and nothing listens on it, so a connect there fails and that node is
    // reported with ok 0.
    const std::string closed = std::to_string(bvtest::freeLoopbackPort());
    const std::string sp = std::to_string(storescpPort);
    const std::string op = std::to_string(orthanc.port());

    dcmSDK::dcmEcho echo;
    char named[3][100] = {};
    // The double quotes in this name come back as single quotes in the reply's name.
    std::snprintf(named[0], 100, "Ward \"A\",127.0.0.1,%s", sp.c_str());
    std::snprintf(named[1], 100, "PACS,127.0.0.1,%s", op.c_str());
    std::snprintf(named[2], 100, "Gone,127.0.0.1,%s", closed.c_str());
    ASSERT_TRUE(echo.echo(named, 3, false));
    ASSERT_TRUE(LibraryEvents::waitForCount(4, 3));

    char swept[2][100] = {};
    std::snprintf(swept[0], 100, "127.0.0.1,%s", op.c_str());
    std::snprintf(swept[1], 100, "127.0.0.1,%s", closed.c_str());
    // In a sweep, targets carry no name and the reply names the address. Only one more event is
    // awaited, because the unreachable node in a sweep raises nothing.
    ASSERT_TRUE(echo.echo(swept, 2, true));
    ASSERT_TRUE(LibraryEvents::waitForCount(4, 4));
    echo.stopThreads();

    std::vector<std::string> expected = {
        "{\"ok\":\"1\",\"appid\":\"127.0.0.1:" + sp + "\",\"ip\":\"127.0.0.1\",\"port\":\"" + sp +
            "\",\"name\":\"Ward 'A'\"}",
        "{\"ok\":\"1\",\"appid\":\"127.0.0.1:" + op + "\",\"ip\":\"127.0.0.1\",\"port\":\"" + op +
            "\",\"name\":\"PACS\"}",
        "{\"ok\":\"0\",\"appid\":\"127.0.0.1:" + closed + "\",\"ip\":\"127.0.0.1\",\"port\":\"" +
            closed + "\",\"name\":\"Gone\"}",
        "{\"ok\":\"1\",\"appid\":\"127.0.0.1:" + op + "\",\"ip\":\"127.0.0.1\",\"port\":\"" + op +
            "\",\"name\":\"127.0.0.1\"}",
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(replies(), expected);
}

TEST(dcmEcho, IgnoresMalformedTargetsAndStopsWithoutFurtherEvents) {
    LibraryEvents::install();
    dcmSDK::dcmEcho echo;
    char targets[3][100] = {};
    std::strcpy(targets[0], "only-one-field");
    std::strcpy(targets[1], "a,b,c,d");
    // A row of one field, a row of four fields and an unterminated row each raise no event, yet
    // the call returns true.
    std::memset(targets[2], 'x', sizeof(targets[2]));  // no terminating zero
    EXPECT_TRUE(echo.echo(targets, 3, false));
    // Once stopping is set, echo refuses new work and returns false.
    echo.stopping = true;
    EXPECT_FALSE(echo.echo(targets, 1, true));
    echo.stopThreads();
    EXPECT_TRUE(LibraryEvents::all().empty());
}

// A named node may carry the title to call after "@": a peer that checks the title it is called
// by answers to its own only, and the reply names the title that was called.
TEST(dcmEcho, CallsANamedNodeByTheTitleItCarries) {
    LibraryEvents::install();
    bvtest::OrthancPeer orthanc;
    ASSERT_TRUE(orthanc.start(bvtest::freeLoopbackPort(), "PACS1", true));
    const std::string op = std::to_string(orthanc.port());
    const std::string reply =
        "\"appid\":\"127.0.0.1:" + op + "\",\"ip\":\"127.0.0.1\",\"port\":\"" + op + "\"";
    // The title after "@" is kept whole, comma and space included, and comes back as "title". The
    // target without a title has no such field, and the title-checking peer refuses it.
    const std::pair<std::string, std::string> cases[] = {
        {"PACS,127.0.0.1," + op + "@PACS1",
         "{\"ok\":\"1\"," + reply + ",\"name\":\"PACS\",\"title\":\"PACS1\"}"},
        {"Other,127.0.0.1," + op + "@OTHER, 2",
         "{\"ok\":\"0\"," + reply + ",\"name\":\"Other\",\"title\":\"OTHER, 2\"}"},
        {"None,127.0.0.1," + op, "{\"ok\":\"0\"," + reply + ",\"name\":\"None\"}"},
    };
    dcmSDK::dcmEcho echo;
    // One at a time: the echo verifies one address and port once while it waits.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        char target[1][100] = {};
        std::snprintf(target[0], 100, "%s", cases[i].first.c_str());
        ASSERT_TRUE(echo.echo(target, 1, false));
        ASSERT_TRUE(LibraryEvents::waitForCount(4, i + 1));
        // Waiting for i + 1 events makes back() the reply to this case.
        EXPECT_EQ(LibraryEvents::ofType(4).back().text, cases[i].second);
    }
    echo.stopThreads();
}

// A node that never answers holds a verification in its connect for the whole connect time-out.
// The stop returns while the connect is held, the object stays usable and may even go, the
// verification held raises nothing once it ends, and its thread is joined then.
TEST(dcmEcho, StopReturnsWhileAConnectIsHeldAndJoinsItsThreadOnceItEnds) {
    LibraryEvents::install();
    const int port = bvtest::freeLoopbackPort();
    bvtest::HeldConnect connect(port);
    const std::string closed = std::to_string(port);
    char held[1][100] = {};
    std::snprintf(held[0], 100, "Held,127.0.0.1,%s", closed.c_str());
    char later[1][100] = {};
    std::snprintf(later[0], 100, "Later,127.0.0.1,%s", closed.c_str());
    {
        dcmSDK::dcmEcho echo;
        ASSERT_TRUE(echo.echo(held, 1, false));
        connect.waitUntilHeld();
        echo.stopThreads();
        // The stop hands the held verification over as one abandoned queue instead of waiting out
        // the connect time-out.
        EXPECT_EQ(dcmSDK::DcmWorkQueue::reapAbandoned(), 1u);

        // The same object takes a new target at the held port and answers it, so the stop left it
        // usable.
        ASSERT_TRUE(echo.echo(later, 1, false));
        ASSERT_TRUE(LibraryEvents::waitForCount(4, 1));
        echo.stopThreads();
    }
    // The connect is still held after the echo is gone. Releasing it and joining the abandoned
    // queues lets the held verification end, and it must add no event.
    EXPECT_TRUE(connect.holding());
    connect.release();
    bvtest::joinAbandonedQueues();
    const auto events = LibraryEvents::ofType(4);
    // Only the reply for Later remains, so Held raised nothing.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].text.find("\"name\":\"Later\""), std::string::npos) << events[0].text;
}
