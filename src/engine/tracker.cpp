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

void WriteElement(std::ostream& out, const CountedText& value)
{
    out << value.text << ", " << value.count << '\n';
}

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

template <class T, TrackerProperty::Kind K> class ValueProperty : public TrackerProperty
{
public:
    explicit ValueProperty(bool perFrame) : TrackerProperty(K, perFrame) {}
    void Write(std::ostream& out) const override { WriteElement(out, value); }
    void Reset() override { value = T(); }

    T value = T();
};

template <class T, TrackerProperty::Kind K> class ListProperty : public TrackerProperty
{
public:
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
            out << (i + 1 < values.size() ? mSeparator : mLastSeparator);
        }
    }
    void Reset() override { values.clear(); }
    const char* GetHeadingSeparator() const override
    {
        return K == kIntList || K == kFloatList
                   ? TrackerProperty::GetHeadingSeparator()
                   : ":\n-------------------------------------------------------\n";
    }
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

using IntProperty = ValueProperty<int, TrackerProperty::kInt>;
using FloatProperty = ValueProperty<float, TrackerProperty::kFloat>;
using StringProperty = ValueProperty<std::string, TrackerProperty::kString>;
using IntListProperty = ListProperty<int, TrackerProperty::kIntList>;
using FloatListProperty = ListProperty<float, TrackerProperty::kFloatList>;
using StringListProperty = ListProperty<std::string, TrackerProperty::kStringList>;
using ItemListProperty = ListProperty<TrackerItemInfoS, TrackerProperty::kItemList>;
using CounterListProperty = ListProperty<CountedText, TrackerProperty::kStringCounterList>;

TrackerProperty* MakeProperty(TrackerProperty::Kind kind, bool perFrame)
{
    switch (kind)
    {
    case TrackerProperty::kInt:
        return new IntProperty(perFrame);
    case TrackerProperty::kIntList:
        return new IntListProperty(perFrame, ", ", "");
    case TrackerProperty::kFloat:
        return new FloatProperty(perFrame);
    case TrackerProperty::kFloatList:
        return new FloatListProperty(perFrame, ", ", "");
    case TrackerProperty::kString:
        return new StringProperty(perFrame);
    case TrackerProperty::kStringList:
        return new StringListProperty(perFrame, "\n", "\n");
    case TrackerProperty::kItemList:
        return new ItemListProperty(perFrame, "", "");
    case TrackerProperty::kStringCounterList:
        return new CounterListProperty(perFrame, "", "");
    }
    return nullptr;
}

const char* Text(const char* text)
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
    Clear();
}

TrackerProperty* Tracker::Find(const char* category, const char* name) const
{
    const auto group = mCategories.find(Text(category));
    if (group == mCategories.end())
    {
        return nullptr;
    }
    const auto property = group->second.find(Text(name));
    return property != group->second.end() ? property->second : nullptr;
}

TrackerProperty* Tracker::Existing(const char* category, const char* name, TrackerProperty::Kind kind,
                                   const char* operation) const
{
    TrackerProperty* property = Find(category, name);
    if (property != nullptr && property->GetKind() != kind)
    {
        if (gEngine != nullptr)
        {
            gEngine->Log(kLogError, "Tracker::%s has encountered an invalid type for property (%s, %s)",
                         operation, Text(category), Text(name));
        }
        return nullptr;
    }
    return property;
}

TrackerProperty* Tracker::Obtain(const char* category, const char* name, TrackerProperty::Kind kind,
                                 const char* operation, int perFrame)
{
    if (Find(category, name) != nullptr)
    {
        return Existing(category, name, kind, operation);
    }
    const bool frame = perFrame >= 0 ? perFrame != 0 : std::strcmp(Text(category), kHeadingFrameStats) == 0;
    TrackerProperty* property = MakeProperty(kind, frame);
    mCategories[Text(category)][Text(name)] = property;
    return property;
}

void Tracker::SetInt(const char* category, const char* name, int value)
{
    CriticalSectionLock hold("Tracker", mLock);
    if (auto* property =
            static_cast<IntProperty*>(Obtain(category, name, TrackerProperty::kInt, "SetInt", -1)))
    {
        property->value = value;
    }
}

void Tracker::SetInt(const char* category, const char* name, int value, bool perFrame)
{
    CriticalSectionLock hold("Tracker", mLock);
    if (auto* property =
            static_cast<IntProperty*>(Obtain(category, name, TrackerProperty::kInt, "SetInt", perFrame)))
    {
        property->value = value;
    }
}

void Tracker::IncrementInt(const char* category, const char* name)
{
    CriticalSectionLock hold("Tracker", mLock);
    if (auto* property =
            static_cast<IntProperty*>(Obtain(category, name, TrackerProperty::kInt, "IncrementInt", -1)))
    {
        property->value += 1;
    }
}

void Tracker::IncrementInt(const char* category, const char* name, bool perFrame)
{
    CriticalSectionLock hold("Tracker", mLock);
    if (auto* property = static_cast<IntProperty*>(
            Obtain(category, name, TrackerProperty::kInt, "IncrementInt", perFrame)))
    {
        property->value += 1;
    }
}

void Tracker::DecrementInt(const char* category, const char* name)
{
    CriticalSectionLock hold("Tracker", mLock);
    // The message's spelling is what existing log readers match on.
    if (auto* property =
            static_cast<IntProperty*>(Obtain(category, name, TrackerProperty::kInt, "DevrementInt", -1)))
    {
        property->value -= 1;
    }
}

