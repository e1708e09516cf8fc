#include <string>
#include <vector>

#include "OnlineFixture.h"
#include "engine/base/RefPtr.h"
#include "engine/ui/Button.h"
#include "online/adsApplication.h"
#include "online/login.h"
#include "online/statApplication.h"
#include "online/updateService.h"
#include "online/urlOpener.h"
#include "toolkit/core/AppConfig.h"
#include "toolkit/core/NSDBUtil.h"
#include "toolkit/core/SiteAddress.h"
#include "toolkit/net/NSHttpRequest.h"
#include "toolkit/net/NSHttpResponse.h"
#include "toolkit/widgets/NSTextField.h"

namespace onlinetest {
namespace {

// Any object a request can be filed under.
class Owner : public cocos2d::Ref {};

// The program as installed: no site named in the environment or in "brimvale.conf".
class UnconfiguredSiteTest : public OnlineTest {
protected:
    void SetUp() override {
        OnlineTest::SetUp();
        unsetenv("BRIMVALE_SITE_BASE");
        NSUI::setServerUrl(NSUI::resolveSiteBase(writable.str()));
        previousOpener = setUrlOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
    }

    void TearDown() override {
        ADS::adsApplication::destroyInstance();
        statApplication::destroyInstance();
        setUrlOpener(previousOpener);
        OnlineTest::TearDown();
    }

    // Waits until everything sent before has been answered: the client answers in order.
    bool allAnswered() {
        Owner owner;
        bool answered = false;
        auto* request = new NSUI::NSHttpRequest();
        request->type = NSUI::NSHttpRequest::Type::GET;
        request->url = getServerBaseUrl() + "/last";
        request->target = &owner;
        request->callback = [&answered](NSUI::NSHttpClient*, NSUI::NSHttpResponse*) {
            answered = true;
        };
        NSUI::NSHttpClient::getInstance()->send(request);
        request->release();
        return pumpUntil([&] { return answered; });
    }

    std::vector<std::string> opened;
    std::function<bool(const std::string&)> previousOpener;
};

TEST_F(UnconfiguredSiteTest, NoServiceMakesATransferAndEachEndsAsUnreachable) {
    ASSERT_EQ(getServerBaseUrl(), NSUI::kDefaultSiteBase);
    NSUI::NSHttpClient* client = NSUI::NSHttpClient::getInstance();
    const unsigned transfers = client->transferCount();

    // Statistics: a finished day waits for an upload address the service never gives.
    statApplication* stats = statApplication::getInstance();
    stats->requestStatUrl();
    {
        NSUI::NSDBUtil db;
        ASSERT_TRUE(db.openDatabase(statApplication::databasePath().c_str()));
        ASSERT_TRUE(db.executeSql("insert into stat(type,statTime,value) values (?,?,?)",
                                  {30000, "2020-01-01 10:00:00", ""}));
    }
    stats->addStat(0, "");

    // The account: a log in that gets no answer probes, and ends in the network message.
    login* panel = login::createWindow(scene);
    frame();
    for (const auto& [field, text] :
         {std::pair<const char*, const char*>{"email", "tester"}, {"password", "secret"}}) {
        auto* input = dynamic_cast<NSUI::NSTextField*>(panel->getLayout()->getChildByName(field));
        ASSERT_NE(input, nullptr) << field;
        input->setString(text);
    }
    auto* button =
        dynamic_cast<cocos2d::ui::Button*>(panel->getLayout()->getChildByNameDeep("login"));
    ASSERT_NE(button, nullptr);
    panel->onButtonClick(button);
    ASSERT_TRUE(pumpUntil([&] { return !panel->getLastMessage().empty(); }));
    EXPECT_EQ(panel->getLastMessage(), "net_check_status");

    // The update service ends its cycle as with a service that cannot be reached.
    auto update = cocos2d::RefPtr<updateService>::retained(updateService::create());
    ASSERT_TRUE(pumpUntil([&] { return !update->isBusy(); }));
    EXPECT_EQ(setting("update_hasValidUpdate", "-1"), "-1");

    // The new-version ad's page is on the site: nothing is opened.
    store("app_latest_version", "99.0");
    store("app_config_ini",
          R"({"ads_enable_newVersion":"1","adsNewVersionType":"1","adsNewVersionUrl":"x"})");
    ADS::adsApplication* ads = ADS::adsApplication::getInstance();
    ads->reloadConfig();
    ads->showNewVersionAd();
    EXPECT_TRUE(opened.empty());

    ASSERT_TRUE(allAnswered());
    EXPECT_EQ(client->transferCount(), transfers);
    EXPECT_TRUE(stats->getUploadUrl().empty());
    NSUI::NSDBUtil db;
    ASSERT_TRUE(db.openDatabase(statApplication::databasePath().c_str()));
    NSUI::NSDBDataModel rows;
    ASSERT_TRUE(db.getRecords("select type from stat where statTime<'2020-01-02'", &rows));
    EXPECT_EQ(rows.getRowCount(), 1);
}

}  // namespace
}  // namespace onlinetest
