/*
 * Checks how the platform's friends become the sorted records of the friend panel. The fixture
 * starts a headless engine and the platform; its tests hand friends to SteamFriends, call Refresh
 * and read the records back by index or account. The status texts come from localization tags, and
 * the offline text also decides whether offline friends sort behind the others, so the tags are
 * set before a refresh. Later persona changes reach the list when Steamworks::Update runs the
 * callbacks. Refused avatars are tested without the fixture, on a capturing engine whose log is
 * searched.
 */
#include "online/steamfriendlist.h"

#include "fixtures/enginefixture.h"
#include "fixtures/tempfolder.h"
#include "io/localizationmanager.h"
#include "online/steamworks.h"
#include "platform/steam/steamapi.h"
#include "platform/steam/steamfriends.h"
#include "render/graphicsengine.h"
#include "render/renderdevice.h"
#include "ui/winwindow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

constexpr uint32_t kFriendsAppId = 0x01000000 | 480; // only the low 24 bits name the game
constexpr uint64_t kIndividual = 0x0110000100000000ull;

uint64_t Account(uint32_t account)
{
    // The account fills the low 32 bits, which kIndividual leaves at zero: account 1001 (0x3E9)
    // gives 0x01100001000003E9. Lookups with GetFriendById take just the account part.
    return kIndividual | account;
}

SteamFriend Friend(uint32_t account, const char* name, int32_t state)
{
    SteamFriend f;
    f.steamId = Account(account);
    f.name = name;
    f.personaState = state;
    return f;
}

SteamFriend Playing(SteamFriend f, uint64_t gameId, uint32_t ip, uint16_t port)
{
    f.inGame = true;
    f.game.gameId = gameId;
    f.game.gameIP = ip;
    f.game.gamePort = port;
    return f;
}

// The size and the pixels are stored unchecked, which lets a test give a buffer that does not
// match width x height x 4.
SteamFriend WithAvatar(SteamFriend f, uint32_t width, uint32_t height, std::vector<uint8_t> rgba)
{
    f.avatarWidth = width;
    f.avatarHeight = height;
    f.avatarRGBA = std::move(rgba);
    return f;
}

// The tags of the friend panel in a language whose offline text is `offline`.
void SetTags(const char* offline)
{
    LocalizationManager& localization = LocalizationManager::Instance();
    localization.ClearTagMap(); // a tag keeps its first text
    const std::string lines[] = {
        std::string("tagFriendOffline=") + offline,
        "tagFriendOnline=Online",
        "tagFriendBusy=Busy",
        "tagFriendAway=Away",
        "tagFriendUnknown=Unknown",
        "tagFriendPlayingKorvanthMP=Playing online",
        "tagFriendPlayingKorvanthSP=Playing alone",
    };
    for (const std::string& line : lines)
    {
        localization.AddTagToMap(line.c_str(), "steamfriendlist_test", true);
    }
}

// A headless engine and a running platform whose friends each test sets.
class SteamFriendListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mEngine = test::CreateGameEngine(mFolder.Path());
        ASSERT_TRUE(mWindow.Initialize("Game", 0, 0, 320, 200, nullptr, EWindow::kStyleWindowed, nullptr));
        mEngine->Initialize(&mWindow, test::HeadlessSettings(), false, nullptr, std::string(), false, true,
                            "nosound", false, false);
        SteamConfiguration configuration;
        configuration.appId = kFriendsAppId;
        configuration.steamId = Account(1);
        // The configuration has to be in place before the platform is initialized on the next
        // line.
        SteamConfigure(&configuration);
        ASSERT_TRUE(Steamworks::Get()->Initialize());
        SetTags("Offline");
    }
    void TearDown() override
    {
        // The platform is stopped before its configuration is withdrawn. The friends and the tags
        // are process-wide, so they are emptied here to keep them out of the next test.
        Steamworks::Get()->Shutdown();
        Steamworks::Destroy();
        SteamConfigure(nullptr);
        SteamFriends::SetFriends({});
        LocalizationManager::Instance().ClearTagMap();
        test::DestroyGameEngine(mEngine);
    }
    RenderDevice* Device() { return mEngine->GetGraphicsEngine()->GetRenderDevice(); }
    static std::vector<std::wstring> Names(const FriendList& list)
    {
        std::vector<std::wstring> names;
        for (unsigned i = 0; i < list.GetFriendCount(); ++i)
        {
            names.push_back(list.GetFriendByIndex(i).name);
        }
        return names;
    }

    test::ScratchFolder mFolder{"steamfriendlist"};
    WinWindow mWindow;
    Engine* mEngine = nullptr;
};

} // namespace

