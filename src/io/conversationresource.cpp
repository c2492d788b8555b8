/*
 * Keeps its own copy of a conversation file's bytes, with their digest. The getters go through
 * EnsureAvailable first, and Initialize lets go of the old bytes only once the new copy is filled,
 * so when it fails the previous data is still there.
 */
#include "io/conversationresource.h"

#include <cstring>
#include <new>

namespace GAME
{

ConversationResource::ConversationResource(BaseResourceManager* manager, const std::string& fileName)
    : Resource(manager, fileName, kResourceTypeConversation)
{
}

ConversationResource::~ConversationResource()
{
    Destroy();
}

const uint8_t* ConversationResource::GetData() const
{
    EnsureAvailable();
    return mData;
}

unsigned ConversationResource::GetDataSize() const
{
    EnsureAvailable();
    return mDataSize;
}

Resource::InitResult ConversationResource::Initialize(const std::string&, const void* data, int length)
{
    if (data == nullptr || length <= 0)
    {
        return kInitNotInitialized;
    }
    uint8_t* copy = new (std::nothrow) uint8_t[size_t(length)];
    if (copy == nullptr)
    {
        return kInitOutOfMemory;
    }
    memcpy(copy, data, size_t(length));
    delete[] mData;
    mData = copy;
    mDataSize = unsigned(length);
    mHash = MD5::Compute(mData, mDataSize);
    return kInitOk;
}

void ConversationResource::InitializeDefault()
{
    // The default is no data at all: a null pointer and size 0.
    Destroy();
}

// The digest is left as it was.
void ConversationResource::Destroy()
{
    delete[] mData;
    mData = nullptr;
    // A size without data would send readers past the end of nothing.
    mDataSize = 0;
}

} // namespace GAME
