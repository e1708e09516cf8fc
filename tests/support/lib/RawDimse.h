#pragma once

#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dul.h>

#include <cstdint>
#include <string>

namespace bvtest {

// DIMSE messages written by hand, as a faulty or hostile peer sends them: DCMTK sends only what
// it encodes itself.
struct RawDimse {
    // An element of a command set (group 0000), implicit little endian.
    static std::string element(std::uint16_t tag, const std::string& value);
    // The two bytes of a US value.
    static std::string us(std::uint16_t value);
    // The elements as a command set: the group length first.
    static std::string commandSet(const std::string& elements);
    // Sends bytes as they stand in PDVs of the given type that fit a 16 KB PDU, at least one,
    // the last one marked last unless more of the message follows; false when the association
    // would not take one.
    static bool send(T_ASC_Association* association, T_ASC_PresentationContextID context,
                     const std::string& bytes, DUL_DATAPDV type, bool moreFollows = false);
};

}  // namespace bvtest
