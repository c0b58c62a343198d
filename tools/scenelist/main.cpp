// quillmere-scenelist: lists the scene content the viewer loads and checks it against what the scene
// looks for.
//   quillmere-scenelist [--check] <content folder>
// Prints every pack's images, materials (with the map set their effect is chosen by), geometry objects,
// lights and cameras. With --check it then prints every problem it finds and fails when there is one.
#include <cstdio>
#include <cstring>
#include <string>

#include "SceneContent.h"
#include "Utils/Storage.h"

int main(int argc, char** argv)
{
    const bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
    if (argc != 2 && !check) {
        std::fprintf(stderr, "usage: quillmere-scenelist [--check] <content folder>\n");
        return 2;
    }
    Storage::CDiskStorage folder;
    folder.SetRoot(argv[argc - 1]);
    Storage::CMainStorage::GetInstance()->AddStorage(&folder, false);

    const SceneContent::SContent content = SceneContent::Read();
    for (const auto& [name, pack] : content.packs)
        if (pack)
            std::fputs(SceneContent::List(name, *pack).c_str(), stdout);
    Storage::CMainStorage::GetInstance()->RemoveStorage(&folder);
    if (!check)
        return 0;
    const std::vector<std::string> problems = SceneContent::Check(content);
    for (const std::string& problem : problems)
        std::printf("problem: %s\n", problem.c_str());
    std::printf("%zu problems\n", problems.size());
    return problems.empty() ? 0 : 1;
}
