#pragma once
// A mesh-instance effect: changes how one mesh instance looks for a while. Installed on the
// instance, which owns it from then on, updates it each frame, lets it set shader parameters
// when its passes draw, and retires it when it is replaced or removes itself.
namespace GAME
{

class GraphicsMeshInstance;
class GraphicsShader2;

// Told when an effect is over, by the tag the effect was made with.
class GMIEffectListener
{
public:
    virtual void EffectFinished(int tag) = 0;

protected:
    ~GMIEffectListener() = default;
};

class GMIEffect
{
public:
    GMIEffect(GraphicsMeshInstance* instance, GMIEffectListener* listener, int tag)
        : tag(tag), listener(listener), instance(instance)
    {
    }
    GMIEffect(const GMIEffect&) = default;
    GMIEffect& operator=(const GMIEffect&) = default;
    virtual ~GMIEffect() = default;

    virtual void Update(int milliseconds) = 0;
    // Sets the effect's parameters on a shader about to draw one of the instance's passes.
    virtual void SetShaderParameters(GraphicsShader2*) const {}
    // Undoes what the effect did to its instance; called when it is replaced or removed.
    virtual void CleanParent() = 0;
    // Starts the effect's way out; it removes itself once it is over.
    virtual void BeginFinishing() = 0;

protected:
    int tag;
    GMIEffectListener* listener;
    GraphicsMeshInstance* instance;
};

} // namespace GAME
