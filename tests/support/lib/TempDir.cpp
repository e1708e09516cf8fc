/*
 * Creates a uniquely named folder under the system temporary directory and can point the
 * BRIMVALE_WRITABLE_PATH variable into it. On destruction it restores that variable and removes
 * the folder.
 */
#include "tests/support/lib/TempDir.h"

#include <cstdlib>
#include <stdexcept>

namespace bvtest {

TempDir::TempDir(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    path_ = pattern;
}

namespace {
constexpr const char* kWritablePathVariable = "BRIMVALE_WRITABLE_PATH";
}

TempDir::~TempDir() {
    const char* writable = std::getenv(kWritablePathVariable);
    // The variable is restored only while it still holds the value set here, so a later change
    // made elsewhere stands.
    if (!writable_.empty() && writable != nullptr && writable_ == writable) {
        if (previousWritable_) {
            setenv(kWritablePathVariable, previousWritable_->c_str(), 1);
        } else {
            unsetenv(kWritablePathVariable);
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void TempDir::useAsWritablePath(const std::string& inside) {
    // Only the first call saves the earlier value, so later calls still restore what was there
    // before any of them.
    if (writable_.empty()) {
        const char* previous = std::getenv(kWritablePathVariable);
        previousWritable_ =
            previous != nullptr ? std::optional<std::string>(previous) : std::nullopt;
    }
    writable_ = inside.empty() ? str() : str() + inside + "/";
    setenv(kWritablePathVariable, writable_.c_str(), 1);
}

}  // namespace bvtest
