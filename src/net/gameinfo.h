#pragma once
#include <cstdint>

namespace GAME
{

// What a game session reports about itself.
class GameInfo
{
public:
    void SetDifficulty(uint32_t difficulty) { mDifficulty = difficulty; }
    uint32_t GetDifficulty() const { return mDifficulty; }
    void SetPlayerLevel(uint32_t level) { mPlayerLevel = level; }
    uint32_t GetPlayerLevel() const { return mPlayerLevel; }
    void SetNumOfPlayers(uint32_t players) { mNumOfPlayers = players; }
    uint32_t GetNumOfPlayers() const { return mNumOfPlayers; }

private:
    uint32_t mDifficulty = 0;
    uint32_t mPlayerLevel = 0;
    uint32_t mNumOfPlayers = 0;
};

} // namespace GAME
