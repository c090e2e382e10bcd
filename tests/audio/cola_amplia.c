/* Loaded into the tests' private sound server (LD_PRELOAD, see servidor_prueba.sh): its sockets
 * listen with a queue of at least 128 pending connections instead of the five the server asks
 * for, as a desktop's sound server does. Tests run side by side and open many connections at
 * once; with five, a busy machine leaves some of them refused ("Connection refused"). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sys/socket.h>

int listen(int fd, int backlog) {
  static int (*original)(int, int) = 0;
  if (!original) original = (int (*)(int, int))dlsym(RTLD_NEXT, "listen");
  if (!original) return -1;
  return original(fd, backlog < 128 ? 128 : backlog);
}
