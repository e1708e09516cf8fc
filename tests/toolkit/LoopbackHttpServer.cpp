/*
 * Runs a Python HTTP or HTTPS test server as a child process and talks to it. start spawns python3
 * with the server script, its output on one pipe and its input on another, then reads the port the
 * script prints. The destructor closes the input, sends SIGTERM and reaps the child. fetch
 * retrieves a path with libcurl, and EchoedRequest splits an echoed request into its request line,
 * header lines and body.
 */
#include "LoopbackHttpServer.h"

#include <curl/curl.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/lib/WaitLimit.h"

extern char** environ;

namespace bvtest {

namespace {

std::string scriptPath() {
    // A build-time path, not __FILE__: compiler caches may rewrite source paths to relative ones.
    return (std::filesystem::path(BV_TOOLKIT_TEST_DATA) / "http_test_server.py").string();
}

// This is the libcurl write callback: it appends size * count bytes and returns that count, since
// any other return value makes libcurl abort the transfer.
std::size_t appendText(char* data, std::size_t size, std::size_t count, void* text) {
    static_cast<std::string*>(text)->append(data, size * count);
    return size * count;
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer() {
    start(std::string(), std::string());
}

LoopbackHttpServer::LoopbackHttpServer(const std::string& certificateFile,
                                       const std::string& keyFile) {
    start(certificateFile, keyFile);
}

void LoopbackHttpServer::start(const std::string& certificateFile, const std::string& keyFile) {
    int pipeEnds[2];
    int inputEnds[2];
    // Both pipes are close-on-exec; the dup2 actions give the child stdout and stdin copies, which
    // keep across exec.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return;
    }
    if (pipe2(inputEnds, O_CLOEXEC) != 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        return;
    }
    std::vector<std::string> arguments = {"python3", scriptPath()};
    if (!certificateFile.empty()) {
        // A certificate and key switch the server to TLS and make baseUrl use https.
        secure = true;
        arguments.insert(arguments.end(), {"--cert", certificateFile, "--key", keyFile});
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        // argv points into the strings of arguments, so arguments must stay alive until the spawn.
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, inputEnds[0], STDIN_FILENO);
    const int spawned = posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's ends, so the output pipe reaches end of file if the child
    // exits and only the child holds the input's read end.
    close(pipeEnds[1]);
    close(inputEnds[0]);
    if (spawned != 0) {
        pid = -1;
        close(pipeEnds[0]);
        close(inputEnds[1]);
        return;
    }
    // The server ends when this end closes, also when this process dies without cleaning up.
    inputLine = inputEnds[1];
    // The script prints its port once it listens.
    const bvtest::WaitLimit limit("the HTTP test server's port");
    FILE* output = fdopen(pipeEnds[0], "r");
    // port is 0 when the script closed its output or printed no number.
    if (output == nullptr || std::fscanf(output, "%d", &port) != 1) {
        port = 0;
    }
    if (output != nullptr) {
        // fclose also closes the pipe descriptor; close is needed only when fdopen failed.
        std::fclose(output);
    } else {
        close(pipeEnds[0]);
    }
}

LoopbackHttpServer::~LoopbackHttpServer() {
    if (pid > 0) {
        // Closing the input and sending SIGTERM both ask the server to end; waitpid then reaps it
        // under a WaitLimit, so a hung server aborts the test instead of blocking it.
        close(inputLine);
        kill(pid, SIGTERM);
        const bvtest::WaitLimit limit("the HTTP test server's end");
        int status = 0;
        waitpid(pid, &status, 0);
    }
}

std::string LoopbackHttpServer::baseUrl() const {
    return std::string(secure ? "https" : "http") + "://127.0.0.1:" + std::to_string(port);
}

std::string LoopbackHttpServer::fetch(const std::string& path, bool verifyPeer) const {
    std::string body;
    CURL* handle = curl_easy_init();
    if (handle == nullptr) {
        return body;
    }
    const std::string url = baseUrl() + path;
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    // CURLOPT_NOSIGNAL keeps libcurl from using signals, which matters in a process with several
    // threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    if (!verifyPeer) {
        // Turning off the peer and host checks lets a self-signed certificate through.
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &appendText);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    if (curl_easy_perform(handle) != CURLE_OK) {
        // Any transfer error gives an empty body, so an empty result means either a failure or an
        // empty answer.
        body.clear();
    }
    curl_easy_cleanup(handle);
    return body;
}

EchoedRequest EchoedRequest::parse(const std::string& answer) {
    EchoedRequest echoed;
    // The head ends at the first blank line, and with none the whole answer is head and the body
    // stays empty; "GET / HTTP/1.1\nHost: a\n\nbody" gives the request line GET / HTTP/1.1, one
    // header line Host: a, and the body body.
    const std::size_t headEnd = answer.find("\n\n");
    const std::string head = answer.substr(0, headEnd);
    if (headEnd != std::string::npos) {
        echoed.body = answer.substr(headEnd + 2);
    }
    std::size_t start = 0;
    // The <= lets the last line, which has no trailing newline, be read; empty lines after the
    // first are dropped.
    while (start <= head.size()) {
        std::size_t end = head.find('\n', start);
        if (end == std::string::npos) {
            end = head.size();
        }
        const std::string line = head.substr(start, end - start);
        if (start == 0) {
            echoed.requestLine = line;
        } else if (!line.empty()) {
            echoed.headerLines.push_back(line);
        }
        start = end + 1;
    }
    return echoed;
}

std::vector<std::string> EchoedRequest::linesNamed(const std::string& name) const {
    std::vector<std::string> found;
    for (const std::string& line : headerLines) {
        // A line matches when the name is followed straight by a colon, with letters compared
        // without case: Content-Type matches content-type: x but not Content-Types: x.
        if (line.size() > name.size() && line[name.size()] == ':' &&
            strncasecmp(line.c_str(), name.c_str(), name.size()) == 0) {
            found.push_back(line);
        }
    }
    return found;
}

}  // namespace bvtest
