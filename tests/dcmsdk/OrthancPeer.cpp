/*
 * Runs an Orthanc server as a DICOM peer on loopback ports, sends it files with storescu and lists
 * what it holds with findscu. start must run first: it picks the ports, writes a config naming the
 * local node as modality "rivodavo" at the given port, and launches the server; store and
 * instancesOf reach it through the title_ and port_ that start sets.
 */
#include "OrthancPeer.h"

#include <fstream>
#include <sstream>

#include "tests/support/lib/LoopbackPort.h"

namespace bvtest {

bool OrthancPeer::start(int localNodePort, const std::string& title, bool checkCalledTitle) {
    title_ = title;
    port_ = bvtest::freeLoopbackPort();
    // Drawn only so the config names a port of our own; the HTTP server itself stays disabled.
    const int httpPort = bvtest::freeLoopbackPort();
    const std::string config = (dir_ / "config.json").string();
    std::ofstream out(config);
    out << "{\n"
        << "  \"Name\": \"bvtest\",\n"
        << "  \"DicomAet\": \"" << title_ << "\",\n"
        << "  \"DicomPort\": " << port_ << ",\n"
        << "  \"HttpPort\": " << httpPort << ",\n"
        << "  \"HttpServerEnabled\": false,\n"
        << "  \"RemoteAccessAllowed\": false,\n"
        << "  \"StorageDirectory\": \"" << (dir_ / "storage").string() << "\",\n"
        << "  \"IndexDirectory\": \"" << (dir_ / "index").string() << "\",\n"
        << "  \"Plugins\": [],\n"
        << "  \"DicomCheckCalledAet\": " << (checkCalledTitle ? "true" : "false") << ",\n"
        << "  \"DicomAlwaysAllowEcho\": true,\n"
        << "  \"DicomAlwaysAllowStore\": true,\n"
        << "  \"DicomAlwaysAllowFind\": true,\n"
        << "  \"DicomAlwaysAllowGet\": true,\n"
        << "  \"DicomModalities\": { \"rivodavo\": [ \"rivodavo\", \"127.0.0.1\", " << localNodePort
        << " ] }\n"
        << "}\n";
    // Closed before the launch so the whole config is on disk when Orthanc reads it.
    out.close();
    if (!process_.start({"Orthanc", config}, (dir_ / "orthanc.log").string())) {
        return false;
    }
    // True only once the DICOM port accepts, so a store right after start finds the server
    // listening.
    return bvtest::waitForLoopbackPort(port_);
}

bool OrthancPeer::store(const std::vector<std::string>& files) {
    std::vector<std::string> arguments = {"storescu", "-aec",      title_,
                                          "-xs",      "127.0.0.1", std::to_string(port_)};
    arguments.insert(arguments.end(), files.begin(), files.end());
    std::string output;
    // Success means storescu exited with 0; its output is discarded.
    return ChildProcess::run(arguments, output) == 0;
}

std::vector<std::string> OrthancPeer::instancesOf(const std::string& studyUid,
                                                  const std::string& seriesUid) {
    std::string output;
    // findscu's exit status is ignored, so a failed query shows up as an empty list.
    ChildProcess::run({"findscu", "-S", "-aec", title_, "-k", "QueryRetrieveLevel=IMAGE", "-k",
                       "StudyInstanceUID=" + studyUid, "-k", "SeriesInstanceUID=" + seriesUid, "-k",
                       "SOPInstanceUID", "127.0.0.1", std::to_string(port_)},
                      output);
    std::vector<std::string> uids;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("(0008,0018)") == std::string::npos) {
            continue;
        }
        // The value lies between the first '[' and the next ']'; "[1.2.3\0]" gives "1.2.3", and
        // "[]" adds an empty UID.
        const std::size_t open = line.find('[');
        const std::size_t close = line.find(']', open);
        if (open != std::string::npos && close != std::string::npos) {
            std::string uid = line.substr(open + 1, close - open - 1);
            while (!uid.empty() && (uid.back() == '\0' || uid.back() == ' ')) {
                uid.pop_back();
            }
            uids.push_back(uid);
        }
    }
    return uids;
}

}  // namespace bvtest
