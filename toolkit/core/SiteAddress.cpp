/*
 * Chooses the web service's addresses from an environment variable, then a configuration key in
 * the writable folder, then a fallback. Each candidate must pass isPermittedServiceUrl, which
 * accepts https with a non-empty host, or plain http only to a loopback host. hostOf extracts the
 * host and rejects any authority carrying credentials. isReservedServiceUrl separately reports
 * whether a host lies under the reserved top-level name.
 */
#include "toolkit/core/SiteAddress.h"

#include "toolkit/core/ConfigFile.h"

#include <cctype>
#include <cstdlib>

namespace NSUI {

// A reserved name that never resolves: until an installation names its service, nothing the
// program sends (credentials included) can reach a host nobody chose.
const char* const kDefaultSiteBase = "https://service.brimvale.invalid";

namespace {

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// For a rest of "a.b:80/x" the authority is "a.b:80" and the host is "a.b". A bracketed host keeps
// its brackets, and an unclosed bracket or any '@' yields an empty host.
std::string hostOf(const std::string& url, std::size_t schemeLength) {
    const std::string rest = url.substr(schemeLength);
    const std::size_t end = rest.find_first_of("/?#");
    std::string authority = rest.substr(0, end);
    if (authority.find('@') != std::string::npos) {
        return "";  // credentials in the address are never sent
    }
    if (!authority.empty() && authority[0] == '[') {
        const std::size_t close = authority.find(']');
        return close == std::string::npos ? "" : authority.substr(0, close + 1);
    }
    return authority.substr(0, authority.find(':'));
}

bool isLoopbackHost(const std::string& host) {
    if (host == "localhost" || host == "[::1]") {
        return true;
    }
    if (!startsWith(host, "127.")) {
        return false;
    }
    int dots = 0;
    for (char c : host) {
        if (c == '.') {
            ++dots;
        } else if (c < '0' || c > '9') {
            return false;
        }
    }
    return dots == 3;
}

std::string trimmed(std::string text) {
    const char* blanks = " \t\r\n";
    text.erase(0, text.find_first_not_of(blanks));
    const std::size_t last = text.find_last_not_of(blanks);
    text.erase(last == std::string::npos ? 0 : last + 1);
    return text;
}

// The first permitted address of the environment variable and the configuration key.
std::string configuredUrl(const char* variable, const std::string& writablePath,
                          const std::string& key) {
    const char* value = std::getenv(variable);
    std::string url = value != nullptr ? trimmed(value) : "";
    // The environment value wins only when it is permitted. Otherwise the configuration value is
    // tried, and an empty result sends the caller to its fallback.
    if (!isPermittedServiceUrl(url)) {
        url = readConfigFileValue(writablePath, key);
    }
    if (!isPermittedServiceUrl(url)) {
        return "";
    }
    // Trailing slashes are stripped, but at least one character is always kept.
    while (url.size() > 1 && url.back() == '/') {
        url.pop_back();
    }
    return url;
}

}  // namespace

bool isReservedServiceUrl(const std::string& url) {
    std::size_t scheme = url.find("://");
    if (scheme == std::string::npos) {
        return false;
    }
    std::string authority = url.substr(scheme + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    // rfind finds the last '@', so the host is whatever follows any credentials.
    const std::size_t credentials = authority.rfind('@');
    if (credentials != std::string::npos) {
        authority.erase(0, credentials + 1);
    }
    std::string host = authority.substr(0, authority.find(':'));
    while (!host.empty() && host.back() == '.') {
        host.pop_back();
    }
    for (char& c : host) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const std::string reserved = "invalid";
    // A host of 9 characters such as "a.invalid" is compared from index 1 against ".invalid",
    // whereas "ainvalid" fails.
    return host == reserved ||
           (host.size() > reserved.size() && host.compare(host.size() - reserved.size() - 1,
                                                          std::string::npos, "." + reserved) == 0);
}

bool isPermittedServiceUrl(const std::string& url) {
    if (startsWith(url, "https://")) {
        return !hostOf(url, 8).empty();
    }
    if (startsWith(url, "http://")) {
        return isLoopbackHost(hostOf(url, 7));
    }
    return false;
}

std::string resolveSiteBase(const std::string& writablePath) {
    const std::string url = configuredUrl("BRIMVALE_SITE_BASE", writablePath, "site_base");
    return url.empty() ? kDefaultSiteBase : url;
}

std::string resolveProbeUrl(const std::string& writablePath, const std::string& siteBase) {
    const std::string url = configuredUrl("BRIMVALE_PROBE_URL", writablePath, "probe_url");
    return url.empty() ? siteBase : url;
}

}  // namespace NSUI
