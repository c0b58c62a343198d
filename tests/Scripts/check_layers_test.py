"""The layer check on small source trees: each case writes a few files and expects the check to pass or to
name the one file that ties a floor to a higher one.

Usage: check_layers_test.py <path of scripts/check-layers>
"""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = None

# Files every case starts from: a type and an object on a low floor, a type on the effects floor and on
# each of two neighbouring floors, and a program.
BASE = {
    "src/Utils/Log.h": "class CLogFile {\npublic:\n    void Print();\n};\nextern CLogFile g_Log;\n",
    "src/Utils/Log.cpp": '#include "Utils/Log.h"\n\nCLogFile g_Log;\n',
    "src/Effects/Material.h": "class CMaterial : public CBase {\n};\n",
    "src/Sound/Music.h": "struct SMusic {\n    int track;\n};\n",
    "src/Diagnostics/Report.h": "namespace Reports {\nclass CReport final {\n};\n}  // namespace Reports\n",
    "apps/viewer/main.cpp": "int main()\n{\n    return 0;\n}\n",
}

# A library whose schema protoc compiles, and a library in a folder below it that includes the generated header.
SCHEMA = {
    "src/Scene/CMakeLists.txt": "quillmere_library(quillmere_scene DEPS)\n",
    "src/Scene/Scene.proto": 'syntax = "proto2";\n',
    "src/Scene/Scene.h": "struct SScene {\n};\n",
    "src/Scene/PackWriter/Writer.h": '#include "Scene/Scene.pb.h"\n',
}

# A library made of two sub-folders that include each other, with a floor below it and one above it.
SCENE_FOLDERS = {
    "src/Scene/CMakeLists.txt": "quillmere_library(quillmere_scene FOLDERS Model Pack DEPS quillmere_scene_geometry)\n",
    "src/Scene/Model/Scene.h": '#include "Scene/Geometry/Box.h"\n#include "Scene/Pack/Cache.h"\n',
    "src/Scene/Pack/Cache.h": '#include "Scene/Model/Scene.h"\n',
    "src/Scene/Pack/Scene.proto": 'syntax = "proto2";\n',
    "src/Scene/Geometry/CMakeLists.txt": "quillmere_library(quillmere_scene_geometry DEPS)\n",
    "src/Scene/Geometry/Box.h": "struct SBox {\n};\n",
    "src/Scene/Navigation/CMakeLists.txt": "quillmere_library(quillmere_scene_navigation DEPS quillmere_scene)\n",
    "src/Scene/Navigation/Path.h": '#include "Scene/Model/Scene.h"\n',
}

