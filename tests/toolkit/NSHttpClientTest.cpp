/*
 * Tests the HTTP client against a local server that can echo a request, hold a reply, send a set
 * status or send a given number of bytes. Each test builds requests through makeRequest. Their
 * callback copies what it sees into a Delivery and appends it to the fixture's deliveries vector.
 * perform sends one request, drops the test's reference and pumps frames until a new delivery
 * appears. sendShared keeps the test's reference, so a test can check reference counts once the
 * client is done with a request. TearDown destroys the shared client, and a subclass reruns the
 * tests' setup against a TLS server with a freshly made self-signed certificate.
 */
#include "toolkit/net/NSHttpClient.h"

#include "LoopbackHttpServer.h"
#include "engine/base/Director.h"
#include "tests/support/lib/FramePump.h"
#include "tests/support/lib/TempDir.h"
#include "toolkit/core/SiteAddress.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using NSUI::NSHttpClient;
using NSUI::NSHttpRequest;
using NSUI::NSHttpResponse;
using Type = NSHttpRequest::Type;

// Any object that requests can be filed under.
class Owner : public cocos2d::Ref {};

// What a callback saw of one response.
struct Delivery {
    // Copied from the request, so a test can tell which of several queued requests a delivery
    // belongs to.
    std::string tag;
    bool succeeded = false;
    int responseCode = 0;
    std::string body;
    std::string errorText;
    std::string headerData;
    // Records only whether the response still held a file pointer when the callback ran.
    bool fileOpen = false;
};

// A client whose transfers give up after one second.
class QuickClient : public NSHttpClient {
public:
    // timeout is a field of NSHttpClient, set here before this instance sends anything; the
    // time-out test relies on it with a server path that never answers by itself.
    QuickClient() { timeout = 1; }
};

// Reads the whole file as raw bytes; a file that cannot be opened reads back as an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Byte i is i mod 251, so byte 251 is 0 again; a chunk that is lost, repeated or written at the
// wrong offset changes the comparison. The download tests expect the server's /bytes/N body to
// equal this for the same N.
std::string patternBytes(int count) {
    std::string bytes;
    for (int i = 0; i < count; ++i) {
        bytes.push_back(static_cast<char>(i % 251));
    }
    return bytes;
}

class NSHttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test gets a fresh plain-HTTP server; the TLS fixture replaces this setup entirely.
        server = std::make_unique<bvtest::LoopbackHttpServer>();
        ASSERT_TRUE(server->isRunning());
    }

    void TearDown() override {
        // The shared client is destroyed after every test, so the next call to getInstance in a
        // later test starts without state from this one.
        NSHttpClient::destroyInstance();
        // Runs one frame with no time step after the client is gone, as the destroy tests do with
        // more frames.
        cocos2d::Director::getInstance()->mainLoop(0.0f);
    }

    // A request whose callback appends to `deliveries`; the caller owns one reference.
    NSHttpRequest* makeRequest(Type type, const std::string& path, cocos2d::Ref* target,
                               const std::string& tag = std::string()) {
        // A new Ref starts with a reference count of one; that is the reference the caller owns
        // and later releases.
        auto* request = new NSHttpRequest();
        request->type = type;
        request->url = server->baseUrl() + path;
        request->target = target;
        request->tag = tag;
        // The callback captures the fixture and checks the client it is given against lastClient,
        // so lastClient must be set before every send.
        request->callback = [this](NSHttpClient* client, NSHttpResponse* response) {
            EXPECT_EQ(client, lastClient);
            Delivery delivery;
            delivery.tag = response->request->tag;
            delivery.succeeded = response->succeeded;
            delivery.responseCode = response->responseCode;
            // Everything is copied into plain values so the delivery can still be read after the
            // callback returns.
            delivery.body.assign(response->body.begin(), response->body.end());
            delivery.errorText = response->errorText;
            delivery.headerData.assign(response->headerData.begin(), response->headerData.end());
            delivery.fileOpen = response->file != nullptr;
            deliveries.push_back(delivery);
        };
        return request;
    }

    // Sends through `client` (the shared one by default), drops the test's reference and
    // waits for the delivery.
    Delivery perform(NSHttpRequest* request, NSHttpClient* client = nullptr) {
        // A null client means the shared instance; the time-out test passes its own client
        // instead.
        lastClient = client != nullptr ? client : NSHttpClient::getInstance();
        const std::size_t before = deliveries.size();
        lastClient->send(request);
        // Released right after send, so the request survives only through whatever reference the
        // client keeps.
        request->release();
        // EXPECT rather than ASSERT so that, if no delivery arrives, the default Delivery below is
        // returned and the caller's own checks fail against it.
        EXPECT_TRUE(bvtest::runFramesUntil([&] { return deliveries.size() > before; }));
        return deliveries.size() > before ? deliveries.back() : Delivery();
    }

    // Unlike perform, this neither releases the request nor waits; the caller does both.
    void sendShared(NSHttpRequest* request) {
        lastClient = NSHttpClient::getInstance();
        lastClient->send(request);
    }

    std::unique_ptr<bvtest::LoopbackHttpServer> server;
    std::vector<Delivery> deliveries;
    NSHttpClient* lastClient = nullptr;
    // Two distinct targets let the cancel tests drop one owner's requests and keep the other's.
    Owner owner;
    Owner otherOwner;
};