TEST_F(SteamFriendListTest, FriendsGetTheirStatusPlayingLineIconAndAvatar)
{
    SteamFriend notImmediate = Friend(9, "Eve", k_EPersonaStateOnline);
    // Leaves Eve out of the list: five of the six friends are expected, and her account gives the
    // empty record.
    notImmediate.immediate = false;
    // A game counts as this one when the low 24 bits of its id match: 480 and 0x0A000000 | 480 do,
    // 999 does not. Of the two who match, Zed has a server address and plays online, while anna
    // has address and port 0 and plays alone. Dax's state 9 has no text of its own, so he is shown
    // as unknown, without an icon.
    SteamFriends::SetFriends({
        WithAvatar(Playing(Friend(1001, "Zed", k_EPersonaStateOnline), 480, 0x7F000005, 27015), 2, 1,
                   {1, 2, 3, 4, 5, 6, 7, 8}),
        Playing(Friend(1002, "Bram", k_EPersonaStateAway), 999, 0x7F000006, 27015),
        Friend(1003, "Cora", k_EPersonaStateOffline),
        Playing(Friend(1004, "anna", k_EPersonaStateBusy), 0x0A000000 | 480, 0, 0),
        Friend(1005, "Dax", 9),
        notImmediate,
    });
    // Measured before the list makes a texture, as the baseline for the leak check at the end.
    const unsigned memoryBefore = Device()->GetTextureMemoryUsage();
    SteamFriendList list;
    list.Refresh();

    // Friends who are not offline come first, each group in order of name. The comparison is by
    // character code, so "anna" follows "Zed"; Cora is last because she is offline.
    const struct
    {
        const wchar_t* name;
        const wchar_t* status;
        const wchar_t* gameText;
        const char* icon; // null: none
        const char* address;
        uint32_t account;
    } expected[] = {
        {L"Bram", L"Away", L"", FriendList::kAwayIcon, "INVALID", 1002}, // another game: no playing line
        {L"Dax", L"Unknown", L"", nullptr, "INVALID", 1005},
        {L"Zed", L"Online", L"Playing online", FriendList::kInGameIcon, "127.0.0.5:27015", 1001},
        {L"anna", L"Busy", L"Playing alone", FriendList::kInGameIcon, "INVALID", 1004},
        {L"Cora", L"Offline", L"", FriendList::kOfflineIcon, "INVALID", 1003},
    };
    ASSERT_EQ(list.GetFriendCount(), std::size(expected));
    GraphicsEngine* graphics = mEngine->GetGraphicsEngine();
    for (unsigned i = 0; i < std::size(expected); ++i)
    {
        const FriendInfo& info = list.GetFriendByIndex(i);
        const auto& e = expected[i];
        SCOPED_TRACE(::testing::Message() << "friend " << i);
        EXPECT_EQ(info.name, e.name);
        EXPECT_EQ(info.status, e.status);
        EXPECT_EQ(info.gameText, e.gameText);
        if (e.icon == nullptr)
        {
            EXPECT_EQ(info.icon, nullptr);
        }
        else
        {
            // Loading the same path again gives the pointer the list holds, so comparing pointers
            // identifies the icon. The unload below balances this load.
            GraphicsTexture* icon = graphics->LoadTexture(e.icon);
            EXPECT_EQ(info.icon, icon);
            graphics->UnloadTexture(icon);
        }
        EXPECT_EQ(info.gameAddress.ToString(), e.address);
        EXPECT_EQ(SteamFriendList::GetSteamId(info), CSteamID(Account(e.account)));
        // Compares addresses: looking up by account and by index must reach the same record, not
        // an equal one.
        EXPECT_EQ(&list.GetFriendById(e.account), &info);
        EXPECT_EQ(info.avatar != nullptr, e.account == 1001);
    }

    // The avatar is the friend's pixels in blue, green, red, alpha order.
    RenderTexture* avatar = list.GetFriendByIndex(2).avatar;
    ASSERT_NE(avatar, nullptr);
    EXPECT_EQ(avatar->GetWidth(), 2);
    EXPECT_EQ(avatar->GetHeight(), 1);
    EXPECT_EQ(avatar->GetFormat(), kRenderFormatColor32);
    unsigned pitch = 0;
    const auto* pixels = static_cast<const uint8_t*>(avatar->Lock(&pitch, 0));
    ASSERT_NE(pixels, nullptr);
    // Red and blue change places in each pixel: 1,2,3,4 becomes 3,2,1,4 and 5,6,7,8 becomes
    // 7,6,5,8. The texture is a single row of two pixels, so the eight bytes are contiguous and
    // the pitch is not needed.
    EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 8), (std::vector<uint8_t>{3, 2, 1, 4, 7, 6, 5, 8}));
    avatar->Unlock();
    EXPECT_GT(Device()->GetTextureMemoryUsage(), memoryBefore);

    // Unknown ids and indices give the empty record.
    for (const FriendInfo* empty :
         {&list.GetFriendById(9), &list.GetFriendById(77), &list.GetFriendByIndex(5)})
    {
        // Account 9 is Eve, who was left out; 77 belongs to nobody; index 5 is one past the last
        // of the five friends.
        EXPECT_TRUE(empty->name.empty());
        EXPECT_TRUE(empty->status.empty());
        EXPECT_EQ(empty->avatar, nullptr);
        EXPECT_FALSE(SteamFriendList::GetSteamId(*empty).IsValid());
    }

    // Refreshing again and clearing destroy the avatars made before.
    list.Refresh();
    list.Refresh();
    EXPECT_EQ(list.GetFriendCount(), std::size(expected));
    list.Clear();
    EXPECT_EQ(list.GetFriendCount(), 0u);
    // Zed's avatar was made by three refreshes, so the baseline is reached again only if each one
    // was destroyed and the icons were released too.
    EXPECT_EQ(Device()->GetTextureMemoryUsage(), memoryBefore);

    list.OpenSteamFriendOverlay();
    EXPECT_EQ(SteamFriends::GetOverlayDialog(), "friendadd");
}

