-- The game's script: it asks the game how many walkers it sends and says so.
local walkers = Game.WalkerCount()
Game.Say('sending ' .. walkers .. ' walkers across the east field')