TEST_F(NSHttpClientTest, EachVerbUsesItsMethodAndSendsTheBodyOnlyWhenItPosts) {
    // The explicit length keeps the NUL and the bytes after it; built from a plain C string, the
    // body would stop at the NUL.
    const std::string binary("a\0b\xff\r\n", 6);
    const struct {
        Type type;
        std::string body;
        std::string requestLine;
        std::string sentBody;
    } cases[] = {
        {Type::GET, "not sent", "GET /echo/get HTTP/1.1", ""},
        {Type::POST, binary, "POST /echo/post HTTP/1.1", binary},
        {Type::POST, "", "POST /echo/post HTTP/1.1", ""},
        {Type::PUT, "put body", "PUT /echo/put HTTP/1.1", "put body"},
        {Type::DELETE, "not sent", "DELETE /echo/delete HTTP/1.1", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requestLine + " with " + std::to_string(c.body.size()) + " bytes");
        // Takes the text between the first and last spaces: for "GET /echo/get HTTP/1.1" the
        // spaces are at 3 and 13, so substr(4, 9) gives "/echo/get".
        const std::string path = c.requestLine.substr(
            c.requestLine.find(' ') + 1, c.requestLine.rfind(' ') - c.requestLine.find(' ') - 1);
        NSHttpRequest* request = makeRequest(c.type, path, &owner);
        // Every case sets a body, so the GET and DELETE rows show that the body is left out for
        // those verbs.
        request->body.assign(c.body.begin(), c.body.end());
        const Delivery delivery = perform(request);
        EXPECT_TRUE(delivery.succeeded);
        EXPECT_EQ(delivery.responseCode, 200);
        EXPECT_EQ(delivery.errorText, "");
        // rfind with position 0 checks that the header data starts with the status line.
        EXPECT_EQ(delivery.headerData.rfind("HTTP/1.1 200", 0), 0u);
        const auto echoed = bvtest::EchoedRequest::parse(delivery.body);
        EXPECT_EQ(echoed.requestLine, c.requestLine);
        EXPECT_EQ(echoed.body, c.sentBody);
        // POST and PUT must send exactly one Content-Length line, and for the empty POST it must
        // be "Content-Length: 0".
        if (c.type == Type::POST || c.type == Type::PUT) {
            EXPECT_EQ(
                echoed.linesNamed("Content-Length"),
                std::vector<std::string>{"Content-Length: " + std::to_string(c.sentBody.size())});
        }
    }
}

