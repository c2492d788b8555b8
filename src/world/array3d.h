#pragma once
// A box of elements of one type, element (a, b, c) at a + (b + c * dimY) * dimX. The second axis
// is the vertical one of the grids that use it: resizing keeps the old layers on top when it
// grows, and rotating turns a quarter about it.
#include "engine/core/containers.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace GAME
{

template <class T> class Array3D
{
public:
    explicit Array3D(const T& fill = T()) : mFill(fill) {}

    int GetDimX() const { return mDimX; }
    int GetDimY() const { return mDimY; }
    int GetDimZ() const { return mDimZ; }
    size_t GetSize() const { return mData.size(); }
    const T& GetFill() const { return mFill; }

    // Unchecked: callers keep (a, b, c) inside the dimensions.
    T& operator()(int a, int b, int c) { return mData[Index(a, b, c)]; }
    const T& operator()(int a, int b, int c) const { return mData[Index(a, b, c)]; }
    T* GetData() { return mData.data(); }
    const T* GetData() const { return mData.data(); }

    bool Contains(int a, int b, int c) const
    {
        return a >= 0 && a < mDimX && b >= 0 && b < mDimY && c >= 0 && c < mDimZ;
    }

    void Fill(const T& value) { std::fill(mData.begin(), mData.end(), value); }

    // Keeps every element inside both sizes. A taller box keeps the old layers on top (old layer
    // 0 becomes layer newY - oldY); a lower one keeps layers 0 to newY - 1. New elements take the
    // fill value. Negative sizes count as 0.
    void Resize(int dimX, int dimY, int dimZ)
    {
        dimX = std::max(dimX, 0);
        dimY = std::max(dimY, 0);
        dimZ = std::max(dimZ, 0);
        mem::vector<T> data(size_t(dimX) * size_t(dimY) * size_t(dimZ), mFill);
        const int lift = std::max(dimY - mDimY, 0);
        const int keepX = std::min(dimX, mDimX);
        const int keepY = std::min(dimY, mDimY);
        const int keepZ = std::min(dimZ, mDimZ);
        for (int c = 0; c < keepZ; ++c)
        {
            for (int b = 0; b < keepY; ++b)
            {
                for (int a = 0; a < keepX; ++a)
                {
                    data[size_t(a) + (size_t(b + lift) + size_t(c) * size_t(dimY)) * size_t(dimX)] =
                        std::move(mData[Index(a, b, c)]);
                }
            }
        }
        mData.swap(data);
        mDimX = dimX;
        mDimY = dimY;
        mDimZ = dimZ;
    }

    // A quarter turn about the second axis: (a, b, c) moves to (c, b, dimX - 1 - a), and the
    // first and third sizes swap.
    void Rotate()
    {
        mem::vector<T> data(mData.size(), mFill);
        const int newX = mDimZ;
        for (int c = 0; c < mDimZ; ++c)
        {
            for (int b = 0; b < mDimY; ++b)
            {
                for (int a = 0; a < mDimX; ++a)
                {
                    const int newC = mDimX - 1 - a;
                    data[size_t(c) + (size_t(b) + size_t(newC) * size_t(mDimY)) * size_t(newX)] =
                        std::move(mData[Index(a, b, c)]);
                }
            }
        }
        mData.swap(data);
        std::swap(mDimX, mDimZ);
    }

private:
    size_t Index(int a, int b, int c) const
    {
        return size_t(a) + (size_t(b) + size_t(c) * size_t(mDimY)) * size_t(mDimX);
    }

    int mDimX = 0;
    int mDimY = 0;
    int mDimZ = 0;
    mem::vector<T> mData;
    T mFill;
};

} // namespace GAME
