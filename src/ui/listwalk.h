#pragma once
// Walks over a list whose elements are called out to along the way (widgets, overlay activities),
// where a call may remove elements or add them. Each walk goes by index and is registered while it
// runs, so that a removal moves every walk under way, nested ones included, onto the element that
// follows: none is skipped, none is called twice, nothing is read past the list.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace GAME
{

class ListWalks
{
public:
    // Calls visit(index) for the indices from `first`, until visit returns true; whether one did.
    // Forward, a walk stops before `end`, or with a negative `end` at the list's length as it is
    // then (so elements added along the way are visited too); backwards, it stops after index 0.
    // length() gives the list's current length.
    template <typename Length, typename Visit>
    bool Walk(int32_t first, int32_t end, bool backwards, Length length, Visit visit)
    {
        Position position{first, end, backwards};
        mWalks.push_back(&position);
        bool taken = false;
        for (; position.cursor >= 0 && size_t(position.cursor) < length() &&
               (position.end < 0 || position.cursor < position.end);
             backwards ? --position.cursor : ++position.cursor)
        {
            if (visit(size_t(position.cursor)))
            {
                taken = true;
                break;
            }
        }
        mWalks.erase(std::find(mWalks.begin(), mWalks.end(), &position));
        return taken;
    }

    // The element at the index has left the list.
    void Removed(int32_t index)
    {
        for (Position* walk : mWalks)
        {
            // The elements behind it moved up a place, a forward walk's current one included.
            if (walk->backwards ? index < walk->cursor : index <= walk->cursor)
            {
                --walk->cursor;
            }
            if (index < walk->end)
            {
                --walk->end;
            }
        }
    }

    // Every element has left the list: the walks under way end.
    void Cleared()
    {
        for (Position* walk : mWalks)
        {
            walk->cursor = walk->backwards ? 0 : -1;
            walk->end = 0;
        }
    }

private:
    struct Position
    {
        int32_t cursor;
        int32_t end;
        bool backwards;
    };
    std::vector<Position*> mWalks;
};

} // namespace GAME
