#pragma once
// A particle-effect file. First version: the file's bytes are kept as they are; parsing them into emitters
// comes with the particle system.
#include "io/resource.h"

#include <cstdint>
#include <vector>

namespace GAME
{

class EffectResource : public Resource
{
public:
    EffectResource(BaseResourceManager* manager, const std::string& fileName);
    ~EffectResource() override;

    // The file's bytes; loads them first when needed.
    const std::vector<uint8_t>& GetBytes() const;

    InitResult Initialize(const std::string& name, const void* data, int length) override;
    void Destroy() override;

private:
    std::vector<uint8_t> mBytes;
};

} // namespace GAME
