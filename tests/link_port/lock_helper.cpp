// Another program holding a serial device: opens the path given and takes an exclusive flock
// on it (prints "locked"), or with --open-only just keeps it open (prints "open"), until its
// standard input closes.

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

int main(int argc, char** argv) {
    const bool openOnly = argc == 3 && std::strcmp(argv[1], "--open-only") == 0;
    if (argc != 2 && !openOnly) return 2;
    const int fd = ::open(argv[argc - 1], O_RDWR | O_NOCTTY);
    if (fd < 0 || (!openOnly && ::flock(fd, LOCK_EX | LOCK_NB) != 0)) return 1;
    std::puts(openOnly ? "open" : "locked");
    std::fflush(stdout);
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    return 0;
}
