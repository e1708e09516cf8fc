#pragma once

#include <optional>
#include <string>

namespace bvtest {

// A CT image's data set whose last element opens sequences of undefined length nested depth deep
// (each holding one item of undefined length that holds the next), all closed at its end: the
// shape that takes a reader which recurses per sequence past its stack.
struct NestedDataSet {
    enum class Encoding { ExplicitLittle, ImplicitLittle, ExplicitBig };

    Encoding encoding = Encoding::ExplicitLittle;
    int depth = 10000;
    std::string sopInstanceUID = "1.2.826.0.1.3680043.2.1143.7";
    // The syntax the meta information names: the encoding's own unless set, as a writer that
    // lies about it does.
    std::optional<Encoding> labelled;

    // The data set alone, as it travels in a C-STORE request.
    std::string bytes() const;
    // A file: with a meta information that names the encoding's transfer syntax, or the data set
    // alone (its reader has to guess the encoding).
    bool write(const std::string& path, bool withMeta = true) const;
};

}  // namespace bvtest
