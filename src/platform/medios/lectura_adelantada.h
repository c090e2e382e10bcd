#pragma once
// A file read ahead of its reader, on a thread of its own, into bounded memory.
//
// The decoder is pulled on the output thread, and a read of a slow drive there (a USB stick, a
// network share) is heard as silence once it takes longer than the output's buffer. So the
// decoder's bytes come from here: a work-ahead thread reads the file in blocks into memory ahead
// of the decoder's position (the whole file when it fits), and the decoder's reads copy from
// memory. Only a read of bytes that are not there yet (the start, a seek far away, a drive slower
// than the music) waits for them, at most kEsperaDisco.
//
// Memory: `bloques` blocks of `bloque` bytes, fewer when the file is smaller (then the whole file
// is read and kept). Of a larger file, the reader keeps the `adelante` blocks from the decoder's
// block on filled, and what was read before that stays until its room is needed, so that a short
// seek back is served from memory too. A read of the file takes one block, or up to 16 in a row
// while the reads are close ahead of the caller (a slow drive pays its delay per read).
//
// Threads and the hand-off. One caller at a time reads and seeks (the decoder's: the load's
// command thread while it opens, then the output thread); the work-ahead thread fills blocks. Each
// block's state is an atomic tag (the file block it holds once filled, 0 while it is empty or
// being refilled), and the caller's current block is an atomic the work-ahead thread looks at
// before it reuses a block's room: a block the caller is reading is never written, and no lock is
// ever held while the disk is read. The caller takes a mutex only when its block is missing, to
// wait on a condition variable that the work-ahead thread signals after each block.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/medios/archivo.h"
#include "platform/resultado.h"

namespace corvalo {

struct MedidasLectura {
  std::size_t bloque = 64 * 1024;  // bytes per block and per read of the file
  std::size_t bloques = 256;       // blocks of memory at most: 16 MiB
  std::size_t adelante = 192;      // of them, kept filled from the reader's block on: 12 MiB
};

class LecturaAdelantada {
 public:
  // Takes the file and starts the work-ahead thread, which reads from the start at once; nothing
  // is read before this answers. Fails when the file's length cannot be read, the memory cannot
  // be had or the thread cannot be started (the system's text). Any thread (a load's command
  // thread): allocates, never reads the file.
  static Resultado<std::unique_ptr<LecturaAdelantada>> crear(ArchivoAbierto archivo,
                                                             MedidasLectura medidas = {});
  // Tells the work-ahead thread to stop and leaves at once, without waiting for a read in
  // progress: the thread releases the memory and closes the file when that read has returned
  // (at once when it is idle). The thread that drops the decoder; never blocks.
  ~LecturaAdelantada();
  LecturaAdelantada(const LecturaAdelantada&) = delete;
  LecturaAdelantada& operator=(const LecturaAdelantada&) = delete;

  // How long a read waits for bytes the work-ahead thread has not got yet.
  static constexpr std::chrono::milliseconds kEsperaDisco{5000};

  // Reads up to n bytes at the current offset, from one block: how many (0 at the end of the
  // file), or a negative errno (the file's read error at that offset; -ETIMEDOUT when the bytes
  // did not come within kEsperaDisco). The decoder's thread: copies from memory without blocking
  // when the bytes are there; otherwise waits for them, at most kEsperaDisco.
  std::int64_t leer(void* destino, std::size_t n);
  // Moves the offset (desde: SEEK_SET, SEEK_CUR or SEEK_END): the new offset, or -EINVAL for a
  // negative one. Moves the work-ahead to the new block when it is not in memory. The decoder's
  // thread; never blocks.
  std::int64_t mover(std::int64_t desplazamiento, int desde);

  // Fixed at creation; any thread.
  std::uint64_t largo() const;
  std::size_t memoria() const;  // bytes of memory held for blocks
  bool entero() const;          // the whole file fits in that memory

  // Reads that had to wait for the disk so far. The decoder's thread.
  std::uint64_t esperas() const { return esperas_; }

 private:
  struct Compartido;
  explicit LecturaAdelantada(std::shared_ptr<Compartido> c) : c_(std::move(c)) {}
  void publicar(std::uint64_t bloque);
  // The work-ahead thread's body.
  static void trabajar(std::shared_ptr<Compartido> c);

  std::shared_ptr<Compartido> c_;  // shared with the work-ahead thread
  // The decoder's thread only.
  std::uint64_t pos_ = 0;
  std::uint64_t publicado_ = 0;
  std::uint64_t esperas_ = 0;
};

}  // namespace corvalo