TEST_F(NSHttpClientTest, HeaderLinesGoOutInTheirOrder) {
    NSHttpRequest* request = makeRequest(Type::POST, "/echo", &owner);
    // Content-Type is listed last and must come out last and only once, so the client adds no
    // second one.
    request->headers = {"X-Second: 2", "X-First: 1", "Content-Type: text/plain"};
    const auto echoed = bvtest::EchoedRequest::parse(perform(request).body);
    std::vector<std::string> ours;
    for (const std::string& line : echoed.headerLines) {
        // Only the test's own header lines are kept, so headers the client adds itself, such as
        // Host, do not affect the comparison.
        if (line.rfind("X-", 0) == 0 || line.rfind("Content-Type", 0) == 0) {
            ours.push_back(line);
        }
    }
    EXPECT_EQ(ours,
              (std::vector<std::string>{"X-Second: 2", "X-First: 1", "Content-Type: text/plain"}));
}

// 2xx counts as success and 4xx/5xx as failure, with the code and body still reported. Redirects
// are followed for GET, POST and DELETE; POST arrives as GET while DELETE keeps its verb. For PUT
// and POST_FORM the redirect status itself is reported as a failure.
TEST_F(NSHttpClientTest, StatusDecidesSuccessAndRedirectsAreFollowedOnlyWhereTheVerbAllows) {
    const struct {
        Type type;
        std::string path;
        bool succeeded;
        int code;
        std::string bodyStart;
    } cases[] = {
        {Type::GET, "/status/204", true, 204, ""},
        {Type::GET, "/status/201", true, 201, "status 201"},
        {Type::GET, "/status/404", false, 404, "status 404"},
        {Type::POST, "/status/500", false, 500, "status 500"},
        {Type::GET, "/status/301", true, 200, "GET /echo/redirected"},
        {Type::POST, "/status/302", true, 200, "GET /echo/redirected"},
        {Type::DELETE, "/status/302", true, 200, "DELETE /echo/redirected"},
        {Type::PUT, "/status/301", false, 301, "status 301"},
        {Type::POST_FORM, "/status/302", false, 302, "status 302"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.type)) + " " + c.path);
        const Delivery delivery = perform(makeRequest(c.type, c.path, &owner));
        EXPECT_EQ(delivery.succeeded, c.succeeded);
        EXPECT_EQ(delivery.responseCode, c.code);
        // Only a prefix is compared; for followed redirects it is the echoed request line, which
        // shows the verb used after the redirect.
        EXPECT_EQ(delivery.body.substr(0, c.bodyStart.size()), c.bodyStart);
        // A status failure is not a transfer error: there is no stale text from before.
        EXPECT_EQ(delivery.errorText, "");
    }
}

