/*
 * Delays reads of one chosen file by defining read, pread and pread64 itself. Each of the three
 * first passes its descriptor to a shared check, which may sleep, and then calls the next
 * definition in the link order. The rules, the file's identity and the counts are atomics shared
 * by the whole process, and the flag `activo` is raised last, once they are filled in.
 */
#include "tropiezos.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <thread>

namespace corvalo::prueba {

namespace {

constexpr std::size_t kMaxReglas = 4;

// Set by tropezar_en before `activo` is raised, read by any thread after it: plain atomics, so
// that a read on any thread sees a whole rule.
std::atomic<bool> activo{false};
std::atomic<dev_t> dispositivo{0};
std::atomic<ino_t> inodo{0};
std::array<std::atomic<std::uint64_t>, kMaxReglas> cada{};
std::array<std::atomic<std::int64_t>, kMaxReglas> demora_ms{};
std::atomic<std::uint64_t> vistas{0};
std::atomic<std::uint64_t> demoradas{0};

void quizas_tropezar(int fd) {
  if (!activo.load(std::memory_order_acquire)) return;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return;
  // Device and inode together name a file, whatever path or descriptor reached it; other files
  // return here uncounted.
  if (st.st_dev != dispositivo.load() || st.st_ino != inodo.load()) return;
  // fetch_add gives the old value, so + 1 numbers the first read 1. With rules {10, 50ms} and {15,
  // 200ms}, read 30 matches both and waits 250 ms.
  const std::uint64_t n = vistas.fetch_add(1) + 1;
  std::int64_t espera = 0;
  for (std::size_t i = 0; i < kMaxReglas; ++i) {
    const std::uint64_t c = cada[i].load();
    if (c != 0 && n % c == 0) espera += demora_ms[i].load();
  }
  if (espera > 0) {
    demoradas.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(espera));
  }
}

template <class F>
F siguiente(const char* nombre) {
  // RTLD_NEXT searches past this object; a default lookup could find the replacement itself and
  // recurse without end.
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, nombre));
}

}  // namespace

bool tropezar_en(const std::string& ruta, std::vector<Tropiezo> reglas) {
  // Lowered before anything can fail, so a false return leaves no rule in force.
  dejar_de_tropezar();
  struct stat st {};
  if (::stat(ruta.c_str(), &st) != 0 || reglas.size() > kMaxReglas) return false;
  dispositivo.store(st.st_dev);
  inodo.store(st.st_ino);
  for (std::size_t i = 0; i < kMaxReglas; ++i) {
    // Slots beyond the given rules get 0, which the check skips, so none survives from a longer
    // earlier list.
    cada[i].store(i < reglas.size() ? reglas[i].cada : 0);
    demora_ms[i].store(i < reglas.size() ? reglas[i].demora.count() : 0);
  }
  vistas.store(0);
  demoradas.store(0);
  activo.store(true, std::memory_order_release);
  return true;
}

void dejar_de_tropezar() { activo.store(false, std::memory_order_release); }
std::uint64_t lecturas_vistas() { return vistas.load(); }
std::uint64_t lecturas_demoradas() { return demoradas.load(); }

}  // namespace corvalo::prueba

// The process's own read calls come here first.
extern "C" {

ssize_t read(int fd, void* destino, size_t n) {
  static const auto real = corvalo::prueba::siguiente<ssize_t (*)(int, void*, size_t)>("read");
  corvalo::prueba::quizas_tropezar(fd);
  return real(fd, destino, n);
}

ssize_t pread(int fd, void* destino, size_t n, off_t desde) {
  static const auto real = corvalo::prueba::siguiente<ssize_t (*)(int, void*, size_t, off_t)>("pread");
  corvalo::prueba::quizas_tropezar(fd);
  return real(fd, destino, n, desde);
}

ssize_t pread64(int fd, void* destino, size_t n, off64_t desde) {
  static const auto real =
      corvalo::prueba::siguiente<ssize_t (*)(int, void*, size_t, off64_t)>("pread64");
  corvalo::prueba::quizas_tropezar(fd);
  return real(fd, destino, n, desde);
}

}  // extern "C"
