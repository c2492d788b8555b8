#pragma once
// One multiplayer session as the network sees it: the game this engine hosts or joined, or one
// a server browser heard of. Besides the session fields it keeps the local player and the list
// of players, each with the items a server list shows on them.
//
// Two text forms carry the lists as listing values:
// - attached items: ":value:index" per item, the index that of the item's record name in the
//   game database's string table (-1 when unknown), e.g. ":7:1203:0:88";
// - number list: every number followed by ':', e.g. "4:17:0:".
// Both print the 32 bits as signed decimal and read a leading minus back by wrapping.
#include "engine/core/containers.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace GAME
{

class GameInfoAttachedInventoryItem
{
public:
    GameInfoAttachedInventoryItem() = default;
    GameInfoAttachedInventoryItem(const GameInfoAttachedInventoryItem&) = default;
    GameInfoAttachedInventoryItem& operator=(const GameInfoAttachedInventoryItem&) = default;
    virtual ~GameInfoAttachedInventoryItem() = default;

    // Kept on this machine only: neither text form nor packet carries it.
    uint32_t localValue = 0;
    std::string recordName;
    // Published in place of recordName when set.
    std::string replacementRecordName;
    uint32_t value = 0;
};

class GameInfoPlayer
{
public:
    GameInfoPlayer() = default;
    GameInfoPlayer(const GameInfoPlayer&) = default;
    GameInfoPlayer& operator=(const GameInfoPlayer&) = default;
    virtual ~GameInfoPlayer() = default;

    // The texts are the game's own; the engine only carries them.
    mem::vector<GameInfoAttachedInventoryItem> attachedItems;
    std::wstring name;
    std::string pcText;
    std::string cinematicStringTag;
    std::string ptText;
    std::string pfText;
    mem::vector<uint32_t> pqNumbers;
    uint32_t ilNumber = 0;
    int32_t flagIndex = 0;
    int32_t level = 1;
    bool pmFlag = false;
};

class GameInfo
{
public:
    // The difficulty a player is shown: the first (always reached), the first with the challenge
    // on, the second and the third.
    enum DisplayedDifficulty : int32_t
    {
        kFirstDifficulty = 0,
        kChallengeDifficulty = 1,
        kSecondDifficulty = 2,
        kThirdDifficulty = 3,
    };

    GameInfo();
    GameInfo(const GameInfo&) = default;
    GameInfo& operator=(const GameInfo&) = default;
    virtual ~GameInfo() = default;

    void SetGameName(const std::wstring& name) { mGameName = name; }
    const std::wstring& GetGameName() const { return mGameName; }
    // Byte by byte, each byte sign-extended to a 16-bit unit: no code page is involved.
    void SetGameNameFromStr(const std::string& name);
    // The low 8 bits of each unit.
    std::string GetGameNameAsStr() const;
    void SetHostName(const std::wstring& name) { mHostName = name; }
    const std::wstring& GetHostName() const { return mHostName; }

    // The wide forms convert through the system code page.
    void SetLevelName(const std::string& name) { mLevelName = name; }
    void SetLevelName(const std::wstring& name);
    const std::string& GetLevelName() const { return mLevelName; }
    void GetLevelName(std::wstring& out) const;
    void SetModName(const std::string& name) { mModName = name; }
    void SetModName(const std::wstring& name);
    const std::string& GetModName() const { return mModName; }
    void GetModName(std::wstring& out) const;
    void SetLocalMapPath(const std::string& path) { mLocalMapPath = path; }
    const std::string& GetLocalMapPath() const { return mLocalMapPath; }
    void SetSurvivalIndex(int32_t index) { mSurvivalIndex = index; }
    int32_t GetSurvivalIndex() const { return mSurvivalIndex; }

    // The local player; pfText, pqNumbers and ilNumber stay as they are. The narrow name
    // converts through the system code page.
    void SetPlayerInfo(const std::string& name, const std::string& pcText,
                       const mem::vector<GameInfoAttachedInventoryItem>& attachedItems, int32_t level,
                       const std::string& ptText, bool pmFlag, int32_t flagIndex,
                       const std::string& cinematicStringTag);
    void SetPlayerInfo(const std::wstring& name, const std::string& pcText,
                       const mem::vector<GameInfoAttachedInventoryItem>& attachedItems, int32_t level,
                       const std::string& ptText, bool pmFlag, int32_t flagIndex,
                       const std::string& cinematicStringTag);
    const std::wstring& GetPlayerName() const { return mPlayerInfo.name; }
    void GetPlayerName(std::string& out) const;
    const std::string& GetPlayerCinematicStringTag() const { return mPlayerInfo.cinematicStringTag; }
    int32_t GetPlayerFlagIndex() const { return mPlayerInfo.flagIndex; }

    // Appends a record of exactly these values.
    void AddPlayer(const std::wstring& name, const std::string& pcText,
                   const mem::vector<GameInfoAttachedInventoryItem>& attachedItems, int32_t level,
                   const std::string& ptText, const std::string& pfText,
                   const mem::vector<uint32_t>& pqNumbers, uint32_t ilNumber, bool pmFlag, int32_t flagIndex,
                   const std::string& cinematicStringTag);
    // The first player of exactly that name (case counts); the others keep their order.
    void RemovePlayer(const std::wstring& name);
    void ClearPlayerList() { mPlayers.clear(); }
    mem::vector<GameInfoPlayer>& GetPlayers() { return mPlayers; }
    const mem::vector<GameInfoPlayer>& GetPlayers() const { return mPlayers; }

    void SetGender(bool gender) { mGender = gender; }
    bool GetGender() const { return mGender; }
    void SetTunicColorIndex(int32_t index) { mTunicColorIndex = index; }
    int32_t GetTunicColorIndex() const { return mTunicColorIndex; }
    // The game's own count, independent of GetPlayers; publishers list that many players, so
    // the game keeps it no larger than the list.
    void SetNumOfPlayers(uint32_t players) { mNumOfPlayers = players; }
    uint32_t GetNumOfPlayers() const { return mNumOfPlayers; }
    void SetMaxPlayers(uint32_t players) { mMaxPlayers = players; }
    uint32_t GetMaxPlayers() const { return mMaxPlayers; }
    void SetIsMultiPlayer(bool multiPlayer) { mIsSinglePlayer = !multiPlayer; }
    bool GetIsSinglePlayer() const { return mIsSinglePlayer; }
    bool GetIsMultiPlayer() const { return !mIsSinglePlayer; }
    void SetIsServer(bool server) { mIsServer = server; }
    bool GetIsServer() const { return mIsServer; }

    void SetPlayerLevel(uint32_t level) { mPlayerLevel = level; }
    uint32_t GetPlayerLevel() const { return mPlayerLevel; }
    void SetLevelRange(uint32_t range) { mLevelRange = range; }
    uint32_t GetLevelRange() const { return mLevelRange; }
    // The player level less the range, never below 1.
    uint32_t GetMinLevel() const;
    // The player level plus the range, never above 200.
    uint32_t GetMaxLevel() const;
    void SetMode(uint32_t mode) { mMode = mode; }
    uint32_t GetMode() const { return mMode; }
    void SetDifficulty(uint32_t difficulty) { mDifficulty = difficulty; }
    uint32_t GetDifficulty() const { return mDifficulty; }
    void SetChallenge(uint32_t challenge) { mChallenge = challenge; }
    uint32_t GetChallenge() const { return mChallenge; }
    uint32_t GetGamePlusChallengeDifficulty() const { return mDifficulty + mChallenge; }
    // Asks of the engine's own session, whichever record it is called on (of this one while no
    // engine exists). An unknown level logs an error and is false.
    bool GetIsPlayingAtLeastThisDifficulty(DisplayedDifficulty level) const;
    void SetHardcore(bool hardcore) { mHardcore = hardcore; }
    bool GetHardcore() const { return mHardcore; }

    // Empty for a game open to all. Never published: announcements carry only whether it is set.
    void SetPassword(const std::wstring& password) { mPassword = password; }
    const std::wstring& GetPassword() const { return mPassword; }
    void SetPvP(bool pvp) { mPvP = pvp; }
    bool GetPvP() const { return mPvP; }
    void SetJoinedGameIsPvP(bool pvp) { mJoinedGameIsPvP = pvp; }
    bool GetJoinedGameIsPvP() const { return mJoinedGameIsPvP; }
    void SetAutoParty(bool autoParty) { mAutoParty = autoParty; }
    bool GetAutoParty() const { return mAutoParty; }
    void SetInstancedLoot(bool instancedLoot) { mInstancedLoot = instancedLoot; }
    bool GetInstancedLoot() const { return mInstancedLoot; }
    void SetEventInProgress(bool inProgress) { mEventInProgress = inProgress; }
    bool GetEventInProgress() const { return mEventInProgress; }
    void SetGameStartTime(uint32_t time) { mGameStartTime = time; }
    uint32_t GetGameStartTime() const { return mGameStartTime; }
    void SetIsBackup(bool backup) { mIsBackup = backup; }
    bool GetIsBackup() const { return mIsBackup; }

private:
    std::wstring mGameName;
    std::wstring mHostName;
    std::string mLevelName;
    std::string mModName;
    std::string mLocalMapPath;
    int32_t mSurvivalIndex = -1;
    GameInfoPlayer mPlayerInfo;
    mem::vector<GameInfoPlayer> mPlayers;
    bool mGender = false;
    int32_t mTunicColorIndex = 0;
    uint32_t mNumOfPlayers = 0;
    uint32_t mMaxPlayers = 2;
    bool mIsSinglePlayer = true;
    bool mIsServer = false;
    uint32_t mPlayerLevel = 1;
    uint32_t mLevelRange = 5;
    uint32_t mMode = 0;
    uint32_t mDifficulty = 0;
    uint32_t mChallenge = 0;
    bool mHardcore = false;
    std::wstring mPassword;
    bool mPvP = false;
    bool mJoinedGameIsPvP = false;
    bool mAutoParty = false;
    bool mInstancedLoot = false;
    bool mEventInProgress = false;
    uint32_t mGameStartTime = 0;
    bool mIsBackup = false;
};

// Listing values (the texts a server list carries for a game) are short: no more of one is read
// or kept than this many bytes.
constexpr size_t kMaxListingText = 1024;

// The attached-items text of the list, names looked up in the engine's game database.
std::string AttachedInventoryToText(const mem::vector<GameInfoAttachedInventoryItem>& items);
// Replaces `items` with what the text holds: nothing unless its first kMaxListingText bytes
// split at ':' into an even number of non-empty tokens; reading stops at the first pair that is
// not two 32-bit numbers. Each item's record name is the database's string of the index, empty
// when the index is unknown.
void AttachedInventoryFromText(const std::string& text, mem::vector<GameInfoAttachedInventoryItem>& items);

// The number-list text of the numbers.
std::string NumberListToText(const mem::vector<uint32_t>& numbers);
// Appends every number of the text that is followed by ':'; pieces that are not 32-bit numbers
// are skipped.
void NumberListFromText(const std::string& text, mem::vector<uint32_t>& numbers);

} // namespace GAME
