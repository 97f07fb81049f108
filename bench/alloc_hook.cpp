// SPDX-License-Identifier: MIT
// Counts the heap allocations made on the process's main thread, by standing in for malloc
// and its relatives and handing every call on to glibc. Linked into the pacing benchmark, and
// built as a preload library for the soak run of the real game, where SIGUSR1 appends the
// count so far to the file named by BRELLICOURT_ALLOC_FILE.

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* p);
}

namespace {

std::atomic<long> mainAllocations{0};

void count() {
    // The main thread's id is the process id; a thread-local flag saves the system call.
    static thread_local int onMain = -1;
    if (onMain < 0)
        onMain = syscall(SYS_gettid) == getpid();
    if (onMain)
        mainAllocations.fetch_add(1, std::memory_order_relaxed);
}

// Async-signal-safe: formats the count by hand and appends it with one write.
void report(int) {
    const char* file = std::getenv("BRELLICOURT_ALLOC_FILE");
    if (!file)
        return;
    char text[32];
    int at = sizeof text;
    text[--at] = '\n';
    long n = mainAllocations.load();
    do {
        text[--at] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    int fd = open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ssize_t written = write(fd, text + at, sizeof text - at);
        (void)written; // nowhere to report a failed report
        close(fd);
    }
}

struct InstallReport {
    InstallReport() {
        if (std::getenv("BRELLICOURT_ALLOC_FILE"))
            std::signal(SIGUSR1, report);
    }
} installReport;

} // namespace

extern "C" {

long mainThreadAllocations() { return mainAllocations.load(); }

void* malloc(size_t size) {
    count();
    return __libc_malloc(size);
}

void* calloc(size_t n, size_t size) {
    count();
    return __libc_calloc(n, size);
}

void* realloc(void* p, size_t size) {
    count();
    return __libc_realloc(p, size);
}

void* memalign(size_t alignment, size_t size) {
    count();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

int posix_memalign(void** out, size_t alignment, size_t size) {
    void* p = memalign(alignment, size);
    if (!p)
        return 12; // ENOMEM
    *out = p;
    return 0;
}

void free(void* p) { __libc_free(p); }
}
