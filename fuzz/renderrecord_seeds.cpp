// Seeds for the records the renderer's consumers read by name, in the record store's text form: a
// decal type, a trail, a noise texture and a text style as the engine's records hold them, one
// record that is all four at once, and records whose sizes, counts and times are far past what the
// consumers hold.
#include "seedfile.h"

#include <utility>

using namespace GAME;

int main(int argc, char** argv)
{
    const std::pair<const char*, const char*> records[] = {
        {"decal", "Class,DecalType,width,2.0,height,4.0,texture,fx/scorch.tex,shader,Shaders/decal.ssh,"},
        {"decal_vast", "Class,DecalType,width,3e38,height,-3e38,"},
        {"decal_nowhere", "Class,DecalType,width,nan,height,inf,"},
        {"trail", "Class,TrailEffect,Red256,200,Green256,90,Blue256,40,Alpha256,255,FadeAlpha,true,DragUVs,"
                  "false,MSFadeTime,400,TextureDistance,2.0,TrailShrinkSpeed,0.5,"},
        {"trail_odd",
         "Class,WeaponTrail,Alpha256,-5,MSFadeTime,0,TextureDistance,0.0,TrailShrinkSpeed,1e30,"},
        {"trail_far", "Class,TrailEffect,Alpha256,2147483647,MSFadeTime,-2147483648,TextureDistance,1e-30,"
                      "TrailShrinkSpeed,-1e30,"},
        {"noise", "Class,NoiseTexture,size,64,normalMap,false,levels,0.5;0.25;0.125;1,rates,5;0;10;2.5,"},
        {"noise_normal", "Class,NoiseTexture,size,32,normalMap,true,levels,1;1;1;1,rates,1;1;1;1,"},
        {"noise_huge", "Class,NoiseTexture,size,2147483647,rates,1e38;-1e38;nan;inf,"},
        {"noise_none", "Class,NoiseTexture,size,-64,"},
        {"style", "Class,FontStyle,fontName,fonts/"
                  "fuzz.fnt,fontSize,12,fontColor0.R,0.5,fontColor0.G,1e38,fontAttribBold,true,"},
        {"style_huge", "fontName,fonts/fuzz.fnt,fontSize,2147483647,lowResMinimumFontSize,2147483647,"
                       "fontAttribItalic,true,"},
        {"style_missing_font", "fontName,fonts/missing.fnt,fontSize,-7,"},
        {"all", "Class,DecalType,width,1.0,height,1.0,Alpha256,255,MSFadeTime,100,size,16,levels,1;1;1;1,"
                "rates,2;2;2;2,fontName,fonts/fuzz.fnt,fontSize,20,"},
    };
    return fuzz::WriteTextSeeds(argc, argv, records);
}
