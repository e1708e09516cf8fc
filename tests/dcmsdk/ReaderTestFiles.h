#pragma once

#include "dcmsdk/dcmReader.h"
#include "tests/support/lib/DicomFixture.h"
#include "tests/support/lib/TempDir.h"

#include <string>
#include <vector>

namespace bvtest {

// What the reader's test files share: decoded pixels as values, and files edited or put together
// from what DCMTK writes.

// The samples of `count` pixels the reader decoded, one value each (three a pixel for RGB).
std::vector<int> readSamples(const char* data, int count, dcmSDK::dcmReader::PixelType type,
                             bool isSigned);

// Replaces the first `from` in the file with `to`; a failure when the file holds none.
void replaceInFile(const std::string& path, const std::string& from, const std::string& to);

// Written as implicit VR little endian, labelled explicit in the meta header: the preamble and
// meta header of one file, the data set of the other. The path of the file in dir.
std::string mislabelledImplicitFile(const TempDir& dir, const DicomFixture& fixture);

}  // namespace bvtest
