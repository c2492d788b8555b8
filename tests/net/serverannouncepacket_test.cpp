// The server's answer to a LAN query: its bytes typed out from the layout, its sizes, a full
// round trip that leaves the untravelled fields at their defaults, the password kept out of
// the bytes and the description, every cut refused, and counts that overstate the bytes.
#include "io/localizationmanager.h"
#include "net/enginepacketcreator.h"
#include "net/serverannouncepacket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

using Bytes = std::vector<uint8_t>;

// Joins the pieces typed out by Word, SizedText and WideText, so the order of the Append calls in
// a test is the order of the fields on the wire.
void Append(Bytes& to, const Bytes& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

// Least significant byte first: each cast keeps the low eight bits, so 0x01020304 becomes 04 03 02
// 01. Signed fields are passed as their 32-bit pattern, so -7 becomes F9 FF FF FF.
Bytes Word(uint32_t value)
{
    return {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
}

// The length is a byte count with no terminator: "L" becomes 01 00 00 00 4C, and an empty text is
// still four zero bytes. The cast in the loop keeps characters above 0x7F, such as 0xFF, as single
// bytes.
Bytes SizedText(const std::string& text)
{
    Bytes bytes = Word(uint32_t(text.size()));
    for (const char c : text)
    {
        bytes.push_back(uint8_t(c));
    }
    return bytes;
}

// UTF-16LE units of characters below 0x10000.
Bytes WideText(const std::wstring& text)
{
    // The length counts units, not bytes: a two-character text writes 2 and then four bytes, eight
    // in all. Each unit goes low byte first, so U+20AC becomes AC 20.
    Bytes bytes = Word(uint32_t(text.size()));
    for (const wchar_t unit : text)
    {
        bytes.push_back(uint8_t(unit));
        bytes.push_back(uint8_t(uint32_t(unit) >> 8));
    }
    return bytes;
}

// Takes a non-const packet because preparing also rewrites hasPassword, as the password test
// checks. The bytes are copied out, so the result does not depend on the packet's own buffer
// afterwards.
Bytes Sent(ServerAnnouncePacket& packet)
{
    const uint32_t size = packet.PrepareOutBuffer();
    EXPECT_EQ(size, packet.GetOutBufferSize());
    return Bytes(packet.GetOutBuffer(), packet.GetOutBuffer() + size);
}

// Read from a heap copy of exactly these bytes, so a read past them is caught.
bool Read(ServerAnnouncePacket& packet, const Bytes& bytes)
{
    // At least one byte is allocated, so the cut at zero still passes a pointer to real storage,
    // while the length handed over stays 0.
    const std::unique_ptr<uint8_t[]> copy(new uint8_t[std::max<size_t>(bytes.size(), 1)]);
    std::copy(bytes.begin(), bytes.end(), copy.get());
    return packet.CopyInbound(copy.get(), int32_t(bytes.size()));
}

GameInfoAttachedInventoryItem AnnouncedItem(const std::string& record, const std::string& replacement,
                                            uint32_t value)
{
    GameInfoAttachedInventoryItem item;
    item.recordName = record;
    item.replacementRecordName = replacement;
    item.value = value;
    // Nonzero on purpose: the wire does not carry this value and a reader must show 0, while a
    // copied packet must still show 77. With 0 here the two cases could not be told apart.
    item.localValue = 77;
    return item;
}

// A session with every travelling field set, two players and three items.
ServerAnnouncePacket FullAnnouncement()
{
    ServerAnnouncePacket packet;
    GameInfo& info = packet.gameInfo;
    info.SetGameName(L"Hall of \u00C9chos \u4E2D");
    info.SetModName(std::string("Mod \xE9\x80"));
    info.SetLevelName("levels/world\xFF.wrl");
    // Differs from the two players added below, so a writer that sent the list's length in place
    // of this field would be noticed.
    info.SetNumOfPlayers(3);
    info.SetMaxPlayers(6);
    info.SetGameStartTime(0xDEADBEEFu);
    info.SetMode(2);
    info.SetDifficulty(1);
    info.SetChallenge(1);
    info.SetPlayerLevel(42);
    info.SetLevelRange(8);
    info.SetPvP(true);
    info.SetInstancedLoot(true);
    info.SetEventInProgress(true);
    info.SetPassword(L"Sw0rdfish");
    // Fields that stay on the server.
    info.SetHostName(L"hosting machine");
    info.SetLocalMapPath("C:/maps/secret.map");
    info.SetSurvivalIndex(4);
    info.SetGender(true);
    info.SetTunicColorIndex(9);
    info.SetIsMultiPlayer(true);
    info.SetIsServer(true);
    info.SetJoinedGameIsPvP(true);
    info.SetIsBackup(true);
    info.SetPlayerInfo(std::wstring(L"Local"), "lpc", {AnnouncedItem("records/l.dbr", "", 1)}, 9, "lpt", true,
                       5, "ltag");
    // The second item and the negative level and flag index hold edge values: empty names, all 32
    // bits set, and numbers below zero. The player after this one has empty texts and no numbers,
    // so both filled and empty lists cross the wire.
    info.AddPlayer(
        L"Ann", "pc0",
        {AnnouncedItem("records/ring.dbr", "records/gold ring.dbr", 7), AnnouncedItem("", "", 0xFFFFFFFFu)},
        -3, "pt0", "pf0", {4, 17, 0}, 11, true, -1, "tag0");
    info.AddPlayer(L"Bo\u00F8", "", {AnnouncedItem("records/amulet.dbr", "", 2)}, 60, "", "", {}, 0, false, 3,
                   "");
    packet.serverAddress = IPVNetworkAddress(htonl(INADDR_LOOPBACK), htons(42805));
    packet.version = "v1.1.9.3 (x64)";
    packet.expansionId = "2";
    packet.timestamp = -123456;
    return packet;
}

// Over the wire an item's local value is not carried and reads 0; a copy keeps it.
void ExpectSamePlayers(const mem::vector<GameInfoPlayer>& read, const mem::vector<GameInfoPlayer>& sent,
                       bool overWire = true)
{
    // A fatal assertion leaves just this helper, not the calling test. It has to come before the
    // loop, because the loop runs over one list and indexes both; the item count below is guarded
    // for the same reason.
    ASSERT_EQ(read.size(), sent.size());
    for (size_t i = 0; i < read.size(); ++i)
    {
        SCOPED_TRACE(i);
        const GameInfoPlayer& a = read[i];
        const GameInfoPlayer& b = sent[i];
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.pcText, b.pcText);
        EXPECT_EQ(a.pmFlag, b.pmFlag);
        EXPECT_EQ(a.level, b.level);
        EXPECT_EQ(a.ptText, b.ptText);
        EXPECT_EQ(a.pfText, b.pfText);
        EXPECT_EQ(a.pqNumbers, b.pqNumbers);
        EXPECT_EQ(a.ilNumber, b.ilNumber);
        EXPECT_EQ(a.flagIndex, b.flagIndex);
        EXPECT_EQ(a.cinematicStringTag, b.cinematicStringTag);
        ASSERT_EQ(a.attachedItems.size(), b.attachedItems.size());
        for (size_t j = 0; j < a.attachedItems.size(); ++j)
        {
            EXPECT_EQ(a.attachedItems[j].recordName, b.attachedItems[j].recordName);
            EXPECT_EQ(a.attachedItems[j].replacementRecordName, b.attachedItems[j].replacementRecordName);
            EXPECT_EQ(a.attachedItems[j].value, b.attachedItems[j].value);
            // The two modes expect different things of the same field: 0 after a trip over the
            // wire, the source's own 77 after a copy.
            EXPECT_EQ(a.attachedItems[j].localValue, overWire ? 0u : b.attachedItems[j].localValue);
        }
    }
}

} // namespace