CASES = [
    # (what, extra files, the file the check names or None when it passes)
    ("a type of its own floor", {"src/Utils/Timer.h": "class CLogFile;\n"}, None),
    ("a type of a lower floor", {"src/Effects/Pass.h": "class CLogFile;\n"}, None),
    ("a type only a higher floor defines", {"src/Graphics/State.h": "class CMaterial;\n"}, "src/Graphics/State.h"),
    ("a struct of a neighbour", {"src/Diagnostics/Dump.h": "struct SMusic;\n"}, "src/Diagnostics/Dump.h"),
    ("a namespaced type of a neighbour", {"src/Sound/Player.h": "namespace Reports {\nclass CReport;\n}\n"},
     "src/Sound/Player.h"),
    ("a template declaration of a higher type", {"src/Utils/Cache.h": "template <class T>\nclass CMaterial;\n"},
     "src/Utils/Cache.h"),
    ("a type the project does not define", {"src/Graphics/Window.h": "struct SDL_Window;\n"}, None),
    ("a declaration in a comment", {"src/Graphics/Notes.h": "// class CMaterial;\n/* class CMaterial; */\n"},
     None),
    ("a friend of a higher floor", {"src/Graphics/Friend.h": "class CState {\n    friend class CMaterial;\n};\n"},
     None),
    ("a program's own type", {"apps/viewer/Scene.h": "class CMaterial;\nclass CViewerScene;\n"}, None),
    ("an extern object of its own floor", {"src/Utils/Use.cpp": "extern CLogFile g_Log;\n"}, None),
    ("an extern object only a program defines",
     {"src/Utils/Table.h": "class CTable {\n};\nextern CTable g_Table;\n",
      "apps/viewer/Table.cpp": '#include "Utils/Table.h"\n\nCTable g_Table("", 111);\n'},
     "src/Utils/Table.h"),
    ("an extern array only a higher floor defines",
     {"src/Graphics/Bits.h": "extern unsigned g_Bits[16];\n", "src/Scene/Bits.cpp": "unsigned g_Bits[16] = {};\n"},
     "src/Graphics/Bits.h"),
    ("an extern object the system defines", {"src/Utils/Env.cpp": "extern char** environ;\n"}, None),
    ("an extern object a lower floor defines",
     {"src/Scene/Fog.cpp": "extern int g_FogLevel;\n", "src/Graphics/Fog.cpp": "int g_FogLevel = 3;\n"}, None),
    ("an extern object a higher floor only uses",
     {"src/Graphics/Count.cpp": "int g_Count = 0;\n", "src/Utils/Count.h": "extern int g_Count;\n",
      "src/Scene/Count.cpp": "void Bump()\n{\n    g_Count = 1;\n}\n"},
     "src/Utils/Count.h"),
    ("a folder on no floor", {"src/Gadgets/Gadget.h": "struct SGadget {\n};\n"}, "src/Gadgets/Gadget.h"),
    ("an include of a higher floor", {"src/Graphics/Up.cpp": '#include "Effects/Material.h"\n'},
     "src/Graphics/Up.cpp"),
    ("a generated header of a library named in DEPS", {**SCHEMA, "src/Scene/PackWriter/CMakeLists.txt":
     "quillmere_library(quillmere_scene_packwriter DEPS quillmere_scene)\n"}, None),
    ("a generated header of a library left out of DEPS", {**SCHEMA, "src/Scene/PackWriter/CMakeLists.txt":
     "quillmere_library(quillmere_scene_packwriter DEPS)\n"}, "src/Scene/PackWriter"),
    ("sub-folders of one library and the floors around them", SCENE_FOLDERS, None),
    ("a generated header of a sub-folder's schema",
     {**SCENE_FOLDERS, "src/Scene/PackWriter/CMakeLists.txt": "quillmere_library(quillmere_scene_packwriter DEPS)\n",
      "src/Scene/PackWriter/Writer.h": '#include "Scene/Pack/Scene.pb.h"\n'}, "src/Scene/PackWriter"),
    ("a sub-folder's header left out of DEPS",
     {**SCENE_FOLDERS, "src/Scene/Navigation/CMakeLists.txt": "quillmere_library(quillmere_scene_navigation DEPS)\n"},
     "src/Scene/Navigation"),
    ("geometry helpers that include the model",
     {**SCENE_FOLDERS, "src/Scene/Geometry/Box.h": '#include "Scene/Model/Scene.h"\n',
      "src/Scene/Geometry/CMakeLists.txt": "quillmere_library(quillmere_scene_geometry DEPS quillmere_scene)\n"},
     "src/Scene/Geometry/Box.h"),
    ("the model that includes navigation",
     {**SCENE_FOLDERS, "src/Scene/Pack/Cache.h": '#include "Scene/Navigation/Path.h"\n',
      "src/Scene/CMakeLists.txt": "quillmere_library(quillmere_scene FOLDERS Model Pack DEPS quillmere_scene_geometry "
                                  "quillmere_scene_navigation)\n"},
     "src/Scene/Pack/Cache.h"),
]


def run_check(files):
    with tempfile.TemporaryDirectory() as root:
        for name, text in {**BASE, **files}.items():
            path = os.path.join(root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as out:
                out.write(text)
        result = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True, check=False)
    return result.returncode, [line for line in result.stderr.splitlines() if not line.startswith("check-layers:")]


class CheckLayers(unittest.TestCase):
    def test_base_tree_passes(self):
        self.assertEqual(run_check({}), (0, []))

    def test_cases(self):
        for what, files, culprit in CASES:
            with self.subTest(what):
                status, problems = run_check(files)
                if culprit is None:
                    self.assertEqual((status, problems), (0, []))
                else:
                    self.assertEqual(status, 1)
                    self.assertEqual(len(problems), 1, problems)
                    self.assertTrue(problems[0].startswith(culprit + ": "), problems)


if __name__ == "__main__":
    CHECK = sys.argv.pop(1)
    unittest.main()
