#pragma once

#include <string>

namespace studydb {

// Whether the program sweeps its local subnets: the discovery passes that ping every neighbour
// address and the DICOM verification of every subnet address. Sites that forbid sweeps turn them
// off; received pings are still answered and nodes named by address are still verified. On by
// default.
class SubnetSweeps {
public:
    static bool enabled();
    static void setEnabled(bool enabled);
    // The installation's choice: the environment variable BRIMVALE_DISCOVERY, else the line
    // "discovery=" of the writable folder's configuration file; "off" turns the sweeps off, "on"
    // keeps them, anything else leaves the choice to the next source. `writablePath` ends in "/".
    static bool configured(const std::string& writablePath);
};

}  // namespace studydb
