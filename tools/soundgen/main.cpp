// Makes the scene's sounds as Ogg Vorbis files: quillmere-soundgen --out <folder> --seed <number>.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "OggVorbisFile.h"
#include "Synth.h"

int main(int argc, char** argv)
{
    // Exactly four arguments in a fixed order; anything else prints the usage and exits with 2.
    if (argc != 5 || std::string(argv[1]) != "--out" || std::string(argv[3]) != "--seed") {
        std::fprintf(stderr, "usage: %s --out <folder> --seed <number>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[2];
    std::error_code error;
    // The error code keeps create_directories from throwing; a folder that cannot be made shows up
    // later as a failed write.
    std::filesystem::create_directories(folder, error);
    // Text that is not a number gives seed 0.
    const auto seed = uint32_t(std::strtoul(argv[4], nullptr, 10));
    const struct {
        const char* name;
        TSound (*make)(uint32_t);
    } sounds[] = {{"ambient01.ogg", MakeWind}, {"river_flow_mono.ogg", MakeRiver}, {"music01.ogg", MakeMelody}};
    for (const auto& sound : sounds) {
        const TSound made = sound.make(seed);
        const std::string path = folder + "/" + sound.name;
        // The first failure stops the run with status 1, and files written before it stay.
        if (!WriteOggVorbis(path, made.samples, made.channels, made.rate, 0.3f)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
