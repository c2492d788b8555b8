#pragma once
// One running kind of weather, owned by the weather manager. First version: what the manager
// needs to put the weather into a scene; intensity, running state and particles come with the
// weather systems themselves.

namespace GAME
{

class GraphicsScene;
class Region;

class WeatherSystem
{
public:
    virtual ~WeatherSystem() = default;

    // Adds the system's renderables to the scene around the viewer region.
    virtual void AddToScene(GraphicsScene& scene, Region* region) = 0;
};

} // namespace GAME
