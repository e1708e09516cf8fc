#include "tests/onlineservice/ServiceTestServer.h"

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace onlinetest {

namespace {

// Standard base64 alphabet; a character's position is its 6-bit value, for both the encoder and
// the decoder.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The command's output is discarded; returns std::system's status, which is 0 when the command
// succeeded.
int run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

// The service's JSON travels base64-encoded in the body; the reply's other fields keep their
// defaults.
CannedReply json200(const std::string& json) {
    CannedReply reply;
    reply.body = ServiceTestServer::base64(json);
    return reply;
}

}  // namespace

// Three bytes become four characters; a one-byte tail gives two characters and "==", a two-byte
// tail three and "=". For "Ma": the loop is skipped since 0+2<2 is false, then i+2==2 gives three
// characters plus '='. Empty input gives empty output.
std::string ServiceTestServer::base64(const std::string& text) {
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < text.size(); i += 3) {
        // Each byte goes through unsigned char so bytes above 0x7F do not sign-extend into the
        // higher bits.
        const unsigned v = (static_cast<unsigned char>(text[i]) << 16) |
                           (static_cast<unsigned char>(text[i + 1]) << 8) |
                           static_cast<unsigned char>(text[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (i + 1 == text.size()) {
        const unsigned v = static_cast<unsigned char>(text[i]) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == text.size()) {
        const unsigned v = (static_cast<unsigned char>(text[i]) << 16) |
                           (static_cast<unsigned char>(text[i + 1]) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// Every character outside the alphabet, '=' padding and line breaks included, is skipped. Each
// alphabet character adds 6 bits, and a byte is emitted whenever 8 or more are pending. Fewer than
// 8 bits left at the end are dropped.
std::string ServiceTestServer::unbase64(const std::string& text) {
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (char c : text) {
        const char* at = std::char_traits<char>::find(kAlphabet, 64, c);
        if (at == nullptr) {
            continue;
        }
        // value keeps shifting left, but bits is below 8 after each emit, so only its low 14 bits
        // are ever read and wraparound does no harm.
        value = (value << 6) | static_cast<unsigned>(at - kAlphabet);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((value >> bits) & 0xFF);
        }
    }
    return out;
}

TestAuthority TestAuthority::create(const std::string& folder, const std::string& name) {
    const std::string base = folder + "/" + name;
    const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    const std::string ext = base + ".ext";
    std::ofstream(ext) << "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                       << "basicConstraints=CA:FALSE\n";
    const bool ok =
        run("openssl req -x509 " + key + " -keyout " + base + "-ca.key -out " + base +
            "-ca.pem -days 2 -subj '/CN=" + name + " test authority'") == 0 &&
        run("openssl req " + key + " -keyout " + base + "-server.key -out " + base +
            "-server.csr -subj /CN=127.0.0.1") == 0 &&
        run("openssl x509 -req -in " + base + "-server.csr -CA " + base + "-ca.pem -CAkey " + base +
            "-ca.key -CAcreateserial -out " + base + "-server.pem -days 2 -extfile " + ext) == 0;
    if (!ok) {
        return {};
    }
    return {base + "-ca.pem", base + "-server.pem", base + "-server.key"};
}

// start() runs in the constructor, so on return the server is listening or port is 0.
ServiceTestServer::ServiceTestServer() : server(std::make_unique<httplib::Server>()) {
    start();
}

// With an authority whose files were not made, server stays null and start() is never called; the
// destructor checks for that.
ServiceTestServer::ServiceTestServer(const TestAuthority& authority) : secure(true) {
    if (!authority.certificateFile.empty()) {
        server = std::make_unique<httplib::SSLServer>(authority.certificateFile.c_str(),
                                                      authority.keyFile.c_str());
        start();
    }
}

// stop() ends listen_after_bind so the thread can be joined; joining first would block for ever.
ServiceTestServer::~ServiceTestServer() {
    if (server) {
        server->stop();
    }
    if (thread.joinable()) {
        thread.join();
    }
}

std::string ServiceTestServer::baseUrl() const {
    return std::string(secure ? "https" : "http") + "://127.0.0.1:" + std::to_string(port);
}

void ServiceTestServer::start() {
    // An SSLServer whose certificate or key did not load is not valid; then no handler is set, no
    // port is bound and no thread starts.
    if (!server->is_valid()) {
        return;
    }
    const std::string okStatus = "{\"Status\":\"0\"}";
    for (const char* path :
         {"/lg/cg.php", "/lg/rg.php", "/lg/sm.php", "/lg/sd.php", "/lg/rlc.php", "/st/up.php"}) {
        standing[path] = json200(okStatus);
    }
    standing["/lg/lg.php"] =
        json200("{\"Status\":\"0\",\"userid\":\"1001\",\"nickname\":\"tester\"}");
    standing["/lg/sdvr.php"] = json200("{\"Status\":\"0\",\"code\":\"4711\"}");
    standing["/ud/cv2.php"] = json200("{\"app_latest_version\":\"2.9\"}");
    CannedReply html;
    html.contentType = "text/html";
    html.body = "<html><body><h2>Notice</h2><h2>2.10 is out<div><a>x</a><a "
                "href=\"/pkg/app.apk\">download</a></div></body></html>";
    standing["/ads/newversionPC.html"] = html;
    html.body = "<html><body>Privacy policy</body></html>";
    standing["/en/privacypolicy.html"] = html;
    CannedReply package;
    package.contentType = "application/octet-stream";
    package.body = "PACKAGE";
    standing["/pkg/app.apk"] = package;
    CannedReply manifest;
    manifest.contentType = "application/json";
    manifest.body = "{\"version\":\"1.0.0\",\"assets\":{}}";
    standing["/ud/u.php"] = manifest;

    // Runs on the server's threads. The request is recorded and waiters woken before the reply is
    // chosen, so a waiting test sees the request even while its reply is delayed.
    auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        RecordedRequest record{request.method, request.path, {}, request.body};
        const std::size_t lines = request.get_header_value_count("Content-Type");
        for (std::size_t i = 0; i < lines; ++i) {
            record.contentTypes.push_back(request.get_header_value("Content-Type", i));
        }
        {
            std::lock_guard<std::mutex> guard(mutex);
            recorded.push_back(record);
        }
        arrived.notify_all();
        // replyFor returns a copy taken under the lock, so the sleep below runs without holding
        // the mutex.
        const CannedReply reply = replyFor(request.path);
        if (reply.delay.count() > 0) {
            std::this_thread::sleep_for(reply.delay);
        }
        response.status = reply.status;
        // Declares a 64-byte body, but the provider returns false at once, so httplib drops the
        // connection without sending the body.
        if (reply.closeConnection) {
            response.set_content_provider(
                64, "text/plain",
                [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
            return;
        }
        response.set_content(reply.body, reply.contentType.c_str());
    };
    server->Get(".*", handler);
    server->Post(".*", handler);
    // Binds a free port the OS chooses; a failure is stored as 0 and no thread starts.
    port = server->bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        port = 0;
        return;
    }
    CannedReply uploadAddress;
    // Set only after binding, because the upload address contains the port just chosen.
    uploadAddress.body = base64(baseUrl() + "/st/up.php");
    standing["/st/gi.php"] = uploadAddress;
    thread = std::thread([this] { server->listen_after_bind(); });
    // A stop before the loop runs would be lost and leave the loop serving forever. A server that
    // cannot listen never runs: that ends the process with a message rather than wait for ever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!server->is_running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "the test web service did not listen within 60 s\n");
            std::abort();
        }
        std::this_thread::yield();
    }
}

// Queued replies are used once each, in FIFO order per path. An emptied deque falls through to the
// standing reply, which is never used up.
CannedReply ServiceTestServer::replyFor(const std::string& path) {
    std::lock_guard<std::mutex> guard(mutex);
    auto waiting = queued.find(path);
    if (waiting != queued.end() && !waiting->second.empty()) {
        CannedReply reply = waiting->second.front();
        waiting->second.pop_front();
        return reply;
    }
    auto found = standing.find(path);
    if (found != standing.end()) {
        return found->second;
    }
    // An unknown path gets status 404 with an otherwise default reply.
    CannedReply missing;
    missing.status = 404;
    return missing;
}

void ServiceTestServer::queue(const std::string& path, const CannedReply& reply) {
    std::lock_guard<std::mutex> guard(mutex);
    queued[path].push_back(reply);
}

void ServiceTestServer::queueJson(const std::string& path, const std::string& json) {
    queue(path, json200(json));
}

void ServiceTestServer::setStanding(const std::string& path, const CannedReply& reply) {
    std::lock_guard<std::mutex> guard(mutex);
    standing[path] = reply;
}

std::vector<RecordedRequest> ServiceTestServer::requests(const std::string& path) const {
    std::lock_guard<std::mutex> guard(mutex);
    std::vector<RecordedRequest> out;
    for (const RecordedRequest& record : recorded) {
        // An empty path matches every recorded request.
        if (path.empty() || record.path == path) {
            out.push_back(record);
        }
    }
    return out;
}

// Returns true once at least count matching requests are recorded, counting those from before the
// call, so a count of 0 returns true at once. False means the timeout ran out first.
bool ServiceTestServer::waitForRequests(const std::string& path, std::size_t count,
                                        std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> guard(mutex);
    return arrived.wait_for(guard, timeout, [&] {
        std::size_t seen = 0;
        for (const RecordedRequest& record : recorded) {
            seen += path.empty() || record.path == path ? 1 : 0;
        }
        return seen >= count;
    });
}

// Standing and queued replies are left as they are.
void ServiceTestServer::clearRequests() {
    std::lock_guard<std::mutex> guard(mutex);
    recorded.clear();
}

}  // namespace onlinetest
