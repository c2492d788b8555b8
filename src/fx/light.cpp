#include "fx/light.h"

#include "engine/engine.h"
#include "objects/editorfilter.h"

namespace GAME
{

GAME_RTTI_DEFINE(Light, Entity)
GAME_RTTI_DEFINE(DayNightLight, Light)
GAME_RTTI_DEFINE(FlickerLight, Light)
GAME_RTTI_DEFINE(FireLight, Light)
GAME_RTTI_DEFINE(PulseLight, Light)
GAME_RTTI_DEFINE(NightLight, Light)

Light::~Light()
{
    if (EditorFilter::Exists())
    {
        EditorFilter::Get()->RemoveFilterObject(GetObjectId());
    }
}

void Light::InitialUpdate()
{
    Entity::InitialUpdate();
    if (gEngine != nullptr && gEngine->IsEditorMode())
    {
        EditorFilter::Get()->AddFilterObject(GetObjectId(), kEditorFilterLight);
    }
}

} // namespace GAME
