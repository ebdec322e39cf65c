// Preloaded into the program or the bare window (and so into the engine's processes, which
// inherit the environment): counts a few library calls per process, to tell how many engine
// updates (each a fresh shared-memory file) and messages a keystroke costs.
//
//   cc -O2 -shared -fPIC -o count_calls.so bench/count_calls.c -ldl
//   COUNT_CALLS_DIR=/tmp/counts LD_PRELOAD=./count_calls.so PROGRAM
//
// Each process keeps its counts in COUNT_CALLS_DIR/PID, a file of 64-bit counters in the order
// of kNames, mapped shared so that they can be read while it runs. One atomic add per call.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

enum { kMemfd, kShmOpen, kMmap, kMunmap, kSendmsg, kRecvmsg, kPoll, kWritev, kCount };
static uint64_t* counts;
static uint64_t spare[kCount];

__attribute__((constructor)) static void Open(void) {
  counts = spare;
  const char* dir = getenv("COUNT_CALLS_DIR");
  if (!dir) return;
  char path[512];
  snprintf(path, sizeof path, "%s/%d", dir, (int)getpid());
  int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (ftruncate(fd, sizeof(uint64_t) * kCount) == 0) {
    // Not through this file's own mmap, which counts.
    void* map = (void*)syscall(SYS_mmap, NULL, sizeof(uint64_t) * kCount, PROT_READ | PROT_WRITE,
                               MAP_SHARED, fd, 0);
    if (map != MAP_FAILED) counts = map;
  }
  close(fd);
}

static void Count(int which) { __atomic_add_fetch(&counts[which], 1, __ATOMIC_RELAXED); }

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

int memfd_create(const char* name, unsigned int flags) {
  static __typeof__(&memfd_create) next;
  if (!next) next = NEXT(memfd_create);
  Count(kMemfd);
  return next(name, flags);
}

int shm_open(const char* name, int flags, mode_t mode) {
  static __typeof__(&shm_open) next;
  if (!next) next = NEXT(shm_open);
  Count(kShmOpen);
  return next(name, flags, mode);
}

void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  static __typeof__(&mmap) next;
  if (!next) next = NEXT(mmap);
  // Only mappings of files: the engine's shared buffers, not anonymous memory.
  if (fd >= 0) Count(kMmap);
  return next(address, length, protection, flags, fd, offset);
}

int munmap(void* address, size_t length) {
  static __typeof__(&munmap) next;
  if (!next) next = NEXT(munmap);
  Count(kMunmap);
  return next(address, length);
}

ssize_t sendmsg(int fd, const struct msghdr* message, int flags) {
  static __typeof__(&sendmsg) next;
  if (!next) next = NEXT(sendmsg);
  Count(kSendmsg);
  return next(fd, message, flags);
}

ssize_t recvmsg(int fd, struct msghdr* message, int flags) {
  static __typeof__(&recvmsg) next;
  if (!next) next = NEXT(recvmsg);
  Count(kRecvmsg);
  return next(fd, message, flags);
}

int poll(struct pollfd* fds, nfds_t n, int timeout) {
  static __typeof__(&poll) next;
  if (!next) next = NEXT(poll);
  Count(kPoll);
  return next(fds, n, timeout);
}

ssize_t writev(int fd, const struct iovec* iov, int n) {
  static __typeof__(&writev) next;
  if (!next) next = NEXT(writev);
  Count(kWritev);
  return next(fd, iov, n);
}