// The expected bytes are put together by hand, then compared with what the packet writes and also
// fed to the reader. A mistake shared by writer and reader would pass a round trip but fails here.
TEST(ServerAnnouncePacket, BytesFollowTheLayout)
{
    ServerAnnouncePacket packet;
    GameInfo& info = packet.gameInfo;
    info.SetGameName(L"G\u20AC");
    info.SetModName(std::string("m\x80"));
    info.SetLevelName("L");
    info.SetNumOfPlayers(1);
    info.SetMaxPlayers(4);
    info.SetGameStartTime(0x01020304u);
    info.SetMode(5);
    info.SetDifficulty(2);
    info.SetChallenge(1);
    info.SetPlayerLevel(30);
    info.SetLevelRange(7);
    info.SetAutoParty(true);
    info.SetHardcore(true);
    // The argument order is not the wire order. The items come third here but are written last in
    // the player's record, and the true passed ninth is written third, as a single byte after the
    // second text.
    info.AddPlayer(L"P", "c", {AnnouncedItem("a", "b", 5)}, -7, "t", "", {3, 0xFFFFFFFFu}, 9, true, -1, "g");
    packet.serverAddress = IPVNetworkAddress(htonl(INADDR_LOOPBACK), htons(42805));
    packet.version = "v";
    packet.expansionId = "0";
    packet.timestamp = -2;

    Bytes payload;
    Append(payload, WideText(L"G\u20AC"));
    // The mod name travels wide, from the sender's code page: 0x80 is the euro sign.
    Append(payload, WideText(L"m\u20AC"));
    Append(payload, SizedText("L"));
    for (const uint32_t word : {1u, 4u})
    {
        Append(payload, Word(word));
    }
    // The address block has a fixed width of 128 bytes whatever the address. It is taken from the
    // packet itself, so the comparison pins its place and width, and the ToString check after
    // reading covers its meaning.
    const uint8_t* address = packet.serverAddress.GetAddressAsSockAddr()->bytes;
    payload.insert(payload.end(), address, address + 128);
    // In order: game start time, mode, difficulty, challenge, player level and level range. The
    // values all differ, so two swapped fields change the bytes.
    for (const uint32_t word : {0x01020304u, 5u, 2u, 1u, 30u, 7u})
    {
        Append(payload, Word(word));
    }
    // pvp, auto party, instanced loot, hardcore, event in progress, password required.
    Append(payload, {0, 1, 0, 1, 0, 0});
    Append(payload, SizedText("v"));
    Append(payload, SizedText("0"));
    Append(payload, Word(1));
    Append(payload, WideText(L"P"));
    Append(payload, SizedText("c"));
    Append(payload, {1});
    Append(payload, Word(uint32_t(-7)));
    Append(payload, SizedText("t"));
    Append(payload, SizedText(""));
    // The count of numbers comes directly before the numbers, and so does the item count further
    // down. A reader must take each count before it can know where the next field begins.
    Append(payload, Word(2));
    Append(payload, Word(3));
    Append(payload, Word(0xFFFFFFFFu));
    Append(payload, Word(9));
    Append(payload, Word(uint32_t(-1)));
    Append(payload, SizedText("g"));
    Append(payload, Word(1));
    Append(payload, SizedText("a"));
    Append(payload, SizedText("b"));
    Append(payload, Word(5));
    // The timestamp follows the whole player list, so its offset moves with the number and size of
    // the players.
    Append(payload, Word(uint32_t(-2)));

    // The size covers the 16-byte header as well as the payload. Here the payload is 273 bytes,
    // giving 289, or 0x0121, which the header holds as 21 01.
    const uint32_t size = 16 + uint32_t(payload.size());
    // Size, kind 212, host 0 and not out of band, sequence and authentication words zero.
    Bytes expected = {uint8_t(size), uint8_t(size >> 8), 212, 0};
    expected.resize(16, 0);
    Append(expected, payload);
    EXPECT_EQ(Sent(packet), expected);
    EXPECT_EQ(packet.GetPacketClass(), kPacketClassSystem);
    EXPECT_EQ(packet.GetType(), kServerAnnouncePacket);
    EXPECT_FALSE(packet.GetHeader().outOfBand);

    ServerAnnouncePacket read;
    // Reads the typed bytes rather than the packet's own output, so the reader is held to the
    // layout independently of the writer.
    ASSERT_TRUE(Read(read, expected));
    EXPECT_EQ(read.gameInfo.GetModName(), "m\x80");
    EXPECT_EQ(read.gameInfo.GetGameName(), L"G\u20AC");
    EXPECT_EQ(read.serverAddress.ToString(), "127.0.0.1:42805");
    EXPECT_TRUE(read.gameInfo.GetHardcore());
    EXPECT_EQ(read.timestamp, -2);
}

