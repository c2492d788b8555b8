// The session record: defaults, the level window, the difficulty rule, the player list, and the
// two text forms that carry players' items and numbers as listing values.
#include "fixtures/enginefixture.h"
#include "fixtures/tempfolder.h"
#include "io/databasearchive.h"
#include "lib/databasewriter.h"
#include "net/gameinfo.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace GAME;

namespace
{

GameInfoAttachedInventoryItem GameItem(uint32_t value, const std::string& record,
                                       const std::string& replacement = "")
{
    GameInfoAttachedInventoryItem item;
    item.value = value;
    item.recordName = record;
    item.replacementRecordName = replacement;
    return item;
}

// A capturing engine whose game database holds two item records.
class GameInfoTextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The archive has to be on disk before the engine is asked to load it. The engine is given
        // the folder "extra/", while the file itself lies in the "Database" folder below that.
        DatabaseWriter writer;
        writer.AddRecord("records/items/ring.dbr").AddString("Class", "ItemRing");
        writer.AddRecord("records/items/amulet.dbr").AddString("Class", "ItemAmulet");
        ASSERT_TRUE(writer.WriteFile(mFolder / "extra/Database/items.arz"));
        mEngine.LoadAdditionalDatabases({mFolder / "extra/"});
        ASSERT_NE(mEngine.GetDatabaseArchive(), nullptr);
        // The indices are looked up instead of written as constants, because a record's place in
        // the string table depends on what other strings the archive holds. A negative index means
        // the name was not found, which would make the expected texts below meaningless.
        mRing = Index("records/items/ring.dbr");
        mAmulet = Index("records/items/amulet.dbr");
        ASSERT_GE(mRing, 0);
        ASSERT_GE(mAmulet, 0);
    }
    void TearDown() override { mEngine.Shutdown(); }

    int Index(const std::string& name) const
    {
        return mEngine.GetDatabaseArchive()->GetStringTable().FindIndex(name);
    }

    // Declared ahead of the engine, so it is destroyed after it: the folder outlives the engine
    // that loaded an archive from it.
    test::ScratchFolder mFolder{"gameinfo"};
    test::CapturingEngine mEngine;
    int mRing = -1;
    int mAmulet = -1;
};

} // namespace

TEST(GameInfo, NewRecordIsASmallSinglePlayerSession)
{
    const GameInfo info;
    EXPECT_EQ(info.GetGameName(), L"Korvanth Server");
    EXPECT_EQ(info.GetHostName(), L"Korvanth Server");
    EXPECT_TRUE(info.GetIsSinglePlayer());
    EXPECT_FALSE(info.GetIsMultiPlayer());
    EXPECT_FALSE(info.GetIsServer());
    EXPECT_EQ(info.GetNumOfPlayers(), 0u);
    EXPECT_EQ(info.GetMaxPlayers(), 2u);
    EXPECT_EQ(info.GetPlayerLevel(), 1u);
    EXPECT_EQ(info.GetLevelRange(), 5u);
    EXPECT_EQ(info.GetSurvivalIndex(), -1);
    EXPECT_TRUE(info.GetPassword().empty());
    // The window follows from the defaults above: 1 - 5 = -4 is raised to 1, and 1 + 5 = 6 stays.
    EXPECT_EQ(info.GetMinLevel(), 1u);
    EXPECT_EQ(info.GetMaxLevel(), 6u);
    // Fields the game fills before publishing start from zero rather than from whatever memory held.
    EXPECT_FALSE(info.GetGender());
    EXPECT_EQ(info.GetTunicColorIndex(), 0);
    EXPECT_EQ(info.GetGameStartTime(), 0u);
    const GameInfoPlayer player;
    EXPECT_EQ(player.ilNumber, 0u);
    EXPECT_FALSE(player.pmFlag);
    EXPECT_EQ(player.level, 1);
    EXPECT_EQ(GameInfoAttachedInventoryItem().value, 0u);

    // Single player and multiplayer are two readings of one choice, so setting one must turn the
    // other off.
    GameInfo multi;
    multi.SetIsMultiPlayer(true);
    EXPECT_TRUE(multi.GetIsMultiPlayer());
    EXPECT_FALSE(multi.GetIsSinglePlayer());
}

