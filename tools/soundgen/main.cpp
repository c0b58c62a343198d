// Makes the scene's sounds as Ogg Vorbis files: quillmere-soundgen <output folder>.
#include <cstdio>
#include <string>

#include "OggVorbisFile.h"
#include "Synth.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const struct {
        const char* name;
        TSound (*make)();
    } sounds[] = {{"ambient01.ogg", MakeWind}, {"river_flow_mono.ogg", MakeRiver}, {"music01.ogg", MakeMelody}};
    for (const auto& sound : sounds) {
        const TSound made = sound.make();
        const std::string path = folder + "/" + sound.name;
        if (!WriteOggVorbis(path, made.samples, made.channels, made.rate, 0.3f)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
