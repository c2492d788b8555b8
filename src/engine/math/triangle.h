#pragma once
#include "engine/math/vec3.h"

namespace GAME
{

// Three corners, wound as given.
struct Triangle
{
    Vec3 a;
    Vec3 b;
    Vec3 c;

    Triangle() = default;
    Triangle(const Vec3& a_, const Vec3& b_, const Vec3& c_) : a(a_), b(b_), c(c_) {}
};

} // namespace GAME
