/* Preloaded into this machine's java by java_bridge.py: Linux keeps only the
 * low 8 bits of an exit status, Windows all 32, so System.exit(300) would
 * reach the launcher as 44. This writes the whole value that the VM hands to
 * exit() or _exit() into the file named by QVN_EXIT_STATUS_FILE, then exits
 * as asked. Built for this machine (not for Windows) by the harness:
 *   cc -shared -fPIC -o exit-status-hook.so exit_status_hook.c -ldl */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static void recordStatus(int status) {
  const char *path = getenv("QVN_EXIT_STATUS_FILE");
  char text[16];
  int fd, n;
  if (!path || !*path) return;
  n = snprintf(text, sizeof text, "%u\n", (unsigned)status);
  fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (n > 0 && write(fd, text, (size_t)n) != n) {
    /* The bridge then falls back to the 8 bits that the system keeps. */
  }
  close(fd);
}

void exit(int status) {
  void (*next)(int) = (void (*)(int))dlsym(RTLD_NEXT, "exit");
  recordStatus(status);
  next(status);
  for (;;) {
  }
}

void _exit(int status) {
  void (*next)(int) = (void (*)(int))dlsym(RTLD_NEXT, "_exit");
  recordStatus(status);
  next(status);
  for (;;) {
  }
}
