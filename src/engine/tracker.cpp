/*
 * Stores named statistics in a two-level map from category to name to a heap-allocated property
 * whose Kind fixes its C++ type. Writers go through Modify, which creates a missing property;
 * readers go through Read, which never does. Both take mLock and check the Kind before casting, so
 * a name keeps its first type until Clear. Update resets the per-frame properties, and
 * DisplayStats turns a category into lines of engine statistics text. The tracker owns every
 * property and deletes them in Clear.
 */
#include "engine/tracker.h"

#include "engine/engine.h"

#include <cstring>
#include <sstream>
#include <utility>

namespace GAME
{

namespace
{

constexpr char kDashes[] = "-------------------------------------------------------";

// Gives the string getters something to return by reference when there is no value; it outlives
// every call.
const std::string& EmptyText()
{
    static const std::string empty;
    return empty;
}

struct CountedText
{
    std::string text;
    int32_t count = 0;
};

// The property templates below pick one of these overloads by element type. Overloads for built-in
// and standard types must stay above the templates, because argument-dependent lookup would not
// find them if they were declared later.
void WriteElement(std::ostream& out, int value)
{
    out << value;
}

void WriteElement(std::ostream& out, float value)
{
    out << value;
}

void WriteElement(std::ostream& out, const std::string& value)
{
    out << value;
}

// Ends its own line, for example "wolf, 3", which is why the counter list is made with empty
// separators.
void WriteElement(std::ostream& out, const CountedText& value)
{
    out << value.text << ", " << value.count << '\n';
}

// The base name is always written; the other fields are left out when empty, and the level when it
// is not above zero. Each line ends itself, so the item list needs no separators either.
void WriteElement(std::ostream& out, const TrackerItemInfoS& item)
{
    out << kDashes << '\n';
    out << " Base Name   : " << item.baseName << '\n';
    if (!item.prefixName.empty())
    {
        out << " Prefix Name : " << item.prefixName << '\n';
    }
    if (!item.suffixName.empty())
    {
        out << " Suffix Name : " << item.suffixName << '\n';
    }
    if (!item.creatorName.empty())
    {
        out << " Created by  : " << item.creatorName << '\n';
    }
    if (item.level > 0)
    {
        out << " Level  : " << item.level << '\n';
    }
    if (!item.regionName.empty())
    {
        out << " Region Name  : " << item.regionName << '\n';
    }
}

// A property holding one value. kKind ties the class to its Kind, and the casts in Modify and Read
// rely on each Kind belonging to exactly one class. Reset goes back to T(): 0, 0.0 or an empty
// string.
template <class T, TrackerProperty::Kind K> class ValueProperty : public TrackerProperty
{
public:
    static constexpr Kind kKind = K;
    explicit ValueProperty(bool perFrame) : TrackerProperty(K, perFrame) {}
    void Write(std::ostream& out) const override { WriteElement(out, value); }
    void Reset() override { value = T(); }

    T value = T();
};

// A property holding a growing list. Like ValueProperty it carries its Kind for the checked casts;
// Reset empties the list but keeps the separators.
template <class T, TrackerProperty::Kind K> class ListProperty : public TrackerProperty
{
public:
    static constexpr Kind kKind = K;
    ListProperty(bool perFrame, const char* separator, const char* lastSeparator)
        : TrackerProperty(K, perFrame), mSeparator(separator), mLastSeparator(lastSeparator)
    {
    }
    unsigned int GetNumElements() const override { return static_cast<unsigned int>(values.size()); }
    void Write(std::ostream& out) const override
    {
        for (size_t i = 0; i < values.size(); ++i)
        {
            WriteElement(out, values[i]);
            // The last element is followed by mLastSeparator instead: 1, 2 and 3 with ", " and ""
            // give "1, 2, 3". An empty list writes nothing, not even the last separator.
            out << (i + 1 < values.size() ? mSeparator : mLastSeparator);
        }
    }
    void Reset() override { values.clear(); }
    const char* GetHeadingSeparator() const override
    {
        // Number lists fit on the heading's line, so they keep the base class's comma; the other
        // lists start under a dashed rule.
        return K == kIntList || K == kFloatList
                   ? TrackerProperty::GetHeadingSeparator()
                   : ":\n-------------------------------------------------------\n";
    }
    // Null becomes an empty text because assigning a null pointer to a std::string is undefined.
    void SetSeparator(const char* separator) override { mSeparator = separator != nullptr ? separator : ""; }
    void SetLastSeparator(const char* separator) override
    {
        mLastSeparator = separator != nullptr ? separator : "";
    }

    mem::vector<T> values;

private:
    std::string mSeparator;
    std::string mLastSeparator;
};

using TrackerIntProperty = ValueProperty<int, TrackerProperty::kInt>;
using TrackerFloatProperty = ValueProperty<float, TrackerProperty::kFloat>;
using TrackerStringProperty = ValueProperty<std::string, TrackerProperty::kString>;
using IntListProperty = ListProperty<int, TrackerProperty::kIntList>;
using FloatListProperty = ListProperty<float, TrackerProperty::kFloatList>;
using StringListProperty = ListProperty<std::string, TrackerProperty::kStringList>;
using ItemListProperty = ListProperty<TrackerItemInfoS, TrackerProperty::kItemList>;
using CounterListProperty = ListProperty<CountedText, TrackerProperty::kStringCounterList>;

// Creates the class that matches the kind; the caller takes ownership. A new Kind needs a case
// here as well as an alias above, and the two must name the same class, or the casts in Modify and
// Read would be wrong.
TrackerProperty* MakeProperty(TrackerProperty::Kind kind, bool perFrame)
{
    switch (kind)
    {
    case TrackerProperty::kInt:
        return new TrackerIntProperty(perFrame);
    case TrackerProperty::kIntList:
        return new IntListProperty(perFrame, ", ", "");
    case TrackerProperty::kFloat:
        return new TrackerFloatProperty(perFrame);
    case TrackerProperty::kFloatList:
        return new FloatListProperty(perFrame, ", ", "");
    case TrackerProperty::kString:
        return new TrackerStringProperty(perFrame);
    case TrackerProperty::kStringList:
        return new StringListProperty(perFrame, "\n", "\n");
    case TrackerProperty::kItemList:
        return new ItemListProperty(perFrame, "", "");
    case TrackerProperty::kStringCounterList:
        return new CounterListProperty(perFrame, "", "");
    }
    return nullptr;
}

// Lets callers pass null for any text. A null category or name therefore means the same entry as
// an empty one.
const char* TrackerText(const char* text)
{
    return text != nullptr ? text : "";
}

} // namespace

std::string TrackerProperty::ToString() const
{
    std::ostringstream out;
    Write(out);
    return out.str();
}

const char* TrackerProperty::GetHeadingSeparator() const
{
    return ", ";
}

Tracker::~Tracker()
{
    // The map holds plain pointers, so its own destructor would not delete the properties.
    Clear();
}

// Uses find and not operator[], so that looking up a name never adds an empty category. It takes
// no lock itself: its callers run with mLock held.
TrackerProperty* Tracker::Find(const char* category, const char* name) const
{
    const auto group = mCategories.find(TrackerText(category));
    if (group == mCategories.end())
    {
        return nullptr;
    }
    const auto property = group->second.find(TrackerText(name));
    return property != group->second.end() ? property->second : nullptr;
}

// Returns null both for a missing property and for one of another kind, but only the second is
// logged.
TrackerProperty* Tracker::Existing(const char* category, const char* name, TrackerProperty::Kind kind,
                                   const char* operation) const
{
    TrackerProperty* property = Find(category, name);
    if (property != nullptr && property->GetKind() != kind)
    {
        if (gEngine != nullptr)
        {
            gEngine->Log(kLogError, "Tracker::%s has encountered an invalid type for property (%s, %s)",
                         operation, TrackerText(category), TrackerText(name));
        }
        return nullptr;
    }
    return property;
}

TrackerProperty* Tracker::Obtain(const char* category, const char* name, TrackerProperty::Kind kind,
                                 const char* operation, int perFrame)
{
    // An existing property is returned or refused, never replaced, so a call of the wrong type
    // cannot destroy stored data.
    if (Find(category, name) != nullptr)
    {
        return Existing(category, name, kind, operation);
    }
    // perFrame has three states: 0 and 1 are explicit, and -1 makes the property per-frame only if
    // its category is exactly kHeadingFrameStats. It matters only on creation; later calls cannot
    // change the flag.
    const bool frame =
        perFrame >= 0 ? perFrame != 0 : std::strcmp(TrackerText(category), kHeadingFrameStats) == 0;
    TrackerProperty* property = MakeProperty(kind, frame);
    // The first operator[] also creates the category when this is its first property.
    mCategories[TrackerText(category)][TrackerText(name)] = property;
    return property;
}

// Runs the change on the property while the lock is held, creating the property first if needed.
// When the name already has another kind, the change is skipped and Obtain has logged it.
template <class P, class Change>
void Tracker::Modify(const char* category, const char* name, const char* operation, int perFrame,
                     Change change)
{
    CriticalSectionLock hold("Tracker", mLock);
    if (TrackerProperty* property = Obtain(category, name, P::kKind, operation, perFrame))
    {
        // The cast is valid because Obtain returns only properties whose kind is P::kKind.
        change(static_cast<P&>(*property));
    }
}

// Returns none when the property is missing or of another kind, otherwise what read picks out.
// Value may be a reference type, in which case none must refer to something that outlives the
// call.
template <class P, class Value, class ReadValue>
Value Tracker::Read(const char* category, const char* name, const char* operation, Value none, ReadValue read)
{
    CriticalSectionLock hold("Tracker", mLock);
    const TrackerProperty* property = Existing(category, name, P::kKind, operation);
    return property != nullptr ? read(static_cast<const P&>(*property), none) : none;
}

namespace
{

// The element at the index, or the value for nothing past the list's end.
template <class List, class Value> Value Element(const List& list, unsigned int index, Value none)
{
    return index < list.values.size() ? list.values[index] : none;
}

// Separate from Element because that one returns a copy, and a reference to a copy would dangle
// once the getter returned.
template <class List> const std::string& TextElement(const List& list, unsigned int index)
{
    return index < list.values.size() ? list.values[index] : EmptyText();
}

} // namespace

void Tracker::SetInt(const char* category, const char* name, int value)
{
    // The -1 leaves the per-frame choice to Obtain, which decides by category.
    Modify<TrackerIntProperty>(category, name, "SetInt", -1,
                               [value](TrackerIntProperty& p) { p.value = value; });
}

void Tracker::SetInt(const char* category, const char* name, int value, bool perFrame)
{
    // The bool becomes 0 or 1 and counts only if this call creates the property.
    Modify<TrackerIntProperty>(category, name, "SetInt", perFrame,
                               [value](TrackerIntProperty& p) { p.value = value; });
}

void Tracker::IncrementInt(const char* category, const char* name)
{
    // A missing property starts at 0, so the first call leaves 1.
    Modify<TrackerIntProperty>(category, name, "IncrementInt", -1,
                               [](TrackerIntProperty& p) { p.value += 1; });
}

void Tracker::IncrementInt(const char* category, const char* name, bool perFrame)
{
    Modify<TrackerIntProperty>(category, name, "IncrementInt", perFrame,
                               [](TrackerIntProperty& p) { p.value += 1; });
}

// The message's spelling is what existing log readers match on.
void Tracker::DecrementInt(const char* category, const char* name)
{
    Modify<TrackerIntProperty>(category, name, "DevrementInt", -1,
                               [](TrackerIntProperty& p) { p.value -= 1; });
}

void Tracker::DecrementInt(const char* category, const char* name, bool perFrame)
{
    Modify<TrackerIntProperty>(category, name, "DevrementInt", perFrame,
                               [](TrackerIntProperty& p) { p.value -= 1; });
}

int Tracker::GetInt(const char* category, const char* name)
{
    // The 0 for a missing property cannot be told apart from a stored 0.
    return Read<TrackerIntProperty>(category, name, "GetInt", 0,
                                    [](const TrackerIntProperty& p, int) { return p.value; });
}

void Tracker::PushInt(const char* category, const char* name, int value)
{
    // Lists and single values are different kinds, so after SetInt on a name, PushInt on the same
    // name logs an error and drops the value.
    Modify<IntListProperty>(category, name, "PushInt", -1,
                            [value](IntListProperty& p) { p.values.push_back(value); });
}

int Tracker::GetInt(const char* category, const char* name, unsigned int index)
{
    // Expects a list: used on a name written by SetInt, it logs and returns 0. An index past the
    // end also gives 0, without logging.
    return Read<IntListProperty>(category, name, "GetInt", 0,
                                 [index](const IntListProperty& p, int none)
                                 { return Element(p, index, none); });
}

void Tracker::Setfloat(const char* category, const char* name, float value)
{
    Modify<TrackerFloatProperty>(category, name, "Setfloat", -1,
                                 [value](TrackerFloatProperty& p) { p.value = value; });
}

float Tracker::Getfloat(const char* category, const char* name)
{
    return Read<TrackerFloatProperty>(category, name, "Getfloat", 0.0f,
                                      [](const TrackerFloatProperty& p, float) { return p.value; });
}

void Tracker::Pushfloat(const char* category, const char* name, float value)
{
    Modify<FloatListProperty>(category, name, "Pushfloat", -1,
                              [value](FloatListProperty& p) { p.values.push_back(value); });
}

float Tracker::Getfloat(const char* category, const char* name, unsigned int index)
{
    return Read<FloatListProperty>(category, name, "Getfloat", 0.0f,
                                   [index](const FloatListProperty& p, float none)
                                   { return Element(p, index, none); });
}

void Tracker::SetString(const char* category, const char* name, const char* text)
{
    Modify<TrackerStringProperty>(category, name, "SetString", -1,
                                  [text](TrackerStringProperty& p) { p.value = TrackerText(text); });
}

// The reference points into the property, so it holds only until that string is set again or
// reset, or the tracker is cleared; copy it to keep it longer.
const std::string& Tracker::GetString(const char* category, const char* name)
{
    // The template arguments are spelled out because Value would otherwise be deduced as
    // std::string, and the getter would return a reference to a temporary.
    return Read<TrackerStringProperty, const std::string&>(
        category, name, "GetString", EmptyText(),
        [](const TrackerStringProperty& p, const std::string&) -> const std::string& { return p.value; });
}

void Tracker::PushString(const char* category, const char* name, const char* text)
{
    Modify<StringListProperty>(category, name, "PushString", -1,
                               [text](StringListProperty& p) { p.values.emplace_back(TrackerText(text)); });
}

const std::string& Tracker::GetString(const char* category, const char* name, unsigned int index)
{
    return Read<StringListProperty, const std::string&>(
        category, name, "GetString", EmptyText(),
        [index](const StringListProperty& p, const std::string&) -> const std::string&
        { return TextElement(p, index); });
}

void Tracker::PushItemInfo(const char* category, const char* name, const TrackerItemInfoS& item)
{
    Modify<ItemListProperty>(category, name, "PushItemInfo", -1,
                             [&item](ItemListProperty& p) { p.values.push_back(item); });
}

void Tracker::PushStringCounter(const char* category, const char* name, const char* text)
{
    Modify<CounterListProperty>(category, name, "PushStringCounter", -1,
                                [text](CounterListProperty& p)
                                {
                                    // A linear search, so each push costs time in proportion to
                                    // the number of distinct texts. Pushing "a", "b", "a" leaves a
                                    // with 2 and b with 1, in order of first appearance; case
                                    // matters.
                                    for (CountedText& entry : p.values)
                                    {
                                        if (entry.text == TrackerText(text))
                                        {
                                            entry.count += 1;
                                            return;
                                        }
                                    }
                                    p.values.push_back({TrackerText(text), 1});
                                });
}

// The pointer stays the tracker's property: the caller must not delete it or use it after Clear,
// and the lock is no longer held once this returns.
TrackerProperty* Tracker::FindProperty(const char* category, const char* name)
{
    CriticalSectionLock hold("Tracker", mLock);
    return Find(category, name);
}

// Per-frame properties are reset, not removed, so their names and kinds survive and they still
// show up in DisplayStats. Display a frame's statistics before this runs, or they read as zero or
// empty.
void Tracker::Update(int)
{
    CriticalSectionLock hold("Tracker", mLock);
    for (auto& [category, properties] : mCategories)
    {
        for (auto& [name, property] : properties)
        {
            if (property->IsPerFrame())
            {
                property->Reset();
            }
        }
    }
}

void Tracker::Clear()
{
    CriticalSectionLock hold("Tracker", mLock);
    for (auto& [category, properties] : mCategories)
    {
        for (auto& [name, property] : properties)
        {
            delete property;
        }
    }
    // Emptied under the same lock as the deletes, so no other call can find a deleted property.
    mCategories.clear();
}

void Tracker::DisplayFrameStats()
{
    DisplayStats(kHeadingFrameStats);
}

void Tracker::DisplayStats(const char* category)
{
    CriticalSectionLock hold("Tracker", mLock);
    const auto group = mCategories.find(TrackerText(category));
    if (group == mCategories.end() || gEngine == nullptr)
    {
        return;
    }
    for (const auto& [name, property] : group->second)
    {
        // The text is passed as an argument to "%s" so that a percent sign in a name or value is
        // not read as a format. A count of 3 named hits shows as "hits - 3".
        gEngine->AddStatisticText("%s", (name + " - " + property->ToString()).c_str());
    }
}

bool Tracker::Save(const char*)
{
    CriticalSectionLock hold("Tracker", mLock);
    return false;
}

} // namespace GAME
