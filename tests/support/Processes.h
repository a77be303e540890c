#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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
} // namespace processes
