// Preloaded into the real program by the tests of an abort during name
// resolution: getaddrinfo never answers for the one name in
// BREVANT_TEST_HANGING_NAME, as a resolver whose server is gone; every other
// name resolves as usual. Before it blocks it writes a line to the file named
// by BREVANT_TEST_RESOLVING_FIFO, so the test signals the program only once
// the resolver really hangs.
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** res)
{
    const char* hanging = std::getenv("BREVANT_TEST_HANGING_NAME");
    if (node && hanging && std::strcmp(node, hanging) == 0) {
        if (const char* fifo = std::getenv("BREVANT_TEST_RESOLVING_FIFO")) {
            const int fd = ::open(fifo, O_WRONLY | O_CLOEXEC);
            if (fd >= 0) {
                (void)!::write(fd, "resolving\n", 10);
                ::close(fd);
            }
        }
        // Blocks until the process ends; signals only interrupt the wait.
        for (;;)
            ::pause();
    }
    using Real = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "getaddrinfo"));
    return real ? real(node, service, hints, res) : EAI_SYSTEM;
}
