// Seeds for effect entity records in the record store's text form: a plain chaos beam, lightning
// strike and decal, and records whose counts, sizes and times are far past what the effects hold.
#include "seedfile.h"

#include <utility>

using namespace GAME;

int main(int argc, char** argv)
{
    const std::pair<const char*, const char*> records[] = {
        {"chaos", "Class,ChaosBeam,Red255,200,Green255,80,Blue255,255,BeamCount,3,TextureStretch,4.0,"},
        {"chaos_many", "Class,ChaosBeam,BeamCount,2147483647,TotalSegments,1e30,TotalAmplitude,1e38,"},
        {"chaos_none", "Class,ChaosBeam,BeamCount,-2147483648,TotalSegments,-5.0,WaveSpeed,nan,"},
        {"chaos_ramps", "Class,ChaosBeam,DynamicScale,1,ScaleLengthPercent1,2147483647,"
                        "ScaleLengthPercent2,-2147483648,StartScale,1e38,EndScale,-1e38,"},
        {"bolt", "Class,Lightning2,lineWidth,1.0,textureLength,4.0,color.r,0.5,"},
        {"bolt_sky", "Class,Lightning2,fromSky,1,lineWidth,1e38,textureLength,-1.0,"},
        {"decal", "Class,Decal,life,2.0,fadeIn,0.5,fadeAfter,1.5,minOpacity,0.0,period,1.0,"},
        {"decal_early_fade", "Class,Decal,life,2000000.0,fadeAfter,-2000000.0,minOpacity,0.0,"},
        {"decal_times", "Class,Decal,life,1e30,period,-1e30,fadeIn,nan,fadeAfter,-inf,"},
        {"decal_pulse", "Class,Decal,period,1e30,minOpacity,0.2,maxOpacity,0.9,"},
    };
    return fuzz::WriteTextSeeds(argc, argv, records);
}
