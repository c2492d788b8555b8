// Image decoding: Image::Load of PNG, JPEG and TGA bytes beside FreeImage doing the same work
// by hand (identify, decode, convert to 32 bits, copy out top row first), and Image::ChangeFormat
// beside FreeImage's own conversion of the same pixels, and Image::FlipDiagonally of a large image.
#include "render/image.h"

#include "beside.h"
#include <FreeImage.h>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

constexpr unsigned kSide = 512;

// A smooth pattern with some noise, so that PNG and JPEG have work to do.
FIBITMAP* Pattern()
{
    FIBITMAP* bitmap = FreeImage_Allocate(kSide, kSide, 32);
    for (unsigned y = 0; y < kSide; ++y)
    {
        BYTE* line = FreeImage_GetScanLine(bitmap, int(y));
        for (unsigned x = 0; x < kSide; ++x)
        {
            line[x * 4 + 0] = BYTE(x ^ y);
            line[x * 4 + 1] = BYTE((x * 3 + y) / 4);
            line[x * 4 + 2] = BYTE((x * y) >> 6);
            line[x * 4 + 3] = 255;
        }
    }
    return bitmap;
}

std::string Encode(FIBITMAP* bitmap, FREE_IMAGE_FORMAT type, int flags)
{
    FIBITMAP* saved = type == FIF_JPEG ? FreeImage_ConvertTo24Bits(bitmap) : bitmap;
    FIMEMORY* memory = FreeImage_OpenMemory();
    if (!FreeImage_SaveToMemory(type, saved, memory, flags))
    {
        std::abort();
    }
    BYTE* data = nullptr;
    DWORD size = 0;
    FreeImage_AcquireMemory(memory, &data, &size);
    std::string bytes(reinterpret_cast<const char*>(data), size);
    FreeImage_CloseMemory(memory);
    if (saved != bitmap)
    {
        FreeImage_Unload(saved);
    }
    return bytes;
}

// PNG, JPEG and TGA files of the same pattern: the benchmarks' argument picks one.
const std::vector<std::string>& Files()
{
    static const std::vector<std::string> files = []
    {
        FIBITMAP* bitmap = Pattern();
        std::vector<std::string> encoded = {Encode(bitmap, FIF_PNG, PNG_DEFAULT),
                                            Encode(bitmap, FIF_JPEG, JPEG_QUALITYGOOD),
                                            Encode(bitmap, FIF_TARGA, TARGA_DEFAULT)};
        FreeImage_Unload(bitmap);
        return encoded;
    }();
    return files;
}

void BM_ImageLoad(benchmark::State& state)
{
    const std::string& bytes = Files()[size_t(state.range(0))];
    GAME::Image image;
    for (auto _ : state)
    {
        if (image.Load(bytes.data(), unsigned(bytes.size()), GAME::Image::kFormatRGBA) !=
            GAME::Image::kErrorNone)
        {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(image.GetPixels());
    }
    // The engine reads the header once more to refuse images too large before decoding.
    Beside(state, ("BM_RawFreeImageLoad/" + std::to_string(state.range(0))).c_str(), 1.3);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_ImageLoad)->DenseRange(0, 2);

void BM_RawFreeImageLoad(benchmark::State& state)
{
    const std::string& bytes = Files()[size_t(state.range(0))];
    std::vector<BYTE> pixels(size_t(kSide) * kSide * 4);
    for (auto _ : state)
    {
        FIMEMORY* memory = FreeImage_OpenMemory(reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())),
                                                DWORD(bytes.size()));
        const FREE_IMAGE_FORMAT type = FreeImage_GetFileTypeFromMemory(memory, int(bytes.size()));
        FIBITMAP* decoded = FreeImage_LoadFromMemory(type, memory, 0);
        FreeImage_CloseMemory(memory);
        FIBITMAP* bitmap = FreeImage_ConvertTo32Bits(decoded);
        FreeImage_Unload(decoded);
        FreeImage_ConvertToRawBits(pixels.data(), bitmap, int(kSide * 4), 32, 0xff0000, 0x00ff00, 0x0000ff,
                                   TRUE);
        FreeImage_Unload(bitmap);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_RawFreeImageLoad)->DenseRange(0, 2);

void BM_ImageChangeFormatToGrey(benchmark::State& state)
{
    const std::string& bytes = Files()[0];
    GAME::Image source;
    source.Load(bytes.data(), unsigned(bytes.size()), GAME::Image::kFormatRGB);
    for (auto _ : state)
    {
        GAME::Image image = source;
        image.ChangeFormat(GAME::Image::kFormatGrey);
        benchmark::DoNotOptimize(image.GetPixels());
    }
    Beside(state, "BM_RawFreeImageConvertToGrey");
    state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}
BENCHMARK(BM_ImageChangeFormatToGrey);

// A diagonal flip of an image as large as a map or screenshot, each pixel size: the walk's locality
// is what it measures.
void BM_ImageFlipDiagonally(benchmark::State& state)
{
    constexpr unsigned kLargeSide = 4096;
    const GAME::Image::Format format = static_cast<GAME::Image::Format>(state.range(0));
    GAME::Image image;
    image.Create(kLargeSide, kLargeSide, format, nullptr);
    for (auto _ : state)
    {
        image.FlipDiagonally();
        benchmark::DoNotOptimize(image.GetPixels());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLargeSide * kLargeSide);
}
BENCHMARK(BM_ImageFlipDiagonally)
    ->Arg(GAME::Image::kFormatGrey)
    ->Arg(GAME::Image::kFormatRGB)
    ->Arg(GAME::Image::kFormatRGBA)
    ->Unit(benchmark::kMillisecond);

void BM_RawFreeImageConvertToGrey(benchmark::State& state)
{
    FIBITMAP* pattern = Pattern();
    FIBITMAP* source = FreeImage_ConvertTo24Bits(pattern);
    FreeImage_Unload(pattern);
    for (auto _ : state)
    {
        // A copy as well, as the engine case copies its image before converting.
        FIBITMAP* copy = FreeImage_Clone(source);
        FIBITMAP* grey = FreeImage_ConvertToGreyscale(copy);
        benchmark::DoNotOptimize(FreeImage_GetBits(grey));
        FreeImage_Unload(grey);
        FreeImage_Unload(copy);
    }
    FreeImage_Unload(source);
    state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}
BENCHMARK(BM_RawFreeImageConvertToGrey);

} // namespace
