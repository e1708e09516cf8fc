// One zip archive as an import or an example archive meets it: every entry checked, sized and
// unpacked below a folder, encrypted entries deciphered. The first byte chooses the password (odd:
// kPassword, which the encrypted seeds use; even: none), the rest is the archive.
#include "tests/fuzz/ScratchFile.h"
#include "toolkit/core/ZipRoutines.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

const char* const kPassword = "fuzz-password";

// The folder entries are unpacked below, emptied after each input and removed at the end.
class UnpackFolder {
public:
    UnpackFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/bvfuzz-zip-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~UnpackFolder() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    void empty() {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(path_, error)) {
            std::filesystem::remove_all(entry.path(), error);
        }
    }
    std::string str() const { return path_.string() + "/"; }

private:
    std::filesystem::path path_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("BRIMVALE_QUIET_LOG", "1", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bvfuzz::ScratchFile archive("zip");
    static UnpackFolder folder;
    if (size == 0) {
        return 0;
    }
    const std::string password = (data[0] & 1) != 0 ? kPassword : "";
    archive.write(data + 1, size - 1);
    int result = 0;
    NSUI::unzipFile(archive.path(), folder.str(), password, &result);
    folder.empty();
    return 0;
}
