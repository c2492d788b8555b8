#pragma once
// A small tile set for grid regions, as tests, benchmarks and the demo stand grids on: box
// meshes for the pieces (a floor slab for the open piece, a full-height block for every walled
// one, a doorway block with one portal polygon and a "ChokePoint" attach point as feature 1) and
// the grid-system record text that names them.
#include <string>
#include <utility>
#include <vector>

namespace GAME
{

struct GridTileSet
{
    // Where the meshes live in the game's files.
    std::string meshFolder = "meshes/grid";
    float cellSize = 8.0f;
    float minWallOpacity = 0.2f;
};

// The record's text form ("Class,GridSystem," and its fields, one a line).
std::string GridTileSetRecord(const GridTileSet& set);
// Each mesh of the set: its name in the game's files and its bytes.
std::vector<std::pair<std::string, std::string>> GridTileSetMeshes(const GridTileSet& set);
// Writes the meshes under the data folder; false on a write failure.
bool WriteGridTileSetMeshes(const std::string& dataFolder, const GridTileSet& set);

} // namespace GAME