// The window runs from level - range to level + range, with the lower end raised to 1 and the
// upper end cut to 200. For 150 +- 60 that gives 90 and 210, and the latter reads 200.
TEST(GameInfo, LevelWindowIsClampedToOneAndTwoHundred)
{
    // The last two rows pin the signed arithmetic. 0x80000000 is negative, so its lower end
    // becomes 1, while its upper end is not above 200 and comes back unchanged. A range of
    // 0xFFFFFFFF acts as -1: 5 + 1 = 6 below and 5 - 1 = 4 above, so the lower end may exceed the
    // upper.
    const struct
    {
        uint32_t level;
        uint32_t range;
        uint32_t min;
        uint32_t max;
    } rows[] = {
        {1, 5, 1, 6},
        {150, 60, 90, 200},
        {3, 5, 1, 8},
        // A difference of exactly 1 is below 2 and reads 1; 2 stays 2.
        {6, 5, 1, 11},
        {7, 5, 2, 12},
        {195, 5, 190, 200},
        {194, 5, 189, 199},
        // Words past the signed range count as negative.
        {0x80000000u, 0, 1, 0x80000000u},
        {5, 0xFFFFFFFFu, 6, 4},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(::testing::Message() << row.level << " +- " << row.range);
        GameInfo info;
        info.SetPlayerLevel(row.level);
        info.SetLevelRange(row.range);
        EXPECT_EQ(info.GetMinLevel(), row.min);
        EXPECT_EQ(info.GetMaxLevel(), row.max);
    }
}

