#pragma once
#include "engine/core/containers.h"
#include "engine/core/criticalsection.h"
#include "engine/core/singleton.h"

#include <cstdint>
#include <ostream>
#include <string>

namespace GAME
{

// Category headings of the game's statistics; the number sets the display order.
inline constexpr char kHeadingFrameStats[] = "01. FrameStats";
inline constexpr char kHeadingMap[] = "02. Map";
inline constexpr char kHeadingPathing[] = "03. Pathing";
inline constexpr char kHeadingGame[] = "04. Game Stats";
inline constexpr char kHeadingPlayer[] = "05. Player Stats";
inline constexpr char kHeadingPlayerSkill[] = "06. Player Skills";
inline constexpr char kHeadingPlayerSkillUsedByType[] = "07. Player Skills Used";
inline constexpr char kHeadingPlayerSessionStart[] = "08. Player Session Start";
inline constexpr char kHeadingPlayerSessionEnd[] = "09. Player Session End";
inline constexpr char kHeadingPlayerItems[] = "10. Player Items";
inline constexpr char kHeadingMonster[] = "11. Monster Stats";
inline constexpr char kHeadingMonsterSkill[] = "12. Monster Skills";
inline constexpr char kHeadingMonsterSkillUsedByType[] = "13. Monster Skills Used";
inline constexpr char kHeadingKilledMonsterByType[] = "14. Monsters Killed";
inline constexpr char kHeadingSkills[] = "15. Skill Stats";
inline constexpr char kHeadingSkillsUsedByType[] = "16. Skill Used";
inline constexpr char kHeadingItem[] = "17. Item Stats";
inline constexpr char kHeadingPrefix[] = "18. Item Prefix's";
inline constexpr char kHeadingSuffix[] = "19. Item Suffix's";
inline constexpr char kHeadingDroppedItemByType[] = "20. Items Dropped";
inline constexpr char kHeadingPickedUpItemByType[] = "21. Items Picked Up";
inline constexpr char kHeadingUsedItemByType[] = "22. Items Used";
inline constexpr char kHeadingRelic[] = "23. Relics";
inline constexpr char kHeadingRelicUsedByType[] = "24. Relics Used";
inline constexpr char kHeadingPets[] = "25. Pets";
inline constexpr char kHeadingPetsReleased[] = "26. Pets Released";
inline constexpr char kHeadingItemsCreated[] = "27. Items Created";
inline constexpr char kHeadingProxyStats[] = "28. Proxy Stats";

// An item as the statistics list it.
struct TrackerItemInfoS
{
    std::string baseName;
    std::string prefixName;
    std::string suffixName;
    std::string creatorName;
    std::string regionName;
    int32_t level = 0;
};

// One named statistic. The list kinds write each element followed by their separator, the last
// element by their last separator.
class TrackerProperty
{
public:
    enum Kind : int32_t
    {
        kInt = 0,
        kIntList = 1,
        kFloat = 2,
        kFloatList = 3,
        kString = 4,
        kStringList = 5,
        kItemList = 6,
        kStringCounterList = 7,
    };

    TrackerProperty(Kind kind, bool perFrame) : mKind(kind), mPerFrame(perFrame) {}
    TrackerProperty(const TrackerProperty&) = delete;
    TrackerProperty& operator=(const TrackerProperty&) = delete;
    virtual ~TrackerProperty() = default;

    Kind GetKind() const { return mKind; }
    bool IsPerFrame() const { return mPerFrame; }

