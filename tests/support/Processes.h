#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

/** The machine's processes as /proc shows them, for checks of what a test or benchmark leaves
    running. Files under /proc report no size, so they are read as streams. */
namespace processes
{
struct Entry
{
    int pid, parent;
};

/** Every process with its parent (the field after the command name in parentheses in "stat",
    so that a name holding spaces or brackets does not shift it); zombies included. */
inline std::vector<Entry> all()
{
    std::vector<Entry> list;
    std::error_code error;
    for (std::filesystem::directory_iterator it ("/proc", error), end; ! error && it != end; it.increment (error))
    {
        const auto name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of ("0123456789") != std::string::npos)
            continue;
        std::ifstream stat (it->path() / "stat");
        std::string line;
        if (! std::getline (stat, line))
            continue;
        const auto close = line.rfind (')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest (line.substr (close + 1));
        std::string state;
        int parent = 0;
        rest >> state >> parent;
        list.push_back ({ std::stoi (name), parent });
    }
    return list;
}

/** Whether a process with this pid is there (a zombie not yet reaped counts). */
inline bool exists (int pid)
{
    for (const auto& p : all())
        if (p.pid == pid)
            return true;
    return false;
}

/** A process's command line with its arguments separated by spaces; empty when it has gone. */
inline std::string commandLine (int pid)
{
    std::ifstream in ("/proc/" + std::to_string (pid) + "/cmdline", std::ios::binary);
    std::string text ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    for (auto& c : text)
        if (c == '\0')
            c = ' ';
    return text;
}

/** Runs `program` with `args` as a child of this process and returns what it printed on its
    standard output, once it has ended; says on standard error when it failed. */
inline std::string runAndRead (const std::string& program, const std::vector<std::string>& args)
{
    int out[2];
    if (pipe (out) != 0)
        return {};
    const auto pid = fork();
    if (pid == 0)
    {
        dup2 (out[1], 1);
        ::close (out[0]);
        ::close (out[1]);
        std::vector<const char*> argv { program.c_str() };
        for (const auto& a : args)
            argv.push_back (a.c_str());
        argv.push_back (nullptr);
        execv (program.c_str(), (char**) argv.data());
        _exit (127);
    }
    ::close (out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read (out[0], buffer, sizeof (buffer))) > 0;)
        text.append (buffer, (size_t) n);
    ::close (out[0]);
    int status = 0;
    waitpid (pid, &status, 0);
    if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        std::fprintf (stderr, "%s %s ended with status %d\n", program.c_str(), args.size() > 1 ? args[1].c_str() : "", status);
    return text;
}
} // namespace processes