// The smallest packet is 210 bytes: a 16-byte header, 12 for three empty texts, 8 for the two
// player numbers, 128 for the address, 24 for six words, 6 flags, 8 for two more empty texts, 4
// for the player count and 4 for the timestamp. Version and expansion texts of 14 and 1 characters
// raise it to 225.
TEST(ServerAnnouncePacket, SizesGrowByRecordAndItem)
{
    // The game name is cleared explicitly, so the sizes do not depend on the name a new record
    // starts with.
    const auto blank = []
    {
        ServerAnnouncePacket packet;
        packet.gameInfo.SetGameName(L"");
        return packet;
    };
    const struct
    {
        const char* name;
        int players;
        int itemsEach;
        const char* version;
        const char* expansion;
        uint32_t size;
    } rows[] = {
        {"empty texts, no players", 0, 0, "", "", 210},
        {"released version and base game", 0, 0, "v1.1.9.3 (x64)", "0", 225},
        {"one bare player", 1, 0, "", "", 210 + 41},
        {"three bare players", 3, 0, "", "", 210 + 3 * 41},
        {"two players of two items", 2, 2, "", "", 210 + 2 * 41 + 4 * 12},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        ServerAnnouncePacket packet = blank();
        packet.version = row.version;
        packet.expansionId = row.expansion;
        for (int i = 0; i < row.players; ++i)
        {
            // A bare player takes 41 bytes: ten four-byte words, five of them lengths of empty
            // texts, and one flag byte. Each default item adds 12, two empty texts and a value, so
            // two players of two items add 82 + 48.
            packet.gameInfo.AddPlayer(L"", "",
                                      mem::vector<GameInfoAttachedInventoryItem>(size_t(row.itemsEach)), 1,
                                      "", "", {}, 0, false, 0, "");
        }
        const Bytes bytes = Sent(packet);
        EXPECT_EQ(bytes.size(), row.size);
        // The header's size is 16 bits, low byte first, and must agree with the number of bytes
        // produced.
        EXPECT_EQ(uint32_t(bytes[0] | bytes[1] << 8), row.size);
        ServerAnnouncePacket read;
        EXPECT_TRUE(Read(read, bytes));
        EXPECT_EQ(read.gameInfo.GetPlayers().size(), size_t(row.players));
    }
}

