#pragma once
// The level editor's visibility filter. Objects registered under one of seven filter types are
// hidden while their type is filtered (applied at most twice a second by Sync); the custom filter
// hides chosen actors and everything attached to them. Hidden actors keep drawing with the
// editor's "hidden" override shader, other hidden entities are switched invisible.
#include "engine/core/containers.h"
#include "engine/core/timer.h"

#include <cstdint>

namespace GAME
{

// 1 to 7; 4 is the lights' type, the others belong to the editor program.
enum EditorFilterType : int32_t
{
    kEditorFilterLight = 4,
};

class EditorFilter
{
public:
    // The instance, made on first use; main thread only.
    static EditorFilter* Get();
    // Deletes the instance; nothing when there is none.
    static void Destroy();
    static bool Exists() { return instance != nullptr; }

    EditorFilter();
    EditorFilter(const EditorFilter&) = default;
    EditorFilter& operator=(const EditorFilter&) = default;
    virtual ~EditorFilter() = default;

    // False for a type outside 1-7.
    bool GetFilter(EditorFilterType type) const;
    // A type outside 1-7 is ignored.
    void SetFilter(EditorFilterType type, bool filter);
    void SetFilterAll();
    void SetFilterNone();
    bool GetFilterAll() const;
    bool GetFilterNone() const;

    // Registers the object anew (not yet hidden) under the type; id 0 is ignored.
    void AddFilterObject(uint32_t objectId, EditorFilterType type);
    // Forgets the object; its visibility is left as it is.
    void RemoveFilterObject(uint32_t objectId);
    // Whether the type filter last hid the object.
    bool IsObjectFiltered(uint32_t objectId) const;
    // Once more than 500 ms have passed since the last application, shows or hides every
    // registered object whose type's flag differs from what was last applied to it.
    void Sync();

    // Hides an actor that has a mesh instance, and what is attached to it.
    void AddCustomFilter(uint32_t objectId);
    // Shows everything the custom filter hid and forgets it.
    void ClearCustomFilter();
    bool IsCustomFiltered(uint32_t objectId) const { return mCustomFilter.count(objectId) != 0; }

private:
    struct Entry
    {
        bool applied = false;
        EditorFilterType type = kEditorFilterLight;
    };

    void HideShowObject(uint32_t objectId, bool hide);

    static EditorFilter* instance;

    mem::map<EditorFilterType, bool> mTypeFilters;
    mem::map<uint32_t, Entry> mObjects;
    SystemTimer mSyncTimer;
    mem::set<uint32_t> mCustomFilter;
};

} // namespace GAME
