#!/usr/bin/env python3
"""check-layers.py against small source trees of its own: a tree whose includes look down passes; an include that
reaches up a layer, a circle of folders at any level (a folder's own files counting as one more sibling) and an
include against a written order each fail, naming the file and line.
Usage: test_check_layers.py <path of check-layers.py>
"""
import os
import subprocess
import sys
import tempfile

checker = sys.argv[1]

LAYERS = '''set(TAV_LAYERS
  Base:Core/Base
  # The frame, then the services spanning two folders, bottom first, then the exports.
  SdkPlatform:Sdk/Platform
  SdkServices:Sdk/Services
  SdkServices:Sdk/Overlay
  SdkExports:Sdk/Exports
)
set(TAV_FOLDER_ORDERS
  Sdk/Services:Auth,Connect
)
'''

# The files every case starts from: each include looks down.
BASE = {
    'Core/Base/Types.h': '#pragma once\n',
    'Sdk/Platform/Frame.h': '#pragma once\n#include "Core/Base/Types.h"\n',
    'Sdk/Platform/Tasks/Task.h': '#pragma once\n#include "Sdk/Platform/Frame.h"\n',
    'Sdk/Services/Auth/Auth.h': '#pragma once\n#include "Sdk/Platform/Tasks/Task.h"\n',
    'Sdk/Services/Connect/Connect.h': '#pragma once\n#include "Sdk/Services/Auth/Auth.h"\n',
    'Sdk/Services/Lobby/Steam/Steam.h': '#pragma once\n#include "Sdk/Services/Lobby/Lobby.h"\n',
    'Sdk/Services/Lobby/Lobby.h': '#pragma once\n#include "Sdk/Services/Connect/Connect.h"\n',
    'Sdk/Overlay/Browser.h': '#pragma once\n#include "Sdk/Platform/Frame.h"\n#include "Sdk/Services/Auth/Auth.h"\n',
    'Sdk/Exports/Root.cpp': '#include "Sdk/Services/Auth/Auth.h"\n#include "Sdk/Overlay/Browser.h"\n',
}

# (case, extra files, expected exit code, texts the output must hold)
CASES = [
    ('includes look down', {}, 0, ['layers hold: 4 layers', 'up to 4 deep without a circle, 2 orders kept']),
    ('the frame reaches up to a service',
     {'Sdk/Platform/Tasks.cpp': '#include "Sdk/Platform/Frame.h"\n#include "Sdk/Services/Auth/Auth.h"\n'}, 1,
     ['Sdk/Platform/Tasks.cpp:2: layer SdkPlatform (Sdk/Platform) reaches up to layer SdkServices (Sdk/Services)']),
    ('a service reaches up to the exports',
     {'Sdk/Services/Auth/Auth.cpp': '#include "Sdk/Exports/Root.h"\n', 'Sdk/Exports/Root.h': '#pragma once\n'}, 1,
     ['Sdk/Services/Auth/Auth.cpp:1: layer SdkServices (Sdk/Services) reaches up to layer SdkExports']),
    ('two folders of one layer in a circle, the lower one reaching up',
     {'Sdk/Services/Auth/Auth.cpp': '#include "Sdk/Overlay/Browser.h"\n'}, 1,
     ['folders include each other in a circle: Sdk/Overlay, Sdk/Services',
      'Sdk/Overlay -> Sdk/Services (Sdk/Overlay/Browser.h:3)',
      'Sdk/Services/Auth/Auth.cpp:1: Sdk/Services reaches up to Sdk/Overlay, listed after it in the order of Sdk']),
    ('two service folders in a circle one level down',
     {'Sdk/Services/Lobby/Invites.cpp': '#include "Sdk/Services/Moderation/Block.h"\n',
      'Sdk/Services/Moderation/Block.h': '#pragma once\n#include "Sdk/Services/Lobby/Lobby.h"\n'}, 1,
     ['folders include each other in a circle: Sdk/Services/Lobby, Sdk/Services/Moderation',
      'Sdk/Services/Lobby -> Sdk/Services/Moderation (Sdk/Services/Lobby/Invites.cpp:1)',
      'Sdk/Services/Moderation -> Sdk/Services/Lobby (Sdk/Services/Moderation/Block.h:2)']),
    ('a folder\'s own files and its subfolder in a circle',
     {'Sdk/Platform/Platform.cpp': '#include "Sdk/Platform/Tasks/Task.h"\n'}, 1,
     ['folders include each other in a circle: Sdk/Platform (own files), Sdk/Platform/Tasks',
      'Sdk/Platform (own files) -> Sdk/Platform/Tasks (Sdk/Platform/Platform.cpp:1)']),
    ('a circle two levels down',
     {'Sdk/Services/Lobby/Lobby.cpp': '#include "Sdk/Services/Lobby/Steam/Steam.h"\n'}, 1,
     ['folders include each other in a circle: Sdk/Services/Lobby (own files), Sdk/Services/Lobby/Steam']),
    ('a listed folder includes one listed after it',
     {'Sdk/Services/Auth/Login.cpp': '#include "Sdk/Services/Connect/Token.h"\n',
      'Sdk/Services/Connect/Token.h': '#pragma once\n'}, 1,
     ['Sdk/Services/Auth/Login.cpp:1: Sdk/Services/Auth reaches up to Sdk/Services/Connect, listed after it in the '
      'order of Sdk/Services']),
    ('a file in no layer', {'Sdk/Loose/Stray.cpp': '\n'}, 1, ['Sdk/Loose/Stray.cpp: in no layer']),
]

failures = []
for name, extra, expected_code, expected_texts in CASES:
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, 'cmake'))
        with open(os.path.join(root, 'cmake', 'Layers.cmake'), 'w', encoding='utf-8') as out:
            out.write(LAYERS)
        for path, content in {**BASE, **extra}.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), 'w', encoding='utf-8') as out:
                out.write(content)
        run = subprocess.run([sys.executable, checker, root], capture_output=True, text=True)
        missing = [text for text in expected_texts if text not in run.stdout]
        if run.returncode != expected_code or missing:
            failures.append(f'{name}: exit {run.returncode} (expected {expected_code}), missing {missing}\n'
                            f'{run.stdout}{run.stderr}')

for failure in failures:
    print('FAIL ' + failure)
if failures:
    sys.exit(1)
print(f'check-layers: {len(CASES)} cases hold')
