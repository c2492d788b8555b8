// The listing back-ends of a hosted game: the factory's refusals, back-ends that do not start,
// and every call passed to each back-end in the order they were added, deletion included.
#include "net/networkaddress.h"
#include "online/serverlistinglist.h"
#include "online/steamworks.h"
#include "platform/steam/steamapi.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <memory>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

// Writes each call it gets, with its name, into a log the test keeps.
class RecordingListing : public ServerListing
{
public:
    // The log is taken by reference, so it must outlive the listing, whose destructor still writes
    // to it.
    RecordingListing(std::string name, bool starts, std::vector<std::string>& log)
        : mName(std::move(name)), mStarts(starts), mLog(log)
    {
    }
    // Deletion is logged from the destructor, so the moment and order in which the list frees its
    // back-ends can be compared like any other call.
    ~RecordingListing() override { mLog.push_back(mName + " deleted"); }
    bool Start(const IPVNetworkAddress& gameAddress) override
    {
        // Logged before the result is returned, so a back-end that refuses to start still leaves
        // its start entry.
        mLog.push_back(mName + " start " + gameAddress.ToString());
        return mStarts;
    }
    void SetActive(bool active) override { mLog.push_back(mName + (active ? " active" : " inactive")); }
    void Publish() override { mLog.push_back(mName + " publish"); }
    void Update(int ms) override { mLog.push_back(mName + " update " + std::to_string(ms)); }
    void ForceUpdate() override { mLog.push_back(mName + " force"); }

private:
    std::string mName;
    bool mStarts;
    std::vector<std::string>& mLog;
};

IPVNetworkAddress GameAddress()
{
    return IPVNetworkAddress(kAddressIPv4, "127.0.0.1", htons(42801));
}

} // namespace

TEST(ServerListingList, TheFactoryRefusesWhatItCannotList)
{
    // The platform is off unless configured.
    SteamConfigure(nullptr);
    // Drops a platform object an earlier test may have left, so the refusals below are met with
    // the platform off.
    Steamworks::Destroy();
    ServerListingList list;
    // The same list serves every value, and it must still be empty after each one: a refusal may
    // not leave a half-added back-end behind.
    for (int infrastructure : {int(kNetworkLoopback), 3, -1, int(kNetworkSteam), int(kNetworkIP)})
    {
        EXPECT_FALSE(list.AddListing(infrastructure, GameAddress())) << infrastructure;
        EXPECT_TRUE(list.GetListings().empty()) << infrastructure;
    }
    Steamworks::Destroy();
}

TEST(ServerListingList, ABackEndThatDoesNotStartIsDroppedAndTheNextStillTried)
{
    // Declared outside the inner block, so the entries written while the list is destroyed can
    // still be compared afterwards.
    std::vector<std::string> log;
    {
        ServerListingList list;
        // The list owns the back-end from here on and deletes it within this call: "steam deleted"
        // is expected ahead of "match start".
        EXPECT_FALSE(list.AddListing(std::make_unique<RecordingListing>("steam", false, log), GameAddress()));
        EXPECT_TRUE(list.AddListing(std::make_unique<RecordingListing>("match", true, log), GameAddress()));
        // A null back-end is refused as well, without a log entry and without touching the one
        // already kept.
        EXPECT_FALSE(list.AddListing(nullptr, GameAddress()));
        EXPECT_EQ(list.GetListings().size(), 1u);
        list.SetActive(true);
    }
    const std::vector<std::string> expected = {
        "steam start 127.0.0.1:42801",
        "steam deleted",
        "match start 127.0.0.1:42801",
        "match active",
        "match deleted",
    };
    EXPECT_EQ(log, expected);
}

TEST(ServerListingList, EveryCallReachesEveryBackEndInTheOrderAdded)
{
    std::vector<std::string> log;
    {
        ServerListingList list;
        ASSERT_TRUE(list.AddListing(std::make_unique<RecordingListing>("a", true, log), GameAddress()));
        ASSERT_TRUE(list.AddListing(std::make_unique<RecordingListing>("b", true, log), GameAddress()));
        // Drops the two start entries, so the expected log begins with the first SetActive.
        log.clear();
        list.SetActive(true);
        list.Publish();
        list.Update(16);
        list.ForceUpdate();
        list.SetActive(false);
    }
    // Five calls to two back-ends give ten entries; the last two come from the list's own
    // destruction, which also goes from first to last.
    const std::vector<std::string> expected = {
        "a active", "b active", "a publish",  "b publish",  "a update 16", "b update 16",
        "a force",  "b force",  "a inactive", "b inactive", "a deleted",   "b deleted",
    };
    EXPECT_EQ(log, expected);
}

TEST(ServerListingList, AnEmptyListTakesEveryCall)
{
    // Must stay above the list: locals are destroyed in reverse order, and the "late" back-end
    // writes its deletion here.
    std::vector<std::string> log;
    ServerListingList list;
    list.SetActive(true);
    list.Publish();
    list.Update(10);
    list.ForceUpdate();
    list.SetActive(false);
    EXPECT_TRUE(list.GetListings().empty());
    // The calls left nothing behind: a back-end added later hears only its own start and what
    // comes after it.
    ASSERT_TRUE(list.AddListing(std::make_unique<RecordingListing>("late", true, log), GameAddress()));
    list.Update(20);
    EXPECT_EQ(log, (std::vector<std::string>{"late start 127.0.0.1:42801", "late update 20"}));
    EXPECT_EQ(list.GetListings().size(), 1u);
}
