/*
 * Checks the lookups from numbers to texts that network logging uses, and the list of packet kinds
 * kept out of the send log. Packet numbers and socket error codes go through separate functions,
 * and each answers with a fixed text when it has no name for a number. FormatNetworkErrorMessage
 * joins a socket error's name to the system's own sentence, if there is one. The functions are
 * called with plain numbers, so no engine or connection is needed.
 */
#include "net/packettype.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

using namespace GAME;

TEST(PacketType, NamesByNumber)
{
    const struct
    {
        int type;
        const char* name;
    } cases[] = {
        // The link kinds and the gap at 15.
        {0, "ClientServerQueryPacket"},
        {14, "FragmentPacket"},
        {15, "Unknown Packet Type"},
        {16, "SteamAuthRequestPacket"},
        // The names that break the pattern.
        {23, "SinglePlayersHeartbeatPacket"},
        {30, "PktType_PartyRequestResponsePacket"},
        {150, "ChatCommandUseSkill"},
        {220, "DebugMessage"},
        // Engine kinds among the game's.
        {33, "SpawnActorPacket"},
        {212, "ServerAnnouncePacket"},
        {217, "VoiceChatPacket"},
        {219, "SkillAugmentUpdateConfigCmdPacket"},
        // Outside the numbering.
        {221, "Unknown Packet Type"},
        {255, "Unknown Packet Type"},
        {-1, "Unknown Packet Type"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(GetPacketTypeAsText(PACKET_TYPE(c.type)), c.name) << c.type;
    }
}

TEST(PacketType, EveryAssignedKindHasItsOwnName)
{
    // The inner loop compares a name with those of the lower numbers only, so each pair is tried
    // once. Number 15 is left out because it has no name of its own.
    for (int type = 0; type < kPacketTypeCount; ++type)
    {
        const std::string name = GetPacketTypeAsText(PACKET_TYPE(type));
        EXPECT_EQ(name == "Unknown Packet Type", type == 15) << type;
        for (int other = 0; other < type; ++other)
        {
            if (type != 15 && other != 15)
            {
                EXPECT_NE(name, GetPacketTypeAsText(PACKET_TYPE(other))) << type << " " << other;
            }
        }
    }
}

TEST(PacketType, SendLogLeavesOutTheFrequentKinds)
{
    const int excluded[] = {7, 8, 21, 22, 23, 24, 25, 128, 129, 217};
    // The range starts below zero and runs past the last assigned number, 220, so numbers without
    // a kind are checked too and must not count as excluded.
    for (int type = -2; type < 300; ++type)
    {
        const bool expected = std::find(std::begin(excluded), std::end(excluded), type) != std::end(excluded);
        EXPECT_EQ(GetPacketTypeIsExcludedFromLog(PACKET_TYPE(type)), expected) << type;
    }
}

TEST(PacketType, SocketErrorNames)
{
    // The codes are Winsock's numbers. The unknown ones lie in gaps, such as 10059, just past the
    // end, such as 11005, or outside the range altogether.
    const struct
    {
        int code;
        const char* name;
    } cases[] = {
        {10004, "WSAEINTR"},          {10035, "WSAEWOULDBLOCK"}, {10054, "WSAECONNRESET"},
        {10060, "WSAETIMEDOUT"},      {10067, "WSAEPROCLIM"},    {10091, "WSASYSNOTREADY"},
        {10093, "WSANOTINITIALISED"}, {10101, "WSAEDISCON"},     {10109, "WSATYPE_NOT_FOUND"},
        {11001, "WSAHOST_NOT_FOUND"}, {11004, "WSANO_DATA"},     {0, "UNKNOWN ERROR"},
        {10059, "UNKNOWN ERROR"},     {10062, "UNKNOWN ERROR"},  {-1, "UNKNOWN ERROR"},
        {10000, "UNKNOWN ERROR"},     {11005, "UNKNOWN ERROR"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(GetErrorAsText(c.code), c.name) << c.code;
    }
}

TEST(PacketType, ErrorMessageIsTheNameFollowedByTheSystemSentence)
{
    // A code the system knows: the name, then its sentence with nothing between.
    const std::string reset = FormatNetworkErrorMessage(10054);
    ASSERT_EQ(reset.rfind("WSAECONNRESET", 0), 0u);
    // 10054 is not an errno value on this system, so the sentence can only match if the code is
    // first turned into ECONNRESET.
    EXPECT_EQ(reset.substr(strlen("WSAECONNRESET")), strerror(ECONNRESET));
    // Codes the system has no text for give the name alone.
    EXPECT_EQ(FormatNetworkErrorMessage(12345), "UNKNOWN ERROR");
    // Zero must not be passed on to the system, which has a text for it that would then follow the
    // name.
    EXPECT_EQ(FormatNetworkErrorMessage(0), "UNKNOWN ERROR");
    // A listed name whose code the system lacks.
    EXPECT_EQ(FormatNetworkErrorMessage(10067), "WSAEPROCLIM");
}
