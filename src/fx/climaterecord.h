#pragma once
// A climate: up to five alternative weathers, each with a chance and the time of day it may be
// picked, and each naming up to three weather templates with their intensity ranges.
#include "engine/math/color.h"

#include <cstdint>
#include <string>

namespace GAME
{

class RandomUniform;

enum ClimateTime : int32_t
{
    kClimateAlways = 0,
    kClimateDay = 1,
    kClimateNight = 2,
};

struct ClimateSystemSlot
{
    std::string name;
    float minIntensity = 0.0f;
    float maxIntensity = 0.0f;
    // Drawn for the current run.
    float intensity = 0.0f;
};

class ClimateChoice
{
public:
    static constexpr int kMaxSlots = 3;

    // Reads the slots up to the first unnamed one, then the ambience adjustments.
    void Load(const std::string& recordName);
    // 1 for an empty choice, else the mean of the slot intensities above 0 (0 when none is).
    float GetAverageIntensity() const;
    // One draw per named slot, in order: intensity = minimum + u * (maximum - minimum).
    void RandomizeIntensities(RandomUniform& random);

    ClimateSystemSlot slots[kMaxSlots];
    int32_t chance = 0;
    float darknessAdjustment = 0.0f;
    float windIntensity = 0.0f;
    float fogDensityAdjustment = 0.0f;
    float fogDistanceAdjustment = 0.0f;
    Color fogColorAdjustment{0.0f, 0.0f, 0.0f, 1.0f};
    bool empty = true;
    // Choices a record leaves undefined count as Always with chance 0.
    ClimateTime time = kClimateAlways;
};

class ClimateRecord
{
public:
    static constexpr int kMaxChoices = 5;

    ClimateRecord() = default;
    // Reads the leading defined choices of the climate record; the rest stay default.
    explicit ClimateRecord(const std::string& recordName);

    // Picks a choice by chance among those eligible at this time of day (isDay) and draws its
    // intensities, then draws the re-randomisation timer (30 to 90 s). A cleared record picks none.
    void SelectRandomChoice(RandomUniform& random, bool isDay);
    // The current choice, or null.
    const ClimateChoice* GetCurrentChoice() const
    {
        return current >= 0 && current < kMaxChoices ? &choices[current] : nullptr;
    }
    ClimateChoice* GetCurrentChoice()
    {
        return current >= 0 && current < kMaxChoices ? &choices[current] : nullptr;
    }

    std::string name;
    ClimateChoice choices[kMaxChoices];
    int32_t current = -1;
    // Milliseconds until the next random selection.
    int32_t timer = 0;
    // No climate applies; set only by the weather manager.
    bool cleared = false;
};

} // namespace GAME
