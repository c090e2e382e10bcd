#include "platform/medios/lectura_adelantada.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace corvalo {

namespace {
std::string texto_sistema(int codigo) { return std::generic_category().message(codigo); }
}  // namespace

// What the caller's handle and the work-ahead thread share; the thread keeps it until it ends.
struct LecturaAdelantada::Compartido {
  struct Ranura {
    // The file block held plus one once it is filled; 0 while empty or being refilled.
    std::atomic<std::uint64_t> etiqueta{0};
    // Bytes read into it, and the read's errno (0 when none): written before the tag.
    std::atomic<std::uint32_t> bytes{0};
    std::atomic<int> error{0};
  };

  ArchivoAbierto archivo;
  std::uint64_t largo = 0;
  std::size_t tam_bloque = 0;
  std::uint64_t bloques_archivo = 0;  // blocks of the file
  std::size_t ranuras = 0;            // blocks of memory; file block m lives in m % ranuras
  std::uint64_t adelante = 0;
  bool entero = false;
  std::unique_ptr<std::byte[]> datos;
  std::unique_ptr<Ranura[]> estado;

  // The blocks one read takes at most (1 MiB of 64 KiB blocks).
  static constexpr std::size_t kRachaMaxima = 16;
  // Reads closer ahead of the caller than this many blocks (2 MiB) grow.
  static constexpr std::uint64_t kCerca = 2 * kRachaMaxima;
  // The work-ahead thread's own: how many blocks its last read took, and the block after them.
  std::size_t racha = 1;
  std::uint64_t fin_racha = std::numeric_limits<std::uint64_t>::max();

  // The caller's current block. Stored by the caller, read by the work-ahead thread before it
  // reuses any block's room (both sequentially consistent: see llenar).
  std::atomic<std::uint64_t> actual{0};
  // Bumped by the caller (a new block, a stop) to wake the work-ahead thread.
  std::atomic<std::uint32_t> avisos{0};
  std::atomic<bool> parar{false};
  // Only for the caller's wait for a missing block; never held during a read of the file.
  std::mutex cerrojo;
  std::condition_variable llegada;

  Ranura& ranura(std::uint64_t bloque) { return estado[bloque % ranuras]; }
  std::byte* memoria_de(std::uint64_t bloque) {
    return datos.get() + (bloque % ranuras) * tam_bloque;
  }
  bool listo(std::uint64_t bloque) { return ranura(bloque).etiqueta.load() == bloque + 1; }
  // Whether block m is one the reader keeps filled while the caller is at block j.
  bool en_ventana(std::uint64_t m, std::uint64_t j) const {
    return entero || (m >= j && m - j < adelante);
  }

  // The next block to read: the first missing one from the caller's block on, then (when the
  // whole file fits) any missing one before it.
  std::optional<std::uint64_t> pendiente() {
    const std::uint64_t j = actual.load();
    const std::uint64_t hasta = std::min(bloques_archivo, j + adelante);
    for (std::uint64_t m = j; m < hasta; ++m)
      if (!listo(m)) return m;
    if (entero)
      for (std::uint64_t m = 0; m < std::min(j, bloques_archivo); ++m)
        if (!listo(m)) return m;
    return std::nullopt;
  }

  void avisar_llegada() {
    { std::lock_guard g(cerrojo); }
    llegada.notify_all();
  }

  // Reads from file block m on, into their rooms, in one read of the file: one block, or up to
  // 16 while the reads are close ahead of the caller (the start of a track, a demuxer scanning
  // forward, a disk slower than the music), since a slow drive or a network share pays its delay
  // per read rather than per byte.
  //
  // Each room's previous block is given up first (tag 0) and then the caller's block is looked
  // at: the caller publishes its block before it looks at that block's tag, so either the caller
  // sees the tag gone and waits, or this sees the caller on that block and puts the tag back. A
  // block the caller may be copying from is never written.
  void llenar(std::uint64_t m) {
    const std::uint64_t j = actual.load();
    // One block after a jump (the caller may be waiting for it); then, reading on in a row
    // while the reads are still close ahead of the caller, twice as many each time; one block at
    // a time again once they are well ahead of it.
    if (m != fin_racha || m < j || m - j >= kCerca)
      racha = 1;
    else
      racha = std::min(racha * 2, kRachaMaxima);
    const std::uint64_t tope = entero ? bloques_archivo : std::min(bloques_archivo, j + adelante);
    std::array<std::uint64_t, kRachaMaxima> anteriores{};
    std::size_t n = 0;
    while (n < racha && m + n < tope && (m % ranuras) + n < ranuras && !listo(m + n)) {
      Ranura& r = ranura(m + n);
      anteriores[n] = r.etiqueta.load();
      r.etiqueta.store(0);
      ++n;
    }
    const std::uint64_t ahora = actual.load();
    std::size_t validos = 0;
    while (validos < n && en_ventana(m + validos, ahora)) ++validos;
    for (std::size_t i = validos; i < n; ++i) ranura(m + i).etiqueta.store(anteriores[i]);
    if (validos < n) avisar_llegada();
    n = validos;
    if (n == 0) return;

    const std::uint64_t inicio = m * tam_bloque;
    const auto quiero = static_cast<std::size_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(n) * tam_bloque, largo - inicio));
    std::byte* d = memoria_de(m);
    std::size_t leidos = 0;
    int error = 0;
    while (leidos < quiero) {
      const ssize_t k = ::pread(archivo.descriptor(), d + leidos, quiero - leidos,
                                static_cast<off_t>(inicio + leidos));
      if (k > 0) {
        leidos += static_cast<std::size_t>(k);
      } else if (k == 0) {
        break;  // the file is shorter than it was: its end is here
      } else if (errno != EINTR) {
        error = errno;
        break;
      }
    }
    for (std::size_t i = 0; i < n; ++i) {
      Ranura& r = ranura(m + i);
      const std::size_t desde = i * tam_bloque;
      const std::size_t propios = leidos > desde ? std::min(leidos - desde, tam_bloque) : 0;
      const std::size_t esperados = std::min(quiero - desde, tam_bloque);
      r.bytes.store(static_cast<std::uint32_t>(propios), std::memory_order_relaxed);
      r.error.store(propios < esperados ? error : 0, std::memory_order_relaxed);
      r.etiqueta.store(m + i + 1);
    }
    fin_racha = m + n;
    avisar_llegada();
  }
};

