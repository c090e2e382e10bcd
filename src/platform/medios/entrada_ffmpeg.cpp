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
  formato->flags |= AVFMT_FLAG_CUSTOM_IO;
  av_opt_set(formato, "protocol_whitelist", "none", 0);
}

Resultado<std::unique_ptr<EntradaAvio>> EntradaAvio::crear(ArchivoAbierto archivo,
                                                           int tamano_buffer,
                                                           std::optional<std::uint64_t> largo,
                                                           bool buscable) {
  std::unique_ptr<EntradaAvio> entrada(new EntradaAvio());
  entrada->archivo_ = std::move(archivo);
  entrada->largo_ = largo;
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(static_cast<std::size_t>(tamano_buffer)));
  if (buffer == nullptr) {
    return fallo(texto_error(AVERROR(ENOMEM)));
  }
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
    av_freep(&avio_->buffer);
    avio_context_free(&avio_);
  }
}

int EntradaAvio::leer(void* opaco, std::uint8_t* destino, int n) {
  auto* yo = static_cast<EntradaAvio*>(opaco);
  for (;;) {
    const ssize_t r = ::read(yo->archivo_.descriptor(), destino, static_cast<std::size_t>(n));
    if (r > 0) return static_cast<int>(r);
    if (r == 0) return AVERROR_EOF;
    if (errno == EINTR) continue;
    yo->error_lectura_ = true;
    return AVERROR(errno);
  }
}

std::int64_t EntradaAvio::buscar(void* opaco, std::int64_t desplazamiento, int desde) {
  auto* yo = static_cast<EntradaAvio*>(opaco);
  if (desde & AVSEEK_SIZE) {
    if (yo->largo_) return static_cast<std::int64_t>(*yo->largo_);
    return AVERROR(ENOSYS);
  }
  desde &= ~AVSEEK_FORCE;
  if (desde != SEEK_SET && desde != SEEK_CUR && desde != SEEK_END) return AVERROR(EINVAL);
  const off_t r = ::lseek(yo->archivo_.descriptor(), static_cast<off_t>(desplazamiento), desde);
  if (r < 0) return AVERROR(errno);
  return static_cast<std::int64_t>(r);
}

}  // namespace corvalo::ffmpeg