TEST(ServerAnnouncePacket, RoundTripCarriesTheSessionAndNothingPrivate)
{
    ServerAnnouncePacket sent = FullAnnouncement();
    const Bytes bytes = Sent(sent);
    ServerAnnouncePacket read;
    ASSERT_TRUE(Read(read, bytes));

    const GameInfo& a = read.gameInfo;
    const GameInfo& b = sent.gameInfo;
    EXPECT_EQ(a.GetGameName(), b.GetGameName());
    EXPECT_EQ(a.GetModName(), b.GetModName());
    EXPECT_EQ(a.GetLevelName(), b.GetLevelName());
    EXPECT_EQ(a.GetNumOfPlayers(), 3u) << "travels apart from the list's length";
    EXPECT_EQ(a.GetMaxPlayers(), 6u);
    EXPECT_EQ(a.GetGameStartTime(), 0xDEADBEEFu);
    EXPECT_EQ(a.GetMode(), 2u);
    EXPECT_EQ(a.GetDifficulty(), 1u);
    EXPECT_EQ(a.GetChallenge(), 1u);
    EXPECT_EQ(a.GetPlayerLevel(), 42u);
    EXPECT_EQ(a.GetLevelRange(), 8u);
    EXPECT_TRUE(a.GetPvP());
    EXPECT_FALSE(a.GetAutoParty());
    EXPECT_TRUE(a.GetInstancedLoot());
    EXPECT_FALSE(a.GetHardcore());
    EXPECT_TRUE(a.GetEventInProgress());
    EXPECT_TRUE(read.hasPassword);
    EXPECT_EQ(read.serverAddress.ToString(), "127.0.0.1:42805");
    EXPECT_EQ(read.version, "v1.1.9.3 (x64)");
    EXPECT_EQ(read.expansionId, "2");
    EXPECT_EQ(read.timestamp, -123456);
    ExpectSamePlayers(a.GetPlayers(), b.GetPlayers());
    EXPECT_EQ(a.GetPlayers()[0].attachedItems[0].replacementRecordName, "records/gold ring.dbr")
        << "both names arrive as sent";

    // What stays on the server reads as a new record has it.
    const GameInfo fresh;
    // Compared with a new record instead of a literal, so the check holds whatever host name a new
    // record starts with.
    EXPECT_EQ(a.GetHostName(), fresh.GetHostName());
    EXPECT_EQ(a.GetLocalMapPath(), "");
    EXPECT_EQ(a.GetSurvivalIndex(), -1);
    EXPECT_FALSE(a.GetGender());
    EXPECT_EQ(a.GetTunicColorIndex(), 0);
    EXPECT_TRUE(a.GetIsSinglePlayer());
    EXPECT_FALSE(a.GetIsServer());
    EXPECT_FALSE(a.GetJoinedGameIsPvP());
    EXPECT_FALSE(a.GetIsBackup());
    EXPECT_TRUE(a.GetPassword().empty());
    EXPECT_TRUE(a.GetPlayerName().empty());
    EXPECT_EQ(a.GetPlayerFlagIndex(), 0);

    // Players read are appended to those the record already held.
    ServerAnnouncePacket again;
    again.gameInfo.AddPlayer(L"Already", "", {}, 1, "", "", {}, 0, false, 0, "");
    ASSERT_TRUE(Read(again, bytes));
    ASSERT_EQ(again.gameInfo.GetPlayers().size(), 3u);
    EXPECT_EQ(again.gameInfo.GetPlayers()[0].name, L"Already");
    EXPECT_EQ(again.gameInfo.GetPlayers()[2].name, L"Bo\u00F8");
}