TEST_F(NSHttpClientTest, RefusedConnectionFailsWithoutStatusAndWithTheErrorText) {
    // A bound socket that does not listen refuses connections on its port.
    const int blocker = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(blocker, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The zeroed address asks for port 0, so bind picks a free port; getsockname below reads back
    // which one.
    ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    socklen_t length = sizeof(address);
    ASSERT_EQ(getsockname(blocker, reinterpret_cast<sockaddr*>(&address), &length), 0);

    NSHttpRequest* request = makeRequest(Type::GET, "/", &owner);
    // The URL is replaced so the request goes to the bound port that is not listening.
    request->url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/echo";
    const Delivery delivery = perform(request);
    // Closed only after the attempt, so the port stays bound and cannot be taken by another
    // listener meanwhile.
    close(blocker);
    EXPECT_FALSE(delivery.succeeded);
    // -1 is what the client reports when no status was received at all.
    EXPECT_EQ(delivery.responseCode, -1);
    EXPECT_NE(delivery.errorText, "");
    EXPECT_EQ(delivery.body, "");
}

// These URLs must be refused before any connection. The unchanged transferCount shows that no
// transfer started, even with a body and a download path set.
TEST_F(NSHttpClientTest, ReservedAddressesFailAtOnceWithoutATransfer) {
    bvtest::TempDir folder;
    const struct {
        Type type;
        std::string url;
    } cases[] = {
        {Type::POST, std::string(NSUI::kDefaultSiteBase) + "/lg/lg.php"},
        {Type::GET, "https://SERVICE.brimvale.invalid./ads/newversionPC.html"},
        {Type::POST_TO_FILE, std::string(NSUI::kDefaultSiteBase) + "/ud/u.php"},
        {Type::PUT, "http://user@other.invalid:8080/x"},
    };
    NSHttpClient* client = NSHttpClient::getInstance();
    const unsigned before = client->transferCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        NSHttpRequest* request = makeRequest(c.type, "/", &owner);
        request->url = c.url;
        request->body = {'{', '}'};
        request->filePath = (folder / "download").string();
        const Delivery delivery = perform(request);
        EXPECT_FALSE(delivery.succeeded);
        EXPECT_EQ(delivery.responseCode, -1);
        EXPECT_NE(delivery.errorText, "");
        // The refusals must not raise the count.
        EXPECT_EQ(client->transferCount(), before);
    }
    // The same client counts a transfer it does make.
    EXPECT_TRUE(perform(makeRequest(Type::GET, "/echo/get", &owner)).succeeded);
    // This check shows the counter does move, so the unchanged count above is meaningful.
    EXPECT_EQ(client->transferCount(), before + 1);
}

TEST_F(NSHttpClientTest, TransferTimeOutFailsWithoutStatus) {
    QuickClient client;
    // The held path never answers on its own, so only the one-second timeout ends the transfer.
    const Delivery delivery = perform(makeRequest(Type::GET, "/hold/slow", &owner), &client);
    // Lets the server finish the held reply so it is not left blocked when the fixture tears down.
    server->fetch("/release/slow");
    EXPECT_FALSE(delivery.succeeded);
    EXPECT_EQ(delivery.responseCode, -1);
    EXPECT_NE(delivery.errorText.find("timed out"), std::string::npos) << delivery.errorText;
}