// The levels are not one rising scale. kSecondDifficulty is reached from difficulty 1 up, 3
// included, but kThirdDifficulty only at exactly 2. kChallengeDifficulty is reached at difficulty
// 1, or at difficulty 0 with the challenge at exactly 1, so a challenge of 2 does not count.
TEST(GameInfo, DifficultyRuleAsksTheEnginesOwnSession)
{
    test::CapturingEngine engine;
    const struct
    {
        uint32_t difficulty;
        uint32_t challenge;
        GameInfo::DisplayedDifficulty asked;
        bool expected;
    } rows[] = {
        {0, 0, GameInfo::kFirstDifficulty, true},     {0, 0, GameInfo::kChallengeDifficulty, false},
        {0, 1, GameInfo::kChallengeDifficulty, true}, {0, 2, GameInfo::kChallengeDifficulty, false},
        {1, 0, GameInfo::kChallengeDifficulty, true}, {0, 1, GameInfo::kSecondDifficulty, false},
        {1, 0, GameInfo::kSecondDifficulty, true},    {3, 0, GameInfo::kSecondDifficulty, true},
        {1, 0, GameInfo::kThirdDifficulty, false},    {2, 0, GameInfo::kThirdDifficulty, true},
        {3, 0, GameInfo::kThirdDifficulty, false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(::testing::Message()
                     << row.difficulty << "/" << row.challenge << " asked " << row.asked);
        engine.GetGameInfo()->SetDifficulty(row.difficulty);
        engine.GetGameInfo()->SetChallenge(row.challenge);
        // Another record's own levels do not matter.
        GameInfo other;
        // Difficulty 2 would satisfy kThirdDifficulty, as the {2, 0} row shows. The rows that
        // expect false for it therefore fail if the method reads the record it is called on
        // instead of the engine's.
        other.SetDifficulty(2);
        other.SetChallenge(1);
        EXPECT_EQ(other.GetIsPlayingAtLeastThisDifficulty(row.asked), row.expected);
    }
    // Checked before the unknown value is asked for, so that the message found afterwards can only
    // come from that call.
    EXPECT_FALSE(engine.Logged("Invalid diffLevel"));
    EXPECT_FALSE(GameInfo().GetIsPlayingAtLeastThisDifficulty(GameInfo::DisplayedDifficulty(7)));
    EXPECT_TRUE(engine.Logged("GameInfo: Invalid diffLevel"));
}

TEST(GameInfo, PlayerListAndLocalPlayer)
{
    GameInfo info;
    const mem::vector<GameInfoAttachedInventoryItem> items = {GameItem(3, "records/a.dbr")};
    // Each argument has a value of its own, so two fields swapped on the way into the list would
    // show in the checks below.
    info.AddPlayer(L"Ann", "pc", items, 12, "pt", "pf", {4, 17}, 9, true, 2, "tag");
    info.AddPlayer(L"Bob", "", {}, 1, "", "", {}, 0, false, 0, "");
    // A second player of the same name, told from the first only by pcText, shows which of the two
    // a removal takes.
    info.AddPlayer(L"Ann", "second", {}, 1, "", "", {}, 0, false, 0, "");
    info.AddPlayer(L"Cy", "", {}, 1, "", "", {}, 0, false, 0, "");

    // This refers to an element of the record's own list, so it has to be read before the removals
    // below shift or erase it.
    const GameInfoPlayer& ann = info.GetPlayers()[0];
    EXPECT_EQ(ann.name, L"Ann");
    EXPECT_EQ(ann.pcText, "pc");
    ASSERT_EQ(ann.attachedItems.size(), 1u);
    EXPECT_EQ(ann.attachedItems[0].recordName, "records/a.dbr");
    EXPECT_EQ(ann.level, 12);
    EXPECT_EQ(ann.ptText, "pt");
    EXPECT_EQ(ann.pfText, "pf");
    EXPECT_EQ(ann.pqNumbers, (mem::vector<uint32_t>{4, 17}));
    EXPECT_EQ(ann.ilNumber, 9u);
    EXPECT_TRUE(ann.pmFlag);
    EXPECT_EQ(ann.flagIndex, 2);
    EXPECT_EQ(ann.cinematicStringTag, "tag");

    // Removal matches case exactly, takes the first of equal names and keeps the order.
    const auto names = [&info]
    {
        std::wstring joined;
        for (const GameInfoPlayer& player : info.GetPlayers())
        {
            // Widening byte by byte is enough here because the pcText values are plain ASCII.
            joined += player.name + L"|" + std::wstring(player.pcText.begin(), player.pcText.end()) + L";";
        }
        return joined;
    };
    // Two near misses, one differing in case and one that merely begins with a listed name. A name
    // that is not found leaves the list as it was.
    info.RemovePlayer(L"ann");
    info.RemovePlayer(L"Annie");
    EXPECT_EQ(names(), L"Ann|pc;Bob|;Ann|second;Cy|;");
    info.RemovePlayer(L"Ann");
    EXPECT_EQ(names(), L"Bob|;Ann|second;Cy|;");

    // A copy owns its lists.
    GameInfo copy = info;
    info.ClearPlayerList();
    EXPECT_TRUE(info.GetPlayers().empty());
    EXPECT_EQ(copy.GetPlayers().size(), 3u);

    // The local player keeps what only AddPlayer sets.
    GameInfo local;
    // The narrow name is decoded to wide characters and encoded again on the way out, so byte 0xE9
    // must survive both conversions.
    local.SetPlayerInfo(std::string("Caf\xE9"), "pc", items, 30, "pt", true, 4, "cine");
    EXPECT_EQ(local.GetPlayerName(), L"Caf\u00E9");
    std::string narrow;
    local.GetPlayerName(narrow);
    EXPECT_EQ(narrow, "Caf\xE9");
    EXPECT_EQ(local.GetPlayerFlagIndex(), 4);
    EXPECT_EQ(local.GetPlayerCinematicStringTag(), "cine");
    // The euro sign tells a code page conversion from a byte-wise one: it is the single byte 0x80
    // in Windows-1252, whereas its low byte is 0xAC. The narrow string still holds the earlier
    // name, so this also shows that the getter replaces its contents.
    local.SetPlayerInfo(std::wstring(L"\u20AC"), "", {}, 1, "", false, 0, "");
    local.GetPlayerName(narrow);
    EXPECT_EQ(narrow, "\x80");
}

TEST(GameInfo, NamesConvertByteWiseOrThroughTheCodePage)
{
    GameInfo info;
    info.SetGameName(std::wstring{L'A', wchar_t(0x1E9), L'z'});
    EXPECT_EQ(info.GetGameNameAsStr(), "A\xE9z") << "the high byte of a unit is lost";
    // Widening extends the sign of each byte to 16 bits: 0xE9 is negative as a signed char and
    // becomes 0xFFE9, while 0x7F is positive and stays. A game name with accented letters thus
    // does not come back as the same characters.
    info.SetGameNameFromStr("x\xE9\x7F");
    EXPECT_EQ(info.GetGameName(), (std::wstring{L'x', wchar_t(0xFFE9), wchar_t(0x7F)}));

    // Mod and level names are stored narrow in the system code page.
    info.SetModName(std::wstring(L"Mod \u20AC\u00E9"));
    EXPECT_EQ(info.GetModName(), "Mod \x80\xE9");
    std::wstring wide;
    info.GetModName(wide);
    EXPECT_EQ(wide, L"Mod \u20AC\u00E9");
    info.SetLevelName(std::wstring(L"Lvl \u00FC"));
    EXPECT_EQ(info.GetLevelName(), "Lvl \xFC");
    info.GetLevelName(wide);
    EXPECT_EQ(wide, L"Lvl \u00FC");
}

// Each item is written as a colon, its value, a colon and its record's index, so the text starts
// with a colon and has none at the end. Values are printed as signed, a replacement record takes
// the place of the item's own, and a record missing from the table gives -1.
TEST_F(GameInfoTextTest, AttachedItemsAreWrittenAsValueAndRecordIndex)
{
    const std::string ring = std::to_string(mRing);
    const std::string amulet = std::to_string(mAmulet);
    const struct
    {
        const char* name;
        mem::vector<GameInfoAttachedInventoryItem> items;
        std::string text;
    } rows[] = {
        {"empty", {}, ""},
        {"two items",
         {GameItem(7, "records/items/ring.dbr"), GameItem(0, "records/items/amulet.dbr")},
         ":7:" + ring + ":0:" + amulet},
        {"replacement published",
         {GameItem(1, "records/items/ring.dbr", "records/items/amulet.dbr")},
         ":1:" + amulet},
        {"unknown record", {GameItem(2, "records/nowhere.dbr")}, ":2:-1"},
        {"value past the signed range", {GameItem(0xFFFFFFFFu, "records/items/ring.dbr")}, ":-1:" + ring},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(AttachedInventoryToText(row.items), row.text);
    }
}

// The text is split at colons, empty tokens are dropped, and an odd count of tokens reads as
// nothing. Pairs are then converted in order until one fails, keeping those before it: of the
// three pairs in "1:ring:x:4:2:ring" only the first remains, though the third is valid. An index
// that names no record is no failure; it yields an item with an empty name.
TEST_F(GameInfoTextTest, AttachedItemsTextIsReadByTokenPairs)
{
    const std::string ring = std::to_string(mRing);
    const std::string amulet = std::to_string(mAmulet);
    const std::string ringName = "records/items/ring.dbr";
    const std::string amuletName = "records/items/amulet.dbr";
    const struct
    {
        const char* name;
        std::string text;
        mem::vector<std::pair<uint32_t, std::string>> items;
    } rows[] = {
        {"empty", "", {}},
        {"one token", ":5", {}},
        {"three tokens", "5:6:7", {}},
        {"only colons", ":::", {}},
        {"two pairs", ":7:" + ring + ":0:" + amulet, {{7, ringName}, {0, amuletName}}},
        {"stops at the first bad pair", "1:" + ring + ":x:4:2:" + ring, {{1, ringName}}},
        {"empty tokens skipped", "::1::" + amulet + "::", {{1, amuletName}}},
        {"minus wraps", "-1:" + ring, {{0xFFFFFFFFu, ringName}}},
        {"largest word", "4294967295:" + ring, {{0xFFFFFFFFu, ringName}}},
        {"overflow refused", "4294967296:" + ring, {}},
        {"partly numeric refused", "5x:" + ring, {}},
        {"sign alone refused", "-:" + ring, {}},
        {"unknown index", ":3:-1:4:99999", {{3, ""}, {4, ""}}},
        {"index past the signed range", ":3:4294967295:4:2147483648", {{3, ""}, {4, ""}}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The list starts with an item that must vanish in every row, even for an empty text: this
        // reader replaces the list.
        mem::vector<GameInfoAttachedInventoryItem> items = {GameItem(9, "stale")};
        AttachedInventoryFromText(row.text, items);
        ASSERT_EQ(items.size(), row.items.size());
        for (size_t i = 0; i < items.size(); ++i)
        {
            EXPECT_EQ(items[i].value, row.items[i].first);
            EXPECT_EQ(items[i].recordName, row.items[i].second);
            EXPECT_TRUE(items[i].replacementRecordName.empty());
            EXPECT_EQ(items[i].localValue, 0u);
        }
    }
}

TEST_F(GameInfoTextTest, AttachedItemsReadOnlyTheFirst1024Characters)
{
    // Whole pairs padded in front with colons so that the last ends exactly at character 1024.
    const std::string pair = ":1:" + std::to_string(mRing);
    std::string text;
    // Stopping at 1022 leaves at least two colons of padding, which the second half of the test
    // cuts off without touching a pair. With a one-digit index a pair has 4 characters, so 255
    // pairs fill 1020 and 4 colons are added.
    while (text.size() + pair.size() <= 1022)
    {
        text += pair;
    }
    // Counted before the padding goes in, while the length is still a whole number of pairs.
    const size_t fits = text.size() / pair.size();
    text.insert(0, 1024 - text.size(), ':');
    ASSERT_EQ(text.size(), 1024u);
    mem::vector<GameInfoAttachedInventoryItem> items;
    AttachedInventoryFromText(text + pair, items);
    EXPECT_EQ(items.size(), fits);
    // Cut inside a pair: its lone first token makes the count odd, so nothing is read.
    AttachedInventoryFromText(text.substr(2) + pair, items);
    // The list still held the pairs of the first read, so finding it empty shows that a refused
    // text clears it too.
    EXPECT_TRUE(items.empty());
}

// Writing loses which record was replaced: the second item returns with the amulet as its own
// record. The unknown record travels as index -1 and returns without a name, though its value is
// kept.
TEST_F(GameInfoTextTest, AttachedItemsRoundTripKeepsOnlyThePublishedName)
{
    const mem::vector<GameInfoAttachedInventoryItem> sent = {
        GameItem(7, "records/items/ring.dbr"),
        GameItem(11, "records/items/ring.dbr", "records/items/amulet.dbr"),
        GameItem(5, "records/unknown.dbr")};
    mem::vector<GameInfoAttachedInventoryItem> read;
    AttachedInventoryFromText(AttachedInventoryToText(sent), read);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].recordName, "records/items/ring.dbr");
    EXPECT_EQ(read[1].recordName, "records/items/amulet.dbr");
    EXPECT_EQ(read[1].value, 11u);
    EXPECT_EQ(read[2].recordName, "");
    EXPECT_EQ(read[2].value, 5u);
}

