// quillmere-fonttool: makes the program's "fnt0" bitmap fonts from a TrueType face.
//
//   quillmere-fonttool --face FILE --codepage N --output FILE [--line-height 43] [--texture-size 512]
//
// Every byte of the single-byte code page that stands for a visible character gets a glyph. The same face,
// options and FreeType give the same file byte for byte.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>

#include "FontBuilder.h"

namespace {

int Usage()
{
    std::fputs("usage: quillmere-fonttool --face FILE --codepage N --output FILE [--line-height N] "
               "[--texture-size N]\n",
               stderr);
    return 2;
}

bool ParseNumber(const char* text, int minimum, int maximum, int& value)
{
    char* end = nullptr;
    const long number = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || number < minimum || number > maximum)
        return false;
    value = static_cast<int>(number);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    FontTool::SOptions options;
    std::string output;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc)
            return Usage();
        const char* value = argv[++i];
        int number = 0;
        if (option == "--face") {
            options.facePath = value;
        } else if (option == "--output") {
            output = value;
        } else if (option == "--codepage" && ParseNumber(value, 1, 65535, number)) {
            options.codePage = static_cast<unsigned>(number);
        } else if (option == "--line-height" && ParseNumber(value, 1, 1024, number)) {
            options.lineHeight = number;
        } else if (option == "--texture-size" && ParseNumber(value, 1, 8192, number)) {
            options.textureSize = number;
        } else {
            return Usage();
        }
    }
    if (options.facePath.empty() || output.empty())
        return Usage();

    try {
        const FontTool::SFont font = FontTool::BuildFont(options);
        const std::vector<uint8_t> bytes = FontTool::WriteFnt(font);
        std::ofstream file(output, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!file.flush())
            throw std::runtime_error("cannot write " + output);
        std::printf("%s: %zu glyphs, %zu kerning pairs\n", output.c_str(), font.glyphs.size(), font.kerning.size());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quillmere-fonttool: %s\n", error.what());
        return 1;
    }
    return 0;
}