TEST(ServerAnnouncePacket, PasswordIsAnnouncedOnlyAsAFlag)
{
    // Holds for empty game, mod and level names: the header, three lengths, two player numbers,
    // the address, six words and the five flags before this one put it at 193. A text in any of
    // those names would move it.
    const size_t flagOffset = 16 + 4 + 4 + 4 + 4 + 4 + 128 + 6 * 4 + 5;
    const struct
    {
        const wchar_t* password;
        bool staleFlag;
        uint8_t byte;
    } rows[] = {
        {L"", false, 0},
        {L"", true, 0},
        {L"x", false, 1},
        {L"Sw0rdfish", false, 1},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(::testing::Message() << "password of " << std::wcslen(row.password));
        ServerAnnouncePacket packet;
        packet.gameInfo.SetGameName(L"");
        packet.gameInfo.SetPassword(row.password);
        // Set before sending to show that the flag is worked out from the password each time: the
        // row with an empty password and a stale true must still send 0 and leave hasPassword
        // false.
        packet.hasPassword = row.staleFlag;
        const Bytes bytes = Sent(packet);
        ASSERT_GT(bytes.size(), flagOffset);
        EXPECT_EQ(bytes[flagOffset], row.byte);
        EXPECT_EQ(packet.hasPassword, row.byte == 1);
    }

    ServerAnnouncePacket full = FullAnnouncement();
    const Bytes bytes = Sent(full);
    const std::string asText(bytes.begin(), bytes.end());
    const Bytes wide = WideText(L"Sw0rdfish");
    EXPECT_EQ(asText.find("Sw0rdfish"), std::string::npos);
    // Skips the four length bytes, so the characters would be found even behind a different
    // length. Returning the end iterator is how std::search reports no match.
    EXPECT_EQ(std::search(bytes.begin(), bytes.end(), wide.begin() + 4, wide.end()), bytes.end());
    for (const bool offsetIndex : {false, true})
    {
        EXPECT_EQ(full.GetPacketDescription(offsetIndex).find("Sw0rdfish"), std::string::npos);
    }
}

