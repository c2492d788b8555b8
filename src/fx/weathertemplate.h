#pragma once
// One weather system's description, read from a weather template record.
#include <cstdint>
#include <string>

namespace GAME
{

class LoadTable;

// Loads a weather or climate record and returns its table; a missing record gives the empty
// table, whose keys all read as their defaults.
const LoadTable& LoadWeatherRecord(const std::string& recordName);

class WeatherTemplate
{
public:
    enum Blending : int32_t
    {
        kBlendingCombine = 0,
        kBlendingAdditive = 1,
    };

    WeatherTemplate() = default;
    // Reads the record's keys; a missing record leaves every default (an empty type makes no system).
    explicit WeatherTemplate(const std::string& recordName);

    // "Additive" gives additive blending; any other text, exactly, combine.
    static Blending ReadBlending(const std::string& text);

    std::string type;
    std::string name;
    std::string texture;
    Blending blending = kBlendingCombine;
    std::string sound;
    float particleSize = 0.0f;
    float particleSpeed = 0.0f;
    // Milliseconds; the record holds seconds.
    int32_t particleLife = 0;
    float spawnRadius = 0.0f;
    float spawnHeight = 0.0f;
};

} // namespace GAME
