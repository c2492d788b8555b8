#pragma once
// The Ogg writers' shared step: a finished page into the file image.
#include <ogg/ogg.h>

#include <cstddef>
#include <string>

namespace GAME
{

inline void AppendOggPage(std::string& out, const ogg_page& page)
{
    out.append(reinterpret_cast<const char*>(page.header), size_t(page.header_len));
    out.append(reinterpret_cast<const char*>(page.body), size_t(page.body_len));
}

} // namespace GAME