    // 0 for a single value, else the list's length.
    virtual unsigned int GetNumElements() const { return 0; }
    virtual void Write(std::ostream& out) const = 0;
    // Back to 0, the empty text or the empty list.
    virtual void Reset() = 0;
    std::string ToString() const;
    // What the statistics display puts between the name and the value.
    virtual const char* GetHeadingSeparator() const;
    // Lists only; the texts are copied.
    virtual void SetSeparator(const char*) {}
    virtual void SetLastSeparator(const char*) {}

private:
    Kind mKind;
    bool mPerFrame;
};

// The process-wide store of named statistics the game fills while it runs, in categories of
// named properties. Any thread may use it; each operation holds its lock throughout. An
// operation that meets a property of another kind changes nothing and logs the mismatch; getters
// of a missing property (or of an index past a list's end) return 0 or the empty text.
class Tracker
{
public:
    Tracker() = default;
    virtual ~Tracker();
    Tracker(const Tracker&) = delete;
    Tracker& operator=(const Tracker&) = delete;

    // Properties made without an explicit flag are per frame in the "01. FrameStats" category.
    void SetInt(const char* category, const char* name, int value);
    void SetInt(const char* category, const char* name, int value, bool perFrame);
    void IncrementInt(const char* category, const char* name);
    void IncrementInt(const char* category, const char* name, bool perFrame);
    void DecrementInt(const char* category, const char* name);
    void DecrementInt(const char* category, const char* name, bool perFrame);
    int GetInt(const char* category, const char* name);
    void PushInt(const char* category, const char* name, int value);
    int GetInt(const char* category, const char* name, unsigned int index);
    void Setfloat(const char* category, const char* name, float value);
    float Getfloat(const char* category, const char* name);
    void Pushfloat(const char* category, const char* name, float value);
    float Getfloat(const char* category, const char* name, unsigned int index);
    void SetString(const char* category, const char* name, const char* text);
    // Valid until the property changes or is deleted.
    const std::string& GetString(const char* category, const char* name);
    void PushString(const char* category, const char* name, const char* text);
    const std::string& GetString(const char* category, const char* name, unsigned int index);
    void PushItemInfo(const char* category, const char* name, const TrackerItemInfoS& item);
    // Counts the text: one more for an equal text already listed, else a new entry of 1.
    void PushStringCounter(const char* category, const char* name, const char* text);

    // The property, for its separators; null when missing. Valid until it is deleted.
    TrackerProperty* FindProperty(const char* category, const char* name);

    // Resets every per-frame property; the argument is not used.
    void Update(int ms);
    // Deletes every property and category.
    void Clear();
    void DisplayFrameStats();
    // One statistics line per property of the category, in name order: "name - value".
    void DisplayStats(const char* category);
    // No file format is defined: nothing is written and the answer is false.
    bool Save(const char* path);

private:
    TrackerProperty* Find(const char* category, const char* name) const;
    // The property of that kind, made when missing (per frame as given, or by category when
    // perFrame is negative); null, with the operation's mismatch logged, for another kind.
    TrackerProperty* Obtain(const char* category, const char* name, TrackerProperty::Kind kind,
                            const char* operation, int perFrame);
    // The existing property of that kind; null when missing, or of another kind (logged).
    TrackerProperty* Existing(const char* category, const char* name, TrackerProperty::Kind kind,
                              const char* operation) const;

    // Under the lock: the property of P's kind made or found, then changed.
    template <class P, class Change>
    void Modify(const char* category, const char* name, const char* operation, int perFrame, Change change);
    // Under the lock: what read takes from the existing property of P's kind, else none.
    template <class P, class Value, class ReadValue>
    Value Read(const char* category, const char* name, const char* operation, Value none, ReadValue read);

    CriticalSection mLock;
    mem::map<std::string, mem::map<std::string, TrackerProperty*>> mCategories;
};

// A handle that writes one integer statistic: per frame (FrameCounter) or kept (GlobalCounter).
// The texts are not copied.
template <int PerFrame> class BaseCounter
{
public:
    BaseCounter(const char* category, const char* name) : mCategory(category), mName(name) {}
    BaseCounter& operator=(int value)
    {
        Singleton<Tracker>::Get()->SetInt(mCategory, mName, value, PerFrame != 0);
        return *this;
    }

private:
    const char* mCategory;
    const char* mName;
};

using FrameCounter = BaseCounter<1>;
using GlobalCounter = BaseCounter<0>;

} // namespace GAME
