/*
 * Reads climate records and picks the weather in force by weighted chance. A ClimateRecord loads
 * its list of choices, and each ClimateChoice loads its own record with named systems and their
 * intensity ranges. SelectRandomChoice filters the choices by time of day, picks one, draws its
 * intensities and restarts the timer. GetAverageIntensity then reads what that draw left in the
 * slots, so it has to come after a selection to reflect one.
 */
#include "fx/climaterecord.h"

#include "fx/randomuniform.h"
#include "fx/weathertemplate.h"
#include "io/loadtable.h"
#include "objects/objectmanager.h"

#include <string>

namespace GAME
{

void ClimateChoice::Load(const std::string& recordName)
{
    const LoadTable& table = LoadWeatherRecord(recordName);
    for (int i = 0; i < kMaxSlots; ++i)
    {
        const std::string n = std::to_string(i + 1);
        ClimateSystemSlot& slot = slots[i];
        slot.name = table.GetValue("system" + n, "");
        // The first unnamed slot ends the list, so a system numbered after a gap is not read.
        if (slot.name.empty())
        {
            break;
        }
        empty = false;
        // Intensities are stored as whole percentages: 25 becomes 0.25.
        slot.minIntensity = float(table.GetInt("minIntensity" + n, 0)) * 0.01f;
        slot.maxIntensity = float(table.GetInt("maxIntensity" + n, 0)) * 0.01f;
    }
    darknessAdjustment = table.GetFloat("darknessAdjustment", 0.0f);
    windIntensity = table.GetFloat("windIntensity", 0.0f);
    fogDensityAdjustment = table.GetFloat("fogDensityAdjustment", 0.0f);
    fogDistanceAdjustment = table.GetFloat("fogDistanceAdjustment", 0.0f);
    fogColorAdjustment.r = float(table.GetInt("fogColorAdjustment.R", 0)) * 0.01f;
    fogColorAdjustment.g = float(table.GetInt("fogColorAdjustment.G", 0)) * 0.01f;
    fogColorAdjustment.b = float(table.GetInt("fogColorAdjustment.B", 0)) * 0.01f;
    fogColorAdjustment.a = 1.0f;
}

// A choice without systems counts as full intensity. Otherwise only slots above zero are averaged:
// 0.4, 0.8 and 0 give 0.6, and 0 is returned when none is above zero.
float ClimateChoice::GetAverageIntensity() const
{
    if (empty)
    {
        return 1.0f;
    }
    float sum = 0.0f;
    int counted = 0;
    for (const ClimateSystemSlot& slot : slots)
    {
        if (slot.intensity > 0.0f)
        {
            sum += slot.intensity;
            ++counted;
        }
    }
    return counted > 0 ? sum / float(counted) : 0.0f;
}

void ClimateChoice::RandomizeIntensities(RandomUniform& random)
{
    for (ClimateSystemSlot& slot : slots)
    {
        if (!slot.name.empty())
        {
            // Picks a point between the two limits: 0.2 and 0.6 with a draw of 0.5 give 0.4.
            // Unnamed slots use no draw, so the generator advances by the number of named systems.
            slot.intensity = slot.minIntensity + random.RandFloat() * (slot.maxIntensity - slot.minIntensity);
        }
    }
}

ClimateRecord::ClimateRecord(const std::string& recordName) : name(recordName)
{
    // This reference is read again after choice.Load has fetched another record, so it must stay
    // valid across that nested load.
    const LoadTable& table = LoadWeatherRecord(recordName);
    for (int i = 0; i < kMaxChoices; ++i)
    {
        const std::string prefix = "climate" + std::to_string(i + 1);
        const int chance = table.GetInt(prefix + "chance", 0);
        const std::string weather = table.GetValue(prefix + "dbr", "");
        // The leading defined choices only; the rest keep their defaults, time Always included.
        if (chance < 1 || weather.empty())
        {
            break;
        }
        const std::string time = table.GetValue(prefix + "time", "");
        ClimateChoice& choice = choices[i];
        choice.Load(weather);
        choice.chance = chance;
        // The comparison is exact: any text other than empty, Always or Day counts as night.
        choice.time = time.empty() || time == "Always" ? kClimateAlways
                      : time == "Day"                  ? kClimateDay
                                                       : kClimateNight;
    }
}

// A cleared record keeps its choice and intensities, but its timer is still restarted.
void ClimateRecord::SelectRandomChoice(RandomUniform& random, bool isDay)
{
    if (!cleared)
    {
        current = -1;
        int eligible[kMaxChoices];
        int count = 0;
        // Five chances of up to 2^31 - 1 pass 32 bits: the sum, the draw and the running total
        // are taken whole, which leaves every smaller sum's pick as it was.
        uint64_t sum = 0;
        for (int i = 0; i < kMaxChoices; ++i)
        {
            const ClimateTime time = choices[i].time;
            // The second test accepts day choices by day and night choices by night.
            if (time == kClimateAlways || (time == kClimateDay) == isDay)
            {
                eligible[count++] = i;
                sum += uint64_t(uint32_t(choices[i].chance));
            }
        }
        // A single candidate is taken without a draw; with none, current stays -1.
        if (count == 1)
        {
            current = eligible[0];
        }
        else if (count > 1)
        {
            // One draw is at most 2^31 - 2 and reaches no further into a larger sum: such a sum
            // takes a second draw below the first. Smaller sums keep their one draw.
            uint64_t draw = random.Next();
            if (sum >= uint64_t(RandomUniform::kModulus))
            {
                draw = (draw << 31) | random.Next();
            }
            // The draw falls in 0..sum, both included. With chances 30 and 70, values 0 to 30 pick
            // the first and 31 to 100 the second. The running total ends at sum, so the loop
            // always finds a choice.
            const uint64_t r = draw % (sum + 1);
            uint64_t total = 0;
            for (int k = 0; k < count && current < 0; ++k)
            {
                total += uint32_t(choices[eligible[k]].chance);
                if (total >= r)
                {
                    current = eligible[k];
                }
            }
        }
        if (ClimateChoice* choice = GetCurrentChoice())
        {
            choice->RandomizeIntensities(random);
        }
    }
    // Gives 30000 to 90000, both included.
    timer = 30000 + int32_t(random.Next() % 60001u);
}

} // namespace GAME
