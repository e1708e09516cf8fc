// A filing that renames in a series folder by itself: the check must refuse it.
#include <filesystem>
#include <string>

void fileOver(const std::string& folder, const std::string& arrived, const std::string& held) {
    std::error_code error;
    std::filesystem::rename(folder + arrived, folder + held, error);
}
