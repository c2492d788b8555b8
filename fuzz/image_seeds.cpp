// Seeds for image decoding: uncompressed TGA from our own writer, run-length TGA and JPEG from
// Save, in every pixel format, odd sides, and a few damaged by hand (a cut file, a header naming
// more pixels than follow, an unknown image type, an id field past the end).
#include "io/binarywriter.h"
#include "render/image.h"
#include "seedfile.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

GAME::Image Pattern(unsigned width, unsigned height, GAME::Image::Format format)
{
    GAME::Image image;
    image.Create(width, height, format, nullptr);
    for (size_t i = 0; i < image.GetDataSize(); ++i)
    {
        image.GetPixels()[i] = static_cast<uint8_t>(i * 37 + i / 5);
    }
    return image;
}

std::string Tga(const GAME::Image& image)
{
    GAME::BinaryWriter writer;
    image.WriteTGA(writer);
    return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength());
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!GAME::fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }
    auto write = [&dir](const std::string& name, const std::string& bytes)
    { GAME::fuzz::SaveSeed(dir / name, bytes); };

    const std::string rgb = Tga(Pattern(7, 5, GAME::Image::kFormatRGB));
    write("rgb7x5.tga", rgb);
    write("rgba16x16.tga", Tga(Pattern(16, 16, GAME::Image::kFormatRGBA)));
    write("rgba1x1.tga", Tga(Pattern(1, 1, GAME::Image::kFormatRGBA)));
    write("cut.tga", rgb.substr(0, rgb.size() / 2));
    std::string taller = rgb;
    taller[14] = 100;
    write("taller.tga", taller);
    std::string unknownType = rgb;
    unknownType[2] = 77;
    write("unknowntype.tga", unknownType);

    struct Saved
    {
        const char* name;
        unsigned width, height;
        GAME::Image::Format format;
        GAME::Image::FileFormat fileFormat;
    };
    const Saved saved[] = {
        {"rle_rgb9x3.tga", 9, 3, GAME::Image::kFormatRGB, GAME::Image::kFileFormatTGA},
        {"rle_rgba8x8.tga", 8, 8, GAME::Image::kFormatRGBA, GAME::Image::kFileFormatTGA},
        {"rle_grey5x4.tga", 5, 4, GAME::Image::kFormatGrey, GAME::Image::kFileFormatTGA},
        {"rgb17x9.jpg", 17, 9, GAME::Image::kFormatRGB, GAME::Image::kFileFormatJPEG},
        {"grey8x8.jpg", 8, 8, GAME::Image::kFormatGrey, GAME::Image::kFileFormatJPEG},
    };
    for (const Saved& s : saved)
    {
        GAME::Image image = Pattern(s.width, s.height, s.format);
        if (image.Save((dir / s.name).string().c_str(), s.fileFormat) != GAME::Image::kErrorNone)
        {
            return 1;
        }
    }
    std::ifstream in(dir / "rgb17x9.jpg", std::ios::binary);
    const std::string jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    write("cut.jpg", jpeg.substr(0, jpeg.size() * 2 / 3));
    // A run-length file whose id field runs past its last byte.
    std::ifstream rle(dir / "rle_rgba8x8.tga", std::ios::binary);
    std::string idPastEnd((std::istreambuf_iterator<char>(rle)), std::istreambuf_iterator<char>());
    idPastEnd.resize(std::min<size_t>(idPastEnd.size(), 100));
    idPastEnd[0] = static_cast<char>(200);
    write("idpastend.tga", idPastEnd);
    return 0;
}