// Here a colon ends each number, and digits after the last colon are not read: "4:17:0" gives 4
// and 17, and "7" gives nothing. A bad token is skipped and reading goes on, so "x:5:" still gives
// 5, unlike the item text, which stops there.
TEST(GameInfo, NumberListText)
{
    const struct
    {
        mem::vector<uint32_t> numbers;
        std::string text;
    } written[] = {
        {{}, ""},
        {{4, 17, 0}, "4:17:0:"},
        {{0xFFFFFFFFu, 0x80000000u}, "-1:-2147483648:"},
    };
    for (const auto& row : written)
    {
        EXPECT_EQ(NumberListToText(row.numbers), row.text);
        mem::vector<uint32_t> back;
        NumberListFromText(row.text, back);
        EXPECT_EQ(back, row.numbers) << row.text;
    }

    const struct
    {
        const char* text;
        mem::vector<uint32_t> numbers;
    } read[] = {
        {"4:17:0", {4, 17}}, {"::4::", {4}}, {"x:5:", {5}}, {"4294967296:6:", {6}}, {"7", {}},
    };
    for (const auto& row : read)
    {
        mem::vector<uint32_t> numbers = {1};
        NumberListFromText(row.text, numbers);
        // Takes out the 1 put in beforehand. Had the reader replaced the list, this would remove a
        // number it had read, and the comparison would fail.
        numbers.erase(numbers.begin());
        EXPECT_EQ(numbers, row.numbers) << row.text << " (appended to what the list held)";
    }
}
