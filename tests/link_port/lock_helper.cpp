// Another program holding a serial device: opens the path given and takes an exclusive flock
// on it (prints "locked"), or with --open-only just keeps it open (prints "open"), until its
// standard input closes.
//
// With --handover PATH FIFO it takes the flock, hands the open device to a child of its own
// and ends (as `flock PATH sleep …` does once its shell is gone): it prints "locked <child's
// pid>" and exits; the child holds the device and its lock until the FIFO's writer closes it.

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--handover") == 0) {
        const int fd = ::open(argv[2], O_RDWR | O_NOCTTY);
        if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) return 1;
        const pid_t child = ::fork();
        if (child < 0) return 1;
        if (child == 0) {
            // Holds `fd` (and so the lock); lets go of the parent's pipes.
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            const int fifo = ::open(argv[3], O_RDONLY);
            char c;
            while (fifo >= 0 && ::read(fifo, &c, 1) > 0) {
            }
            ::_exit(0);
        }
        std::printf("locked %d\n", int(child));
        std::fflush(stdout);
        return 0;
    }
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