TEST_F(SteamFriendListTest, OnlyTheEnglishOfflineTextMovesFriendsBehind)
{
    // Snooze and looking to play count as present, so Alda is the one friend who can be moved.
    SteamFriends::SetFriends({
        Friend(1, "Alda", k_EPersonaStateOffline),
        Friend(2, "Brom", k_EPersonaStateSnooze),
        Friend(3, "Cai", k_EPersonaStateLookingToPlay),
    });
    // Alda is offline in both cases. With the text "Offline" she goes behind Brom and Cai; with
    // "Hors ligne" the three stay in plain order of name.
    const struct
    {
        const char* offline;
        std::vector<std::wstring> order;
    } cases[] = {
        {"Offline", {L"Brom", L"Cai", L"Alda"}},
        {"Hors ligne", {L"Alda", L"Brom", L"Cai"}},
    };
    for (const auto& c : cases)
    {
        // The tags change before a new list is filled, so no record carries the text of the
        // previous language.
        SetTags(c.offline);
        SteamFriendList list;
        list.Refresh();
        EXPECT_EQ(Names(list), c.order) << c.offline;
    }
}

TEST_F(SteamFriendListTest, PersonaNotificationsRenewNamesAndStatusesAndTheOrder)
{
    SteamFriends::SetFriends({
        Friend(1, "Alda", k_EPersonaStateOffline),
        Friend(2, "Brom", k_EPersonaStateOnline),
        Friend(3, "Cai", k_EPersonaStateOnline),
    });
    SteamFriendList list;
    list.Refresh();
    ASSERT_EQ(Names(list), (std::vector<std::wstring>{L"Brom", L"Cai", L"Alda"}));

    // The cases run in sequence on one list that is not refreshed in between, so each starts from
    // what the one before left. Cai's new name arrives with the first case but shows up in the
    // third, when a status change renews the record. In the last case Alda and Brom are both
    // offline and keep their order of name behind Aaron.
    const struct
    {
        uint32_t account;
        const char* name;
        int32_t state;
        int32_t flags;
        std::vector<std::wstring> order;
        const wchar_t* status; // of the friend notified, found by account
    } cases[] = {
        // A name change alone renews nothing.
        {3, "Aaron", k_EPersonaStateOnline, k_EPersonaChangeName, {L"Brom", L"Cai", L"Alda"}, L"Online"},
        {1, "Alda", k_EPersonaStateOnline, k_EPersonaChangeComeOnline, {L"Alda", L"Brom", L"Cai"}, L"Online"},
        {3, "Aaron", k_EPersonaStateBusy, k_EPersonaChangeStatus, {L"Aaron", L"Alda", L"Brom"}, L"Busy"},
        {2,
         "Brom",
         k_EPersonaStateOffline,
         k_EPersonaChangeGoneOffline,
         {L"Aaron", L"Alda", L"Brom"},
         L"Offline"},
        {1,
         "Alda",
         k_EPersonaStateOffline,
         k_EPersonaChangeGoneOffline,
         {L"Aaron", L"Alda", L"Brom"},
         L"Offline"},
    };
    for (const auto& c : cases)
    {
        const std::vector<std::wstring> before = Names(list);
        // Changes the friend and queues the notification; the list hears of it when Update runs
        // the callbacks below.
        SteamFriends::ChangePersona(Account(c.account), c.name, c.state, c.flags);
        EXPECT_EQ(Names(list), before) << "nothing changes before the callbacks run";
        Steamworks::Get()->Update(16);
        EXPECT_EQ(Names(list), c.order) << c.name << " " << c.flags;
        // Looked up by account because the name may lag behind: after the first case the record is
        // still called Cai.
        EXPECT_EQ(list.GetFriendById(c.account).status, c.status) << c.name;
    }
}

