#pragma once
// Small helpers the effect tests share: the bytes of typed-out images and a resource's name.
#include "io/resource.h"

#include <cstring>
#include <string>

namespace GAME::test
{

// The four bytes of a word or float as the machine holds them, appended to an image.
template <class T> void Put(std::string& out, T value)
{
    char bytes[4];
    std::memcpy(bytes, &value, 4);
    out.append(bytes, 4);
}

// The file a resource was made from, or "(none)" for no resource.
inline std::string FileOf(const Resource* resource)
{
    return resource != nullptr ? resource->GetFileName() : std::string("(none)");
}

} // namespace GAME::test
