/// \file What a program this process starts inherits of its descriptors: the program (find) lists its own, and each
/// one that is the same open file as this process's descriptor of that number is inherited.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#if defined(__SANITIZE_THREAD__)
#define TAV_TEST_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TAV_TEST_THREAD_SANITIZER 1
#endif
#endif
#ifdef TAV_TEST_THREAD_SANITIZER
#include <sanitizer/common_interface_defs.h>
#endif

extern char** environ;

namespace TavTest
{
// This process's descriptors: number -> what it names. Under ThreadSanitizer, whose reports the run goes on past, the
// runtime's symbolizer is started first: its pipes, opened at the first report and left to every child, are the
// runtime's, not the code under test's.
inline std::map<int, std::string> OpenDescriptors()
{
#ifdef TAV_TEST_THREAD_SANITIZER
    static const bool bSymbolizerStarted = []
    {
        char Frame[256];
        __sanitizer_symbolize_pc(reinterpret_cast<void*>(&OpenDescriptors), "%f", Frame, sizeof Frame);
        return true;
    }();
    (void)bSymbolizerStarted;
#endif
    std::map<int, std::string> Open;
    std::error_code Error;
    for (const auto& Entry : std::filesystem::directory_iterator("/proc/self/fd", Error))
    {
        const std::string Target = std::filesystem::read_symlink(Entry.path(), Error).string();
        if (!Error)
            Open[std::atoi(Entry.path().filename().c_str())] = Target;
    }
    return Open;
}

// What a program started now (posix_spawn, as system() starts one) holds of this process's descriptors, as "number
// file" each: standard input, output and error left out, and those of Before that still name the same file (the
// caller's own). The listing itself failing is one entry saying so.
inline std::vector<std::string> DescriptorsAStartedProgramHolds(const std::map<int, std::string>& Before)
{
    int Output[2] = {-1, -1};
    if (pipe2(Output, O_CLOEXEC) != 0)
        return {"(no pipe)"};
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, Output[1], STDOUT_FILENO);
    std::string Words[] = {"/usr/bin/find", "/proc/self/fd", "-mindepth", "1", "-maxdepth", "1", "-printf", "%f %l\\n"};
    std::vector<char*> Argv;
    for (std::string& Word : Words)
        Argv.push_back(Word.data());
    Argv.push_back(nullptr);
    pid_t Child = 0;
    const int Spawned = posix_spawn(&Child, Argv[0], &Actions, nullptr, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    close(Output[1]);
    const std::map<int, std::string> Now = OpenDescriptors();
    std::string Listed;
    char Buffer[4096];
    for (ssize_t Got; (Got = read(Output[0], Buffer, sizeof Buffer)) > 0;)
        Listed.append(Buffer, size_t(Got));
    close(Output[0]);
    int Status = 0;
    if (Spawned != 0 || waitpid(Child, &Status, 0) != Child || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
        return {"(the listing failed)"};
    std::vector<std::string> Held;
    size_t Start = 0;
    for (size_t End; (End = Listed.find('\n', Start)) != std::string::npos; Start = End + 1)
    {
        const std::string Line = Listed.substr(Start, End - Start);
        const size_t Blank = Line.find(' ');
        const int Descriptor = std::atoi(Line.c_str());
        const std::string Target = Blank == std::string::npos ? std::string() : Line.substr(Blank + 1);
        const auto Own = Before.find(Descriptor);
        const auto Parent = Now.find(Descriptor);
        // The program's own (the folder it reads) names no file of this process's under its number.
        if (Descriptor > STDERR_FILENO && (Own == Before.end() || Own->second != Target) && Parent != Now.end() &&
            Parent->second == Target)
            Held.push_back(Line);
    }
    return Held;
}
} // namespace TavTest
