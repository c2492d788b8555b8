#include "fx/fowmanager.h"

#include "engine/uncategorisedlog.h"
#include "fx/fogofwar.h"

namespace GAME
{

FOWManager::~FOWManager()
{
    Reset();
}

void FOWManager::Store(const std::string& name, const uint8_t* data, unsigned size)
{
    LogUncategorised(kLogNormal, "FOWManager::Store %s, %u bytes", name.c_str(), size);
    std::vector<uint8_t>& record = mRecords[name];
    mTotal -= unsigned(record.size());
    record.assign(data, data + (data != nullptr ? size : 0u));
    mTotal += unsigned(record.size());
    mDirty = true;
}

bool FOWManager::Retrieve(const std::string& name, FogOfWar& fog) const
{
    LogUncategorised(kLogNormal, "FOWManager::Retrieve %s", name.c_str());
    const auto found = mRecords.find(name);
    if (found == mRecords.end())
    {
        return false;
    }
    return fog.Read(found->second.data(), unsigned(found->second.size()));
}

void FOWManager::Reset()
{
    LogUncategorised(kLogNormal, "FOWManager::Reset");
    mRecords.clear();
    mTotal = 0;
    mDirty = false;
}

} // namespace GAME