TEST(SteamFriendAvatar, OversizedOrUnreadableAvatarsAreRefusedBeforeAllocation)
{
    // Captures the log in place of the full engine. There is no Steamworks object here either, so
    // the platform is started and stopped directly.
    test::CapturingEngine engine;
    SteamConfiguration configuration;
    configuration.appId = kFriendsAppId;
    configuration.steamId = Account(1);
    SteamConfigure(&configuration);
    ASSERT_TRUE(SteamAPI_Init());
    // The first size would need more bytes than 64 bits can count, so it has to be refused before
    // any multiplication is relied on. 257 is one past the limit on a side. The 4x4 avatar needs
    // 64 bytes and has 60. A height of 0 gives no avatar, and no message is required for it.
    const struct
    {
        SteamFriend entry;
        const char* logged;
    } cases[] = {
        {WithAvatar(Friend(1, "Huge", 1), 0xFFFFFFFFu, 0xFFFFFFFFu, {}),
         "Friend avatar of 4294967295x4294967295 pixels refused (at most 256 on a side)"},
        {WithAvatar(Friend(2, "Wide", 1), 257, 1, std::vector<uint8_t>(257 * 4)),
         "Friend avatar of 257x1 pixels refused"},
        {WithAvatar(Friend(3, "Short", 1), 4, 4, std::vector<uint8_t>(60)),
         "Friend avatar of 4x4 pixels could not be read"},
        {WithAvatar(Friend(4, "Empty", 1), 8, 0, {}), nullptr},
    };
    for (const auto& c : cases)
    {
        // Empties the log, so a message from an earlier case cannot satisfy this one.
        engine.Clear();
        SteamFriends::SetFriends({c.entry});
        SteamFriendList list;
        list.Refresh();
        // Just the avatar is refused; the friend stays in the list.
        ASSERT_EQ(list.GetFriendCount(), 1u);
        EXPECT_EQ(list.GetFriendByIndex(0).avatar, nullptr);
        if (c.logged != nullptr)
        {
            EXPECT_TRUE(engine.Logged(c.logged)) << c.entry.name;
        }
    }
    SteamFriends::SetFriends({});
    SteamAPI_Shutdown();
    SteamConfigure(nullptr);
}
