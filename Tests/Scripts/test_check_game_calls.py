#!/usr/bin/env python3
"""check-game-calls.py against small files of its own, with the public headers and export table of the source tree:
a game function taken into TGameFunction, tested against null, copied between records or only named in a comment or a
text passes, and so do the log callback and the memory functions; a game function type named bare, a field read
unwrapped (called, captured, kept) and an export's parameter used unwrapped fail, naming the file and line.
Usage: test_check_game_calls.py <path of check-game-calls.py> <source root>
"""
import os
import subprocess
import sys
import tempfile

checker, source = sys.argv[1], sys.argv[2]

CASES = [
    # (name, text, the failing lines)
    ('wrapped', 'void Read(const TAV_PlayerDataStorage_ReadFileOptions* Options)\n{\n'
                '    if (!Options->DataCallback || Options->ProgressCallback == nullptr)\n        return;\n'
                '    const TGameFunction Data(Options->DataCallback);\n'
                '    Keep(TGameFunction(Options->ProgressCallback));\n}\n', []),
    ('held', 'struct FHeld\n{\n    TGameFunction<TAV_Auth_OnLoginCallback> Callback;\n};\n', []),
    ('bare type', 'struct FHeld\n{\n    TAV_Auth_OnLoginCallback Callback = nullptr;\n};\n', [3]),
    ('called', 'void Pull(const TAV_BroadcastAudio_OutputStreamOptions& Options, TAV_BroadcastAudio_BufferInfo* Info)\n'
               '{\n    Options.PullCallback(Info);\n}\n', [3]),
    ('captured', 'auto Make(const TAV_TitleStorage_ReadFileOptions* Options)\n{\n'
                 '    return [Callback = Options->DataCallback](const auto* Info) { return Callback(Info); };\n}\n',
     [3]),
    ('kept', 'void Keep(const TAV_ScopeHookOptions& Hooks)\n{\n    const auto Begin = Hooks.BeginScope;\n}\n', [3]),
    ('copied', 'void Copy(TAV_Audio_InputStreamOptions& Copy, const TAV_Audio_InputStreamOptions* Options)\n{\n'
               '    Copy.AudioCallback = Options->AudioCallback;\n    Copy.ErrorCallback = nullptr;\n}\n', []),
    ('own member', 'void Load()\n{\n    if (Hooks.BeginScope.load(std::memory_order_acquire) != nullptr)\n'
                   '        Hooks.EndScope.store(nullptr);\n}\n', []),
    ('export wrapped', 'TAV_EResult TAV_Audio_SetNotifyDevicesChanged(const void*, void* ClientData,\n'
                       '                                              TAV_Audio_OnDevicesChangedCallback GameCallback)\n'
                       '{\n    if (!GameCallback)\n        return TAV_InvalidParameters;\n'
                       '    const TGameFunction Callback(GameCallback);\n    return Bind(ClientData, Callback);\n}\n',
     []),
    ('export unwrapped', 'TAV_EResult TAV_Audio_SetNotifyDevicesChanged(const void*, void* ClientData,\n'
                         '                                              TAV_Audio_OnDevicesChangedCallback Callback)\n'
                         '{\n    return Bind(ClientData, Callback);\n}\n', [4]),
    ('ungated', 'void Log(TAV_LogCallback Target, const TAV_InitializeOptions* Options)\n{\n'
                '    Target(nullptr);\n    Options->FreeFunction(Options->AllocateFunction(8, 8));\n}\n', []),
    ('comment and text', '// Options->DataCallback(Info) would call the game.\n'
                         'const char16_t* Line = u"TAV_TitleStorage_ReadFileOptions.DataCallback is null";\n'
                         '/* TAV_Auth_OnLoginCallback */\n', []),
]

failures = []
with tempfile.TemporaryDirectory() as root:
    for name, text, expected in CASES:
        path = os.path.join(root, name.replace(' ', '_') + '.cpp')
        with open(path, 'w', encoding='utf-8') as out:
            out.write(text)
        run = subprocess.run([sys.executable, checker, source, path], capture_output=True, text=True)
        lines = sorted(int(line.split(':')[1]) for line in run.stdout.splitlines())
        if lines != expected or run.returncode != (1 if expected else 0):
            failures.append(f'{name}: expected lines {expected}, got {lines} (exit {run.returncode})\n{run.stdout}')
for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
