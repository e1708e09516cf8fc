#pragma once

#include <string>

namespace studydb {

// Whether the program sweeps its local subnets: the discovery passes that ping every neighbour
// address and the DICOM verification of every subnet address. Sites that forbid sweeps turn them
// off; received pings are still answered and nodes named by address are still verified. On by
// default.
class SubnetSweeps {
public:
    // Until setEnabled is called, the environment variable alone decides, so that a process that
    // reads no configuration file (a tool, a test) still honours it.
    static bool enabled();
    static void setEnabled(bool enabled);
    // The installation's choice: the environment variable BRIMVALE_DISCOVERY, else the line
    // "discovery=" of the writable folder's configuration file. "off", "false", "no" and "0" turn
    // the sweeps off, "on", "true", "yes" and "1" keep them (any case, blanks ignored); anything
    // else leaves the choice to the next source, an unknown value logged the first time it is
    // met. `writablePath` ends in "/".
    static bool configured(const std::string& writablePath);
};

}  // namespace studydb