// The work-ahead thread: fills blocks while any is missing, else sleeps until the caller moves
// or the handle goes. It alone owns the shared state at the end, and releases it.
void LecturaAdelantada::trabajar(std::shared_ptr<Compartido> c) {
  while (!c->parar.load()) {
    const std::uint32_t aviso = c->avisos.load();
    if (const auto m = c->pendiente()) {
      c->llenar(*m);
      continue;
    }
    c->avisos.wait(aviso);
  }
}

Resultado<std::unique_ptr<LecturaAdelantada>> LecturaAdelantada::crear(ArchivoAbierto archivo,
                                                                       MedidasLectura medidas) {
  auto largo = archivo.largo();
  if (!largo) return fallo(largo.error());
  std::shared_ptr<Compartido> c;
  try {
    c = std::make_shared<Compartido>();
    c->archivo = std::move(archivo);
    c->largo = largo.valor();
    c->tam_bloque =
        std::clamp<std::size_t>(medidas.bloque, 1, std::numeric_limits<std::uint32_t>::max());
    c->bloques_archivo = (c->largo + c->tam_bloque - 1) / c->tam_bloque;
    const std::size_t maximo = std::max<std::size_t>(1, medidas.bloques);
    c->entero = c->bloques_archivo <= maximo;
    c->ranuras = c->entero ? static_cast<std::size_t>(c->bloques_archivo) : maximo;
    c->adelante = c->entero ? c->ranuras : std::clamp<std::size_t>(medidas.adelante, 1, maximo);
    // Not zeroed: only what the file's reads wrote is ever copied out.
    c->datos = std::make_unique_for_overwrite<std::byte[]>(c->ranuras * c->tam_bloque);
    c->estado = std::make_unique<Compartido::Ranura[]>(c->ranuras);
    std::thread(trabajar, c).detach();
  } catch (const std::bad_alloc&) {
    return fallo(texto_sistema(ENOMEM));
  } catch (const std::system_error& e) {
    return fallo(e.code().message());
  }
  return std::unique_ptr<LecturaAdelantada>(new LecturaAdelantada(std::move(c)));
}

LecturaAdelantada::~LecturaAdelantada() {
  c_->parar.store(true);
  c_->avisos.fetch_add(1);
  c_->avisos.notify_one();
}

std::uint64_t LecturaAdelantada::largo() const { return c_->largo; }
std::size_t LecturaAdelantada::memoria() const { return c_->ranuras * c_->tam_bloque; }
bool LecturaAdelantada::entero() const { return c_->entero; }

void LecturaAdelantada::publicar(std::uint64_t bloque) {
  if (bloque == publicado_) return;
  publicado_ = bloque;
  c_->actual.store(bloque);
  c_->avisos.fetch_add(1);
  c_->avisos.notify_one();
}

std::int64_t LecturaAdelantada::leer(void* destino, std::size_t n) {
  Compartido& c = *c_;
  if (n == 0 || pos_ >= c.largo) return 0;
  const std::uint64_t j = pos_ / c.tam_bloque;
  publicar(j);
  if (!c.listo(j)) {
    ++esperas_;
    std::unique_lock g(c.cerrojo);
    if (!c.llegada.wait_for(g, kEsperaDisco, [&] { return c.listo(j); })) return -ETIMEDOUT;
  }
  Compartido::Ranura& r = c.ranura(j);
  const std::uint64_t dentro = pos_ - j * c.tam_bloque;
  const std::uint32_t bytes = r.bytes.load(std::memory_order_relaxed);
  if (dentro >= bytes) {
    const int error = r.error.load(std::memory_order_relaxed);
    return error != 0 ? -error : 0;
  }
  const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(n, bytes - dentro));
  std::memcpy(destino, c.memoria_de(j) + dentro, k);
  pos_ += k;
  return static_cast<std::int64_t>(k);
}

std::int64_t LecturaAdelantada::mover(std::int64_t desplazamiento, int desde) {
  std::int64_t base;
  switch (desde) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = static_cast<std::int64_t>(pos_); break;
    case SEEK_END: base = static_cast<std::int64_t>(c_->largo); break;
    default: return -EINVAL;
  }
  std::int64_t nueva;
  if (__builtin_add_overflow(base, desplazamiento, &nueva) || nueva < 0) return -EINVAL;
  pos_ = static_cast<std::uint64_t>(nueva);
  publicar(std::min(pos_ / c_->tam_bloque, c_->bloques_archivo));
  return nueva;
}

}  // namespace corvalo