TEST_F(NSHttpClientTest, DownloadWritesTheBodyToTheFileWhateverTheStatus) {
    bvtest::TempDir folder;
    const struct {
        std::string path;
        bool succeeded;
        int code;
        std::string content;
    } cases[] = {
        {"/bytes/200000", true, 200, patternBytes(200000)},
        {"/bytes/0", true, 200, ""},
        {"/status/404", false, 404, "status 404"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string file = (folder / "download.bin").string();
        // The file is pre-filled with longer content, so the empty and 404 cases show that the
        // file is truncated rather than overwritten in place.
        std::ofstream(file) << "older and longer content than some downloads";
        NSHttpRequest* request = makeRequest(Type::POST_TO_FILE, c.path, &owner);
        request->filePath = file;
        const Delivery delivery = perform(request);
        EXPECT_EQ(delivery.succeeded, c.succeeded);
        EXPECT_EQ(delivery.responseCode, c.code);
        // The response body goes to the file, so nothing is kept in memory.
        EXPECT_EQ(delivery.body, "");
        // Closed before the callback runs, so the file is complete when it looks.
        EXPECT_FALSE(delivery.fileOpen);
        EXPECT_EQ(readFile(file), c.content);
    }
}

TEST_F(NSHttpClientTest, DownloadToAFileThatCannotBeOpenedStillReportsTheStatus) {
    bvtest::TempDir folder;
    NSHttpRequest* request = makeRequest(Type::POST_TO_FILE, "/bytes/1000", &owner);
    // The "missing" folder is never created, so the file cannot be opened, yet the transfer still
    // reports its status.
    request->filePath = (folder / "missing" / "download.bin").string();
    const Delivery delivery = perform(request);
    EXPECT_TRUE(delivery.succeeded);
    EXPECT_EQ(delivery.responseCode, 200);
    EXPECT_EQ(delivery.body, "");
}

TEST_F(NSHttpClientTest, DeliveriesComeInTheOrderTheRequestsWereSent) {
    const std::vector<std::string> tags = {"first", "second", "third", "fourth", "fifth"};
    for (const std::string& tag : tags) {
        NSHttpRequest* request = makeRequest(Type::POST, "/echo/" + tag, &owner, tag);
        // All five are queued before any frame runs, so the order of deliveries comes from the
        // client alone.
        sendShared(request);
        request->release();
    }
    ASSERT_TRUE(bvtest::runFramesUntil([&] { return deliveries.size() == tags.size(); }));
    std::vector<std::string> delivered;
    for (const Delivery& delivery : deliveries) {
        delivered.push_back(delivery.tag);
        EXPECT_EQ(bvtest::EchoedRequest::parse(delivery.body).requestLine,
                  "POST /echo/" + delivery.tag + " HTTP/1.1");
    }
    EXPECT_EQ(delivered, tags);
}

TEST_F(NSHttpClientTest, RequestsWithoutTargetArePerformedButNeverCalledBack) {
    NSHttpRequest* callbackOnly = makeRequest(Type::GET, "/echo/a", nullptr, "callback only");
    NSHttpRequest* bare = makeRequest(Type::GET, "/echo/b", nullptr, "bare");
    // bare has neither a target nor a callback; callbackOnly has a callback but no target.
    bare->callback = nullptr;
    sendShared(callbackOnly);
    sendShared(bare);
    // Deliveries come in send order, so when the owned request's delivery arrives, the two earlier
    // requests have already been handled.
    perform(makeRequest(Type::GET, "/echo/c", &owner, "owned"));
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].tag, "owned");
    // The client has let go of both: only the test's references remain.
    EXPECT_EQ(callbackOnly->getReferenceCount(), 1u);
    EXPECT_EQ(bare->getReferenceCount(), 1u);
    callbackOnly->release();
    bare->release();
}

TEST_F(NSHttpClientTest, CancelByOwnerDropsQueuedTransferringAndFinishedWork) {
    bvtest::TempDir folder;
    // Finished and waiting for delivery: no frames run until the end.
    NSHttpRequest* finished = makeRequest(Type::POST_TO_FILE, "/bytes/5000", &owner, "finished");
    finished->filePath = (folder / "finished.bin").string();
    NSHttpRequest* transferring = makeRequest(Type::GET, "/hold/busy", &owner, "transferring");
    NSHttpRequest* queued = makeRequest(Type::GET, "/echo/queued", &owner, "queued");
    NSHttpRequest* other = makeRequest(Type::GET, "/echo/other", &otherOwner, "other");
    for (NSHttpRequest* request : {finished, transferring, queued, other}) {
        sendShared(request);
    }
    // The held request has reached the server, so the client has already finished the download
    // ahead of it while queued still waits.
    ASSERT_EQ(server->fetch("/arrived/busy"), "arrived");

    NSHttpClient::getInstance()->cancelRequestsOf(&owner);
    // Cancelling drops the pending delivery but leaves the file that was already written.
    EXPECT_EQ(readFile(finished->filePath), patternBytes(5000));
    // The held reply is released only after the cancel, so that transfer ends after its request
    // was dropped.
    EXPECT_EQ(server->fetch("/release/busy"), "released");

    ASSERT_TRUE(bvtest::runFramesUntil([&] { return !deliveries.empty(); }));
    ASSERT_EQ(deliveries.size(), 1u);
    // Only the request under the other owner survives the cancel.
    EXPECT_EQ(deliveries[0].tag, "other");
    for (NSHttpRequest* request : {finished, transferring, queued, other}) {
        EXPECT_EQ(request->getReferenceCount(), 1u) << request->tag;
        request->release();
    }
}

