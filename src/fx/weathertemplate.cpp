/*
 * Copies one weather record into plain member fields: the record is loaded through the object
 * manager, then its keys are read with defaults, so an absent key leaves an empty string or zero.
 */
#include "fx/weathertemplate.h"

#include "engine/core/milliseconds.h"
#include "io/loadtable.h"
#include "objects/objectmanager.h"

namespace GAME
{

const LoadTable& LoadWeatherRecord(const std::string& recordName)
{
    ObjectManager* objects = ObjectManager::Get();
    objects->LoadTableFile(recordName);
    return objects->GetLoadTable(recordName);
}

WeatherTemplate::WeatherTemplate(const std::string& recordName)
{
    // The table is borrowed by reference for the length of the constructor; the string fields keep
    // their own copies.
    const LoadTable& table = LoadWeatherRecord(recordName);
    type = table.GetValue("type", "");
    name = table.GetValue("name", "");
    texture = table.GetValue("texture", "");
    blending = ReadBlending(table.GetValue("blending", ""));
    sound = table.GetValue("sound", "");
    particleSize = table.GetFloat("particleSize", 0.0f);
    particleSpeed = table.GetFloat("particleSpeed", 0.0f);
    particleLife = SecondsToMilliseconds(table.GetFloat("particleLife", 0.0f));
    spawnRadius = table.GetFloat("spawnRadius", 0.0f);
    spawnHeight = table.GetFloat("spawnHeight", 0.0f);
}

WeatherTemplate::Blending WeatherTemplate::ReadBlending(const std::string& text)
{
    // The match is case-sensitive: "additive" gives kBlendingCombine.
    return text == "Additive" ? kBlendingAdditive : kBlendingCombine;
}

} // namespace GAME
