/*
 * Converts a session's names between narrow and wide text, fills its player records, works out its
 * level limits and difficulty answers, and writes and reads the two listing texts. The session
 * methods work on the object's own fields, except the difficulty question, which goes to the
 * engine's session when there is one. The text functions are free functions sharing one number
 * format, with AppendSigned and ParseNumber as its two halves. The attached-items pair also needs
 * the game database, and still works without it, losing only the record names.
 */
#include "net/gameinfo.h"

#include "engine/engine.h"
#include "engine/uncategorisedlog.h"
#include "io/databasearchive.h"
#include "io/localizationmanager.h"

#include <algorithm>
#include <limits>
#include <string_view>

namespace GAME
{

namespace
{

const wchar_t kDefaultServerName[] = L"Korvanth Server";
constexpr int32_t kMinLevel = 1;
constexpr int32_t kMaxLevel = 200;

// A whole token of decimal digits, optionally after a minus that wraps the value, which must
// fit 32 bits.
bool ParseNumber(std::string_view token, uint32_t& out)
{
    const bool negative = !token.empty() && token.front() == '-';
    if (negative)
    {
        token.remove_prefix(1);
    }
    // Catches an empty token and a lone minus alike.
    if (token.empty())
    {
        return false;
    }
    // The 64-bit sum is checked after every digit, so it cannot overflow however long the token
    // is: 4294967295 passes and 4294967296 fails.
    uint64_t value = 0;
    for (const char c : token)
    {
        if (c < '0' || c > '9')
        {
            return false;
        }
        value = value * 10 + uint64_t(c - '0');
        if (value > std::numeric_limits<uint32_t>::max())
        {
            return false;
        }
    }
    // "-1" becomes 4,294,967,295, the value AppendSigned prints as "-1".
    out = negative ? 0u - uint32_t(value) : uint32_t(value);
    return true;
}

void AppendSigned(std::string& text, uint32_t value)
{
    text += std::to_string(int32_t(value));
}

DatabaseArchive* GameDatabase()
{
    // Null before the engine exists; both callers test for it.
    return gEngine != nullptr ? gEngine->GetDatabaseArchive() : nullptr;
}

} // namespace

GameInfo::GameInfo() : mGameName(kDefaultServerName), mHostName(kDefaultServerName) {}

void GameInfo::SetGameNameFromStr(const std::string& name)
{
    mGameName.clear();
    mGameName.reserve(name.size());
    for (const char c : name)
    {
        // The byte 0xE9 is -23 as a signed char and becomes the unit 0xFFE9. The step through
        // uint16_t keeps the sign from spreading further where wchar_t is wider than 16 bits.
        mGameName.push_back(wchar_t(uint16_t(int16_t(static_cast<signed char>(c)))));
    }
}

std::string GameInfo::GetGameNameAsStr() const
{
    std::string name;
    name.reserve(mGameName.size());
    for (const wchar_t unit : mGameName)
    {
        // Undoes SetGameNameFromStr exactly, 0xFFE9 giving 0xE9 again. A name set as wide text can
        // lose information: 0x0141 comes out as 0x41.
        name.push_back(char(uint8_t(unit)));
    }
    return name;
}

void GameInfo::SetLevelName(const std::wstring& name)
{
    mLevelName = LocalizationManager::ToChar(name);
}

void GameInfo::GetLevelName(std::wstring& out) const
{
    out = LocalizationManager::ToWChar(mLevelName);
}

void GameInfo::SetModName(const std::wstring& name)
{
    mModName = LocalizationManager::ToChar(name);
}

void GameInfo::GetModName(std::wstring& out) const
{
    out = LocalizationManager::ToWChar(mModName);
}

void GameInfo::SetPlayerInfo(const std::string& name, const std::string& pcText,
                             const mem::vector<GameInfoAttachedInventoryItem>& attachedItems, int32_t level,
                             const std::string& ptText, bool pmFlag, int32_t flagIndex,
                             const std::string& cinematicStringTag)
{
    SetPlayerInfo(LocalizationManager::ToWChar(name), pcText, attachedItems, level, ptText, pmFlag, flagIndex,
                  cinematicStringTag);
}

void GameInfo::SetPlayerInfo(const std::wstring& name, const std::string& pcText,
                             const mem::vector<GameInfoAttachedInventoryItem>& attachedItems, int32_t level,
                             const std::string& ptText, bool pmFlag, int32_t flagIndex,
                             const std::string& cinematicStringTag)
{
    mPlayerInfo.name = name;
    mPlayerInfo.pcText = pcText;
    mPlayerInfo.attachedItems = attachedItems;
    mPlayerInfo.level = level;
    mPlayerInfo.ptText = ptText;
    mPlayerInfo.pmFlag = pmFlag;
    mPlayerInfo.flagIndex = flagIndex;
    mPlayerInfo.cinematicStringTag = cinematicStringTag;
}

void GameInfo::GetPlayerName(std::string& out) const
{
    out = LocalizationManager::ToChar(mPlayerInfo.name);
}

void GameInfo::AddPlayer(const std::wstring& name, const std::string& pcText,
                         const mem::vector<GameInfoAttachedInventoryItem>& attachedItems, int32_t level,
                         const std::string& ptText, const std::string& pfText,
                         const mem::vector<uint32_t>& pqNumbers, uint32_t ilNumber, bool pmFlag,
                         int32_t flagIndex, const std::string& cinematicStringTag)
{
    // Names are not checked for duplicates: adding one twice gives two records, and RemovePlayer
    // then takes the earlier. The reference holds only until the list next changes.
    GameInfoPlayer& player = mPlayers.emplace_back();
    player.name = name;
    player.pcText = pcText;
    player.attachedItems = attachedItems;
    player.level = level;
    player.ptText = ptText;
    player.pfText = pfText;
    player.pqNumbers = pqNumbers;
    player.ilNumber = ilNumber;
    player.pmFlag = pmFlag;
    player.flagIndex = flagIndex;
    player.cinematicStringTag = cinematicStringTag;
}

void GameInfo::RemovePlayer(const std::wstring& name)
{
    const auto it = std::find_if(mPlayers.begin(), mPlayers.end(),
                                 [&name](const GameInfoPlayer& player) { return player.name == name; });
    if (it != mPlayers.end())
    {
        mPlayers.erase(it);
    }
}

uint32_t GameInfo::GetMinLevel() const
{
    // Signed 32-bit arithmetic, wrapping as the stored words do.
    const int32_t level = int32_t(mPlayerLevel - mLevelRange);
    // The signed type matters: level 3 with range 5 gives -2 and so 1, where the unsigned
    // difference would pass for a level above four billion. Level 50 gives 45.
    return level <= kMinLevel ? uint32_t(kMinLevel) : uint32_t(level);
}

uint32_t GameInfo::GetMaxLevel() const
{
    const int32_t level = int32_t(mPlayerLevel + mLevelRange);
    // Level 198 with range 5 gives 203, cut to 200; level 50 gives 55.
    return level >= kMaxLevel ? uint32_t(kMaxLevel) : uint32_t(level);
}

bool GameInfo::GetIsPlayingAtLeastThisDifficulty(DisplayedDifficulty level) const
{
    // While an engine exists, its GetGameInfo must not be null.
    const GameInfo& session = gEngine != nullptr ? *gEngine->GetGameInfo() : *this;
    switch (level)
    {
    case kFirstDifficulty:
        return true;
    case kChallengeDifficulty:
        // From difficulty 1 upwards this holds with the challenge off too; at difficulty 0 the
        // challenge must be exactly 1.
        return session.mDifficulty >= 1 || session.mChallenge == 1;
    case kSecondDifficulty:
        return session.mDifficulty >= 1;
    case kThirdDifficulty:
        return session.mDifficulty == 2;
    }
    // Reached only by a value outside the enumeration, since each case above returns.
    LogUncategorised(kLogError, "GameInfo: Invalid diffLevel");
    return false;
}

std::string AttachedInventoryToText(const mem::vector<GameInfoAttachedInventoryItem>& items)
{
    const DatabaseArchive* database = GameDatabase();
    std::string text;
    for (const GameInfoAttachedInventoryItem& item : items)
    {
        const std::string& name =
            item.replacementRecordName.empty() ? item.recordName : item.replacementRecordName;
        // The string form of the lookup: the C-string one caches by address, and these are
        // transient.
        const int index = database != nullptr ? database->GetStringTable().FindIndex(name) : -1;
        // The colon goes before each field, so an item of value 7 with an unknown record reads
        // ":7:-1". The empty piece this leaves at the front is skipped on reading.
        text += ':';
        AppendSigned(text, item.value);
        text += ':';
        text += std::to_string(index);
    }
    return text;
}

void AttachedInventoryFromText(const std::string& text, mem::vector<GameInfoAttachedInventoryItem>& items)
{
    // Cleared before any check, so a refused text leaves an empty list and not the previous one.
    items.clear();
    const std::string_view window = std::string_view(text).substr(0, kMaxListingText);
    mem::vector<std::string_view> tokens;
    size_t start = 0;
    // For ":7:12" the first colon yields nothing, then come "7" and "12". The last token ends at
    // the window's size, 5, which moves start to 6 and ends the loop.
    while (start <= window.size())
    {
        const size_t colon = std::min(window.find(':', start), window.size());
        if (colon > start)
        {
            tokens.push_back(window.substr(start, colon - start));
        }
        start = colon + 1;
    }
    // An odd count would leave a value without its index, so the whole text is refused.
    if (tokens.empty() || tokens.size() % 2 != 0)
    {
        return;
    }
    const DatabaseArchive* database = GameDatabase();
    for (size_t i = 0; i < tokens.size(); i += 2)
    {
        uint32_t value = 0;
        uint32_t index = 0;
        // Both numbers are read before an item is made, so a bad pair leaves no half-filled item;
        // the items before it stay.
        if (!ParseNumber(tokens[i], value) || !ParseNumber(tokens[i + 1], index))
        {
            return;
        }
        GameInfoAttachedInventoryItem& item = items.emplace_back();
        item.value = value;
        const char* name = database != nullptr ? database->GetString(int32_t(index)) : nullptr;
        // An item whose index has no string is still kept with its value, so the list's length
        // survives.
        if (name != nullptr)
        {
            item.recordName = name;
        }
    }
}

std::string NumberListToText(const mem::vector<uint32_t>& numbers)
{
    std::string text;
    for (const uint32_t number : numbers)
    {
        AppendSigned(text, number);
        // The colon follows the last number too, because NumberListFromText takes only what a
        // colon ends.
        text += ':';
    }
    return text;
}

void NumberListFromText(const std::string& text, mem::vector<uint32_t>& numbers)
{
    const std::string_view rest(text);
    size_t start = 0;
    // From "4:x::17:9" this appends 4 and 17: "x" is no number, the piece after it is empty, and
    // nothing ends the 9.
    for (size_t colon = rest.find(':'); colon != std::string_view::npos; colon = rest.find(':', start))
    {
        uint32_t number = 0;
        if (colon > start && ParseNumber(rest.substr(start, colon - start), number))
        {
            numbers.push_back(number);
        }
        start = colon + 1;
    }
}

} // namespace GAME