TEST_F(NSHttpClientTest, CancelWithNothingSentAndForAnUnknownOwnerChangesNothing) {
    // Runs before anything is sent, so the shared client is empty here.
    NSHttpClient::getInstance()->cancelRequestsOf(&owner);
    const Delivery delivery = perform(makeRequest(Type::GET, "/echo", &owner, "kept"));
    NSHttpClient::getInstance()->cancelRequestsOf(&otherOwner);
    EXPECT_EQ(delivery.tag, "kept");
    EXPECT_TRUE(delivery.succeeded);
}

TEST_F(NSHttpClientTest, DestroyingTheClientEndsATransferAndDropsEverythingPending) {
    NSHttpRequest* transferring = makeRequest(Type::GET, "/hold/long", &owner, "transferring");
    NSHttpRequest* queued = makeRequest(Type::GET, "/echo/queued", &owner, "queued");
    sendShared(transferring);
    sendShared(queued);
    ASSERT_EQ(server->fetch("/arrived/long"), "arrived");

    // One transfer is held at the server and one is queued behind it.
    NSHttpClient::destroyInstance();
    // Nothing is left to run against the deleted client.
    for (int frame = 0; frame < 3; ++frame) {
        // Frames with a real time step give any leftover work a chance to run and report a
        // delivery.
        cocos2d::Director::getInstance()->mainLoop(1.0f / 60.0f);
    }
    // Releasing the hold afterwards lets the server finish; the reply must not reach anyone.
    server->fetch("/release/long");
    EXPECT_TRUE(deliveries.empty());
    // A count of one shows the destroyed client released its reference to each request.
    EXPECT_EQ(transferring->getReferenceCount(), 1u);
    EXPECT_EQ(queued->getReferenceCount(), 1u);
    transferring->release();
    queued->release();
}

TEST_F(NSHttpClientTest, ACallbackMayDestroyTheClient) {
    NSHttpRequest* request = makeRequest(Type::GET, "/echo", &owner, "last");
    const auto record = request->callback;
    // Records the delivery first, then destroys the client from inside its own callback.
    request->callback = [record](NSHttpClient* client, NSHttpResponse* response) {
        record(client, response);
        NSHttpClient::destroyInstance();
    };
    const Delivery delivery = perform(request);
    EXPECT_EQ(delivery.tag, "last");
    // One more frame after the client is destroyed; the test passes only if nothing in it fails.
    cocos2d::Director::getInstance()->mainLoop(1.0f / 60.0f);
}

class NSHttpsClientTest : public NSHttpClientTest {
protected:
    void SetUp() override {
        // GTEST_SKIP inside SetUp skips the test body too.
        if (std::system("command -v openssl > /dev/null 2>&1") != 0) {
            GTEST_SKIP() << "the openssl command is needed to make a certificate";
        }
        const std::string certificate = (folder / "cert.pem").string();
        const std::string key = (folder / "key.pem").string();
        const std::string command =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
            "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
            key + "' -out '" + certificate + "' > /dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        server = std::make_unique<bvtest::LoopbackHttpServer>(certificate, key);
        ASSERT_TRUE(server->isRunning());
    }

    // Holds the certificate and key for as long as the fixture exists.
    bvtest::TempDir folder;
};

TEST_F(NSHttpsClientTest, SelfSignedCertificateFailsVerification) {
    // The server itself works for a client that accepts any certificate.
    ASSERT_NE(server->fetch("/echo", false), "");

    // The shared client verifies certificates, so the same server fails for it.
    const Delivery delivery = perform(makeRequest(Type::GET, "/echo", &owner));
    EXPECT_FALSE(delivery.succeeded);
    EXPECT_EQ(delivery.responseCode, -1);
    EXPECT_EQ(delivery.body, "");
    EXPECT_NE(delivery.errorText.find("certificate"), std::string::npos) << delivery.errorText;
}

}  // namespace
