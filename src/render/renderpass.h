#pragma once
#include <string>

namespace GAME
{

// A named pass for programs built on the engine; the engine itself never makes one.
class RenderPass
{
public:
    explicit RenderPass(const std::string& name) : mName(name) {}
    RenderPass(const RenderPass&) = default;
    RenderPass& operator=(const RenderPass&) = default;
    virtual ~RenderPass() = default;

    const std::string& GetName() const { return mName; }

private:
    std::string mName;
};

} // namespace GAME
