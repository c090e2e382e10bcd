/*
 * Feeds FFmpeg the bytes of one open file through callbacks and refuses whatever else a container
 * asks to open. FFmpeg calls the static leer and buscar with the EntradaAvio as opaque pointer;
 * they forward to its OrigenBytes and translate results into FFmpeg's codes. Origins report
 * failures as negative errno values, so the callbacks need not know which origin they drive. The
 * EntradaAvio must outlive every use of its context.
 */
#include "platform/medios/entrada_ffmpeg.h"

#include <cerrno>
#include <mutex>
#include <unistd.h>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

namespace corvalo::ffmpeg {

std::string texto_error(int codigo) {
  char texto[AV_ERROR_MAX_STRING_SIZE] = {};
  // For an unknown code av_strerror returns a negative value yet still writes a generic text, so
  // the fallback serves only an empty buffer.
  if (av_strerror(codigo, texto, sizeof texto) < 0 && texto[0] == '\0')
    return "Error " + std::to_string(codigo);
  return texto;
}

void silenciar_registro() {
  static std::once_flag una_vez;
  std::call_once(una_vez, [] { av_log_set_level(AV_LOG_QUIET); });
}

namespace {
int negar_apertura(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}
}  // namespace

void solo_este_archivo(AVFormatContext* formato) {
  formato->io_open = &negar_apertura;
  // With this flag avformat_close_input leaves pb alone; ~EntradaAvio frees it.
  formato->flags |= AVFMT_FLAG_CUSTOM_IO;
  av_opt_set(formato, "protocol_whitelist", "none", 0);
}

namespace {

class OrigenDirecto final : public OrigenBytes {
 public:
  explicit OrigenDirecto(ArchivoAbierto archivo) : archivo_(std::move(archivo)) {}
  std::int64_t leer(void* destino, std::size_t n) override {
    for (;;) {
      const ssize_t r = ::read(archivo_.descriptor(), destino, n);
      if (r >= 0) return r;
      // A signal that interrupts the read before any byte arrives is no failure, so the read is
      // repeated.
      if (errno != EINTR) return -errno;
    }
  }
  std::int64_t mover(std::int64_t desplazamiento, int desde) override {
    const off_t r = ::lseek(archivo_.descriptor(), static_cast<off_t>(desplazamiento), desde);
    return r < 0 ? -errno : static_cast<std::int64_t>(r);
  }

 private:
  ArchivoAbierto archivo_;
};

}  // namespace

std::unique_ptr<OrigenBytes> origen_directo(ArchivoAbierto archivo) {
  return std::make_unique<OrigenDirecto>(std::move(archivo));
}

Resultado<std::unique_ptr<EntradaAvio>> EntradaAvio::crear(std::unique_ptr<OrigenBytes> origen,
                                                           int tamano_buffer,
                                                           std::optional<std::uint64_t> largo,
                                                           bool buscable) {
  std::unique_ptr<EntradaAvio> entrada(new EntradaAvio());
  entrada->origen_ = std::move(origen);
  entrada->largo_ = largo;
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(static_cast<std::size_t>(tamano_buffer)));
  if (buffer == nullptr) {
    return fallo(texto_error(AVERROR(ENOMEM)));
  }
  // The opaque pointer is the heap object's address, which stays valid when the unique_ptr moves.
  // A null seek callback makes the context unseekable.
  entrada->avio_ = avio_alloc_context(buffer, tamano_buffer, 0, entrada.get(), &EntradaAvio::leer,
                                      nullptr, buscable ? &EntradaAvio::buscar : nullptr);
  if (entrada->avio_ == nullptr) {
    av_free(buffer);
    return fallo(texto_error(AVERROR(ENOMEM)));
  }
  return entrada;
}

EntradaAvio::~EntradaAvio() {
  if (avio_ != nullptr) {
    // Frees the context's current buffer, since FFmpeg may have replaced the one allocated in
    // crear.
    av_freep(&avio_->buffer);
    avio_context_free(&avio_);
  }
}

int EntradaAvio::leer(void* opaco, std::uint8_t* destino, int n) {
  auto* yo = static_cast<EntradaAvio*>(opaco);
  const std::int64_t r = yo->origen_->leer(destino, static_cast<std::size_t>(n));
  if (r > 0) return static_cast<int>(r);
  // FFmpeg expects AVERROR_EOF at the end, not 0.
  if (r == 0) return AVERROR_EOF;
  yo->error_lectura_ = true;
  // The sign is undone first: -EIO becomes AVERROR(EIO).
  return AVERROR(static_cast<int>(-r));
}

std::int64_t EntradaAvio::buscar(void* opaco, std::int64_t desplazamiento, int desde) {
  auto* yo = static_cast<EntradaAvio*>(opaco);
  // A size query moves nothing.
  if (desde & AVSEEK_SIZE) {
    if (yo->largo_) return static_cast<std::int64_t>(*yo->largo_);
    return AVERROR(ENOSYS);
  }
  desde &= ~AVSEEK_FORCE;
  if (desde != SEEK_SET && desde != SEEK_CUR && desde != SEEK_END) return AVERROR(EINVAL);
  const std::int64_t r = yo->origen_->mover(desplazamiento, desde);
  return r < 0 ? AVERROR(static_cast<int>(-r)) : r;
}

}  // namespace corvalo::ffmpeg