TEST(ServerAnnouncePacket, DescriptionListsTheSessionSummary)
{
    ServerAnnouncePacket packet = FullAnnouncement();
    // The full announcement leaves auto party off, so it is switched on here to give both of the
    // last two lines the value true.
    packet.gameInfo.SetAutoParty(true);
    packet.PrepareOutBuffer();
    const std::string description = packet.GetPacketDescription(false);
    // The description is narrow text: U+00C9 becomes the single byte C9, while U+4E2D has no such
    // byte and shows as a question mark. The literal is split after \xC9 because the c of "chos"
    // is a hex digit and would be taken into the escape.
    const std::string lines = "Game Info: \r\n"
                              "    Game Name: Hall of \xC9"
                              "chos ?\r\n"
                              "    Level Name: levels/world\xFF.wrl\r\n"
                              "    Number of Players: 3\r\n"
                              "    Max. Players: 6\r\n"
                              "\r\n"
                              "Server Address: 127.0.0.1:42805\r\n"
                              "Timestamp: -123456\r\n"
                              "    Auto Party: true\r\n"
                              "    Instanced Loot: true\r\n";
    // Must stop the test when the text is too short, since the unsigned subtraction on the next
    // line would wrap and substr would throw.
    ASSERT_GE(description.size(), lines.size());
    EXPECT_EQ(description.substr(description.size() - lines.size()), lines);
    // Searching backwards from position 0 can match at the start alone, so this is a prefix test.
    EXPECT_EQ(description.rfind("0,PacketHeader:", 0), 0u);
    EXPECT_NE(description.find("PacketType: ServerAnnouncePacket\r\n"), std::string::npos);

    // With the offset index: the header block's nine lines and these ten, five numbers each.
    const std::string indexed = packet.GetPacketDescription(true);
    // Nineteen lines of five numbers give 95; the blank line in the summary counts as one of its
    // ten.
    EXPECT_EQ(indexed.rfind("95,", 0), 0u);
    EXPECT_EQ(indexed.substr(indexed.size() - lines.size()), lines);
}

TEST(ServerAnnouncePacket, CopiesAreDeepAndTheCreatorMakesIt)
{
    const ServerAnnouncePacket original = FullAnnouncement();
    ServerAnnouncePacket copy(original);
    ServerAnnouncePacket assigned;
    // Gives the target a player of its own, so an assignment that appended instead of replacing
    // would leave three players and fail the size check.
    assigned.gameInfo.AddPlayer(L"Gone", "", {}, 1, "", "", {}, 0, false, 0, "");
    assigned = original;
    for (ServerAnnouncePacket* packet : {&copy, &assigned})
    {
        ExpectSamePlayers(packet->gameInfo.GetPlayers(), original.gameInfo.GetPlayers(), false);
        EXPECT_EQ(packet->gameInfo.GetPassword(), L"Sw0rdfish");
        EXPECT_EQ(packet->version, original.version);
        EXPECT_EQ(packet->timestamp, original.timestamp);
        EXPECT_EQ(packet->GetPacketClass(), kPacketClassSystem);
        // Changes each copy in place after it has been compared. If the item lists were shared,
        // the change would reach the original and show in the check after the loop.
        packet->gameInfo.GetPlayers()[0].attachedItems[0].recordName = "changed";
    }
    EXPECT_EQ(original.gameInfo.GetPlayers()[0].attachedItems[0].recordName, "records/ring.dbr");

    const std::unique_ptr<NetPacket> made(CreateEnginePacket(kServerAnnouncePacket));
    // The cast yields null both for another packet type and for a null result, so either one ends
    // the test before the pointer is used below.
    ASSERT_NE(dynamic_cast<ServerAnnouncePacket*>(made.get()), nullptr);
    EXPECT_EQ(made->GetPacketClass(), kPacketClassSystem);
    const ServerAnnouncePacket fresh;
    EXPECT_EQ(fresh.timestamp, 0);
    EXPECT_FALSE(fresh.hasPassword);
    EXPECT_FALSE(fresh.serverAddress.IsValid());
}

