#pragma once
// A conversation file held as its bytes, with their MD5 digest.
#include "engine/core/md5.h"
#include "io/resource.h"

#include <cstdint>

namespace GAME
{

class ConversationResource : public Resource
{
public:
    ConversationResource(BaseResourceManager* manager, const std::string& fileName);
    ~ConversationResource() override;

    // Both load the file first when needed.
    const uint8_t* GetData() const;
    unsigned GetDataSize() const;
    // The digest as it stands; nothing is loaded.
    const MD5Digest& GetHash() const { return mHash; }
    // True once a load attempt has ended, whatever its result.
    bool GetIsReadyToUse() const { return GetLoadedState() == kLoaded; }

    InitResult Initialize(const std::string& name, const void* data, int length) override;
    void InitializeDefault() override;
    void Destroy() override;
    unsigned GetSystemMemoryUsage() const override { return 0; }

private:
    uint8_t* mData = nullptr;
    unsigned mDataSize = 0;
    MD5Digest mHash;
};

} // namespace GAME