void Tracker::DecrementInt(const char* category, const char* name, bool perFrame)
{
    CriticalSectionLock hold("Tracker", mLock);
    if (auto* property = static_cast<IntProperty*>(
            Obtain(category, name, TrackerProperty::kInt, "DevrementInt", perFrame)))
    {
        property->value -= 1;
    }
}

int Tracker::GetInt(const char* category, const char* name)
{
    CriticalSectionLock hold("Tracker", mLock);
    const auto* property =
        static_cast<IntProperty*>(Existing(category, name, TrackerProperty::kInt, "GetInt"));
    return property != nullptr ? property->value : 0;
}

void Tracker::PushInt(const char* category, const char* name, int value)
{
    CriticalSectionLock hold("Tracker", mLock);
    if (auto* property =
            static_cast<IntListProperty*>(Obtain(category, name, TrackerProperty::kIntList, "PushInt", -1)))
    {
        property->values.push_back(value);
    }
}

int Tracker::GetInt(const char* category, const char* name, unsigned int index)
{
    CriticalSectionLock hold("Tracker", mLock);
    const auto* property =
        static_cast<IntListProperty*>(Existing(category, name, TrackerProperty::kIntList, "GetInt"));
    return property != nullptr && index < property->values.size() ? property->values[index] : 0;
}

void Tracker::Setfloat(const char* category, const char* name, float value)
{
    CriticalSectionLock hold("Tracker", mLock);
    if (auto* property =
            static_cast<FloatProperty*>(Obtain(category, name, TrackerProperty::kFloat, "Setfloat", -1)))
    {
        property->value = value;
    }
}

float Tracker::Getfloat(const char* category, const char* name)
{
    CriticalSectionLock hold("Tracker", mLock);
    const auto* property =
        static_cast<FloatProperty*>(Existing(category, name, TrackerProperty::kFloat, "Getfloat"));
    return property != nullptr ? property->value : 0.0f;
}

void Tracker::Pushfloat(const char* category, const char* name, float value)
{
    CriticalSectionLock hold("Tracker", mLock);
    if (auto* property = static_cast<FloatListProperty*>(
            Obtain(category, name, TrackerProperty::kFloatList, "Pushfloat", -1)))
    {
        property->values.push_back(value);
    }
}

float Tracker::Getfloat(const char* category, const char* name, unsigned int index)
{
    CriticalSectionLock hold("Tracker", mLock);
    const auto* property =
        static_cast<FloatListProperty*>(Existing(category, name, TrackerProperty::kFloatList, "Getfloat"));
    return property != nullptr && index < property->values.size() ? property->values[index] : 0.0f;
}

void Tracker::SetString(const char* category, const char* name, const char* text)
{
    CriticalSectionLock hold("Tracker", mLock);
    if (auto* property =
            static_cast<StringProperty*>(Obtain(category, name, TrackerProperty::kString, "SetString", -1)))
    {
        property->value = Text(text);
    }
}

const std::string& Tracker::GetString(const char* category, const char* name)
{
    CriticalSectionLock hold("Tracker", mLock);
    const auto* property =
        static_cast<StringProperty*>(Existing(category, name, TrackerProperty::kString, "GetString"));
    return property != nullptr ? property->value : EmptyText();
}

void Tracker::PushString(const char* category, const char* name, const char* text)
{
    CriticalSectionLock hold("Tracker", mLock);
    if (auto* property = static_cast<StringListProperty*>(
            Obtain(category, name, TrackerProperty::kStringList, "PushString", -1)))
    {
        property->values.emplace_back(Text(text));
    }
}

const std::string& Tracker::GetString(const char* category, const char* name, unsigned int index)
{
    CriticalSectionLock hold("Tracker", mLock);
    const auto* property =
        static_cast<StringListProperty*>(Existing(category, name, TrackerProperty::kStringList, "GetString"));
    return property != nullptr && index < property->values.size() ? property->values[index] : EmptyText();
}

void Tracker::PushItemInfo(const char* category, const char* name, const TrackerItemInfoS& item)
{
    CriticalSectionLock hold("Tracker", mLock);
    if (auto* property = static_cast<ItemListProperty*>(
            Obtain(category, name, TrackerProperty::kItemList, "PushItemInfo", -1)))
    {
        property->values.push_back(item);
    }
}

void Tracker::PushStringCounter(const char* category, const char* name, const char* text)
{
    CriticalSectionLock hold("Tracker", mLock);
    auto* property = static_cast<CounterListProperty*>(
        Obtain(category, name, TrackerProperty::kStringCounterList, "PushStringCounter", -1));
    if (property == nullptr)
    {
        return;
    }
    for (CountedText& entry : property->values)
    {
        if (entry.text == Text(text))
        {
            entry.count += 1;
            return;
        }
    }
    property->values.push_back({Text(text), 1});
}

TrackerProperty* Tracker::FindProperty(const char* category, const char* name)
{
    CriticalSectionLock hold("Tracker", mLock);
    return Find(category, name);
}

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
    mCategories.clear();
}

void Tracker::DisplayFrameStats()
{
    DisplayStats(kHeadingFrameStats);
}

void Tracker::DisplayStats(const char* category)
{
    CriticalSectionLock hold("Tracker", mLock);
    const auto group = mCategories.find(Text(category));
    if (group == mCategories.end() || gEngine == nullptr)
    {
        return;
    }
    for (const auto& [name, property] : group->second)
    {
        gEngine->AddStatisticText("%s", (name + " - " + property->ToString()).c_str());
    }
}

bool Tracker::Save(const char*)
{
    CriticalSectionLock hold("Tracker", mLock);
    return false;
}

} // namespace GAME