TEST(ServerAnnouncePacket, EveryCutAndOverstatedCountIsRefused)
{
    ServerAnnouncePacket sent = FullAnnouncement();
    const Bytes bytes = Sent(sent);
    // Runs from no bytes up to one short of the whole. The last cuts remove part of the timestamp,
    // so even a packet with its players complete must be refused.
    for (size_t cut = 0; cut < bytes.size(); ++cut)
    {
        ServerAnnouncePacket read;
        EXPECT_FALSE(Read(read, Bytes(bytes.begin(), bytes.begin() + ptrdiff_t(cut)))) << "cut at " << cut;
        // A refused read may leave behind players it had already taken in, so the bound is the two
        // that were sent, not zero.
        EXPECT_LE(read.gameInfo.GetPlayers().size(), 2u);
    }

    // Offsets of the counts in the full announcement.
    const size_t playerCount = 16 + WideText(sent.gameInfo.GetGameName()).size() +
                               WideText(L"Mod \u00E9\u20AC").size() +
                               SizedText(sent.gameInfo.GetLevelName()).size() + 8 + 128 + 24 + 6 +
                               SizedText(sent.version).size() + SizedText(sent.expansionId).size();
    // Checks the computed offset against the known count before anything is overwritten; the same
    // is done for the three numbers and the two items. A layout change then fails here instead of
    // letting the rows patch some other field.
    ASSERT_EQ(bytes[playerCount], 2);
    const size_t firstPlayer = playerCount + 4;
    const size_t numbers = firstPlayer + WideText(L"Ann").size() + SizedText("pc0").size() + 1 + 4 +
                           SizedText("pt0").size() + SizedText("pf0").size();
    ASSERT_EQ(bytes[numbers], 3);
    const size_t items = numbers + 4 + 3 * 4 + 4 + 4 + SizedText("tag0").size();
    ASSERT_EQ(bytes[items], 2);
    // The large counts are chosen for 32-bit arithmetic: 0x40000000 numbers of 4 bytes wrap to 0,
    // and 0x15555556 items of 12 bytes wrap to 8, so a check on the wrapped product would accept
    // them. With a count of 3, the third player would have just the four timestamp bytes to read
    // from.
    const struct
    {
        const char* name;
        size_t offset;
        uint32_t count;
    } rows[] = {
        {"player count of all ones", playerCount, 0xFFFFFFFFu},
        {"one player too many", playerCount, 3},
        {"number count of all ones", numbers, 0xFFFFFFFFu},
        {"number count past the bytes", numbers, 0x40000000u},
        {"item count of all ones", items, 0xFFFFFFFFu},
        {"item count past the bytes", items, 0x15555556u},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Each row starts from the intact bytes and overwrites four of them in place. The length
        // and the header's size stay right, so the count alone is what the reader must refuse.
        Bytes changed = bytes;
        const Bytes word = Word(row.count);
        std::copy(word.begin(), word.end(), changed.begin() + ptrdiff_t(row.offset));
        ServerAnnouncePacket read;
        EXPECT_FALSE(Read(read, changed));
        EXPECT_LE(read.gameInfo.GetPlayers().size(), 2u);
    }
}
