#pragma once
// The navigation build and agent settings; every builder derives its own parameters from them.
#include <cstdint>

namespace GAME
{

struct NavConfig
{
    int32_t tileSize = 32; // world units; tile coordinate = world coordinate / tileSize
    float cellSize = 0.25f;
    float cellHeight = 0.2f;
    float agentHeight = 2.0f;
    float agentMaxClimb = 0.8f;
    float agentRadius = 0.5f;
    float edgeMaxLen = 16.0f;
    float edgeMaxError = 1.5f;
    float regionMinSize = 20.0f;   // cells, squared into an area
    float regionMergeSize = 50.0f; // cells, squared into an area
    int32_t vertsPerPoly = 6;
    float detailSampleDist = 6.0f;     // cells; below 0.9 means no detail sampling
    float detailSampleMaxError = 1.0f; // cell heights
};

} // namespace GAME
