#pragma once
// Counted references to the graphics engine's textures and shaders for widgets that are copied:
// a copy takes its own reference, so each holder releases exactly the one it took.
#include <string>

namespace GAME
{

class GraphicsTexture;
class GraphicsShader2;

// Null when the engine has no texture manager.
GraphicsTexture* AcquireTexture(const std::string& name);
// Another reference to the texture's file; null for null.
GraphicsTexture* AcquireTexture(const GraphicsTexture* texture);
// Gives the reference back and forgets it; nothing for null.
void ReleaseTexture(GraphicsTexture*& texture);

GraphicsShader2* AcquireShader(const std::string& name);
GraphicsShader2* AcquireShader(const GraphicsShader2* shader);
void ReleaseShader(GraphicsShader2*& shader);

} // namespace GAME
