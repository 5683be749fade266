// A program an install script runs. It appends its arguments, one a line, to the file named by
// KORVEL_TOOL_LOG (when set) and exits with the code its first argument gives after "exit=".
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (const char* log = std::getenv("KORVEL_TOOL_LOG")) {
        if (std::FILE* f = std::fopen(log, "a")) {
            for (int i = 1; i < argc; ++i)
                std::fprintf(f, "%s\n", argv[i]);
            std::fprintf(f, "--\n");
            std::fclose(f);
        }
    }
    if (argc > 1 && std::strncmp(argv[1], "exit=", 5) == 0)
        return std::atoi(argv[1] + 5);
    return 0;
}
