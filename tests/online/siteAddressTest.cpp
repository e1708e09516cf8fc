/*
 * Tests the site-address helpers: which URLs are permitted service addresses, which fall under the
 * reserved name, and the order in which the site base and probe URL are resolved. Each case table
 * pairs an input with its expected answer and prints the input on failure.
 */
#include "toolkit/core/SiteAddress.h"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/lib/TempDir.h"

namespace {

TEST(SiteAddressTest, OnlyHttpsOrPlainHttpToThisMachineIsAServiceAddress) {
    // Permitted means HTTPS to a host with no user info, or plain HTTP only to a loopback host; a
    // loopback-looking prefix of another host name, user info, other schemes and the empty string
    // are all refused.
    const std::pair<const char*, bool> cases[] = {
        {"https://service.example.org", true},
        {"https://service.example.org:8443/base", true},
        {"http://127.0.0.1:8080", true},
        {"http://127.5.5.5/x", true},
        {"http://localhost:9/", true},
        {"http://[::1]:80", true},
        {"http://service.example.org", false},
        {"http://127.0.0.1.example.org/", false},
        {"http://127.0.0.1@evil.example.org/", false},
        {"https://user@service.example.org/", false},
        {"https://", false},
        {"ftp://127.0.0.1/", false},
        {"file:///etc/passwd", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NSUI::isPermittedServiceUrl(c.first), c.second) << c.first;
    }
}

TEST(SiteAddressTest, HostsUnderTheReservedNameAreRecognisedWhateverTheirSpelling) {
    // Only the host is matched, ignoring case and a trailing dot; the name in a path or query, a
    // host that merely ends in the same letters, and a string with no scheme all fail.
    const std::pair<const char*, bool> cases[] = {
        {NSUI::kDefaultSiteBase, true},
        {"https://service.brimvale.invalid/lg/lg.php", true},
        {"https://SERVICE.Brimvale.INVALID./st/gi.php", true},
        {"http://user:pw@x.invalid:8080/p?q=1", true},
        {"https://invalid", true},
        {"https://invalid.example.org/", false},
        {"https://notinvalid/", false},
        {"https://example.org/service.invalid", false},
        {"https://example.org?next=a.invalid", false},
        {"http://127.0.0.1:8080", false},
        {"service.brimvale.invalid", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NSUI::isReservedServiceUrl(c.first), c.second) << c.first;
    }
}

TEST(SiteAddressTest, EnvironmentThenConfigurationFileThenDefault) {
    const bvtest::TempDir folder("site");
    // With both variables cleared and no configuration file yet, the default base is returned.
    unsetenv("BRIMVALE_SITE_BASE");
    unsetenv("BRIMVALE_PROBE_URL");
    EXPECT_EQ(NSUI::resolveSiteBase(folder.str()), NSUI::kDefaultSiteBase);

    std::ofstream(folder / "brimvale.conf")
        << "# service\n site_base = https://conf.example.org/ \n"
        << "probe_url=http://example.org/\n";
    // The file's comment line and surrounding spaces are ignored, and the trailing slash is
    // dropped.
    EXPECT_EQ(NSUI::resolveSiteBase(folder.str()), "https://conf.example.org");
    // A plain address to another machine is ignored.
    EXPECT_EQ(NSUI::resolveProbeUrl(folder.str(), "https://conf.example.org"),
              "https://conf.example.org");

    setenv("BRIMVALE_SITE_BASE", "https://env.example.org", 1);
    EXPECT_EQ(NSUI::resolveSiteBase(folder.str()), "https://env.example.org");
    setenv("BRIMVALE_SITE_BASE", "http://env.example.org", 1);
    // A plain HTTP value in the environment is not permitted, so resolution falls back to the
    // file.
    EXPECT_EQ(NSUI::resolveSiteBase(folder.str()), "https://conf.example.org");
    // Cleared so that later tests do not see the variable.
    unsetenv("BRIMVALE_SITE_BASE");
}

}  // namespace
