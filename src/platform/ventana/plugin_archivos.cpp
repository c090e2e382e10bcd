// The file-system plugin: the page's file access within the scopes and the run-time grants.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/archivo_regular.h"
#include "platform/nombres_sistema.h"
#include "platform/ventana/argumentos_plugin.h"
#include "platform/ventana/plugins.h"

namespace corvalo::ventana {

namespace fs = std::filesystem;

namespace {

// "{que} {ruta}: {reason}", the reason as abrir_regular gives it.
std::string error_apertura(const std::string& que, const std::string& ruta, const std::string& motivo) {
  return que + " " + ruta + ": " + motivo;
}

// The most a whole-file read takes: 8 MiB. A playlist of a real evening is a few hundred
// kilobytes, and 8 MiB holds some 40 000 entries of 200 bytes; a larger file is refused before
// it is read, so that a file opened by mistake (a log, a disk image) cannot fill the memory of
// the program and of the page that would receive it.
constexpr std::size_t kLecturaMaxima = std::size_t{8} << 20;

std::string texto_demasiado_grande(const std::string& mostrada) {
  return error_apertura("No se pudo leer el archivo", mostrada,
                        "pesa más de 8 MiB, lo máximo que se lee de una vez");
}

// A descriptor closed when it goes out of scope.
struct Descriptor {
  explicit Descriptor(int f) : fd(f) {}
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int fd;
};

Resultado<std::string> leer_todo(const fs::path& ruta, const std::string& mostrada) {
  auto abierto = abrir_regular(ruta.string());
  if (!abierto) return fallo(error_apertura("No se pudo leer el archivo", mostrada, abierto.error()));
  const Descriptor archivo(abierto.valor());
  struct stat st {};
  if (::fstat(archivo.fd, &st) != 0) return fallo(error_sistema("No se pudo leer el archivo", mostrada, errno));
  if (static_cast<std::uintmax_t>(st.st_size) > kLecturaMaxima) return fallo(texto_demasiado_grande(mostrada));
  std::string datos;
  char bloque[1 << 16];
  for (;;) {
    ssize_t n = ::read(archivo.fd, bloque, sizeof bloque);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fallo(error_sistema("No se pudo leer el archivo", mostrada, errno));
    if (n == 0) break;
    // A file that grows while it is read is held to the same bound.
    if (datos.size() + static_cast<std::size_t>(n) > kLecturaMaxima) return fallo(texto_demasiado_grande(mostrada));
    datos.append(bloque, static_cast<std::size_t>(n));
  }
  return datos;
}

class PluginArchivos final : public Plugin {
 public:
  std::string facilidad() const override { return "fs"; }

  void manejar(Operacion& op, Aplicacion& app) override {
    if (op.nombre == "read_text_file_lines_next") return siguiente_linea(op);
    auto texto = texto_arg(op.args, "path");
    if (!texto) return op.error("Falta el argumento path");
    auto permitida = app.verificador().ruta(*texto);
    if (!permitida) return op.error(permitida.error());
    const fs::path& ruta = permitida.valor();
    const std::string& n = op.nombre;

    if (n == "exists") {
      struct stat st {};
      return op.ok(::stat(ruta.c_str(), &st) == 0);
    }
    if (n == "read_dir") return leer_carpeta(op, ruta, *texto);
    if (n == "read_text_file") {
      auto datos = leer_todo(ruta, *texto);
      if (!datos) return op.error(datos.error());
      std::string& s = datos.valor();
      if (s.size() >= 3 && s.compare(0, 3, "\xEF\xBB\xBF") == 0) s.erase(0, 3);
      return op.ok(s);
    }
    if (n == "read_file") {
      auto datos = leer_todo(ruta, *texto);
      if (!datos) return op.error(datos.error());
      nlohmann::json bytes = nlohmann::json::array();
      for (unsigned char c : datos.valor()) bytes.push_back(c);
      return op.ok(bytes);
    }
    if (n == "read_text_file_lines") {
      // The file is read line by line through an id; the reader is dropped at the end of the file.
      auto abierto = abrir_regular(ruta.string());
      if (!abierto) return op.error(error_apertura("No se pudo leer el archivo", *texto, abierto.error()));
      auto lector = std::make_unique<LectorLineas>(::fdopen(abierto.valor(), "rb"));
      if (!lector->archivo) {
        const int e = errno;
        ::close(abierto.valor());
        return op.error(error_sistema("No se pudo leer el archivo", *texto, e));
      }
      const std::uint64_t id = siguiente_lector_++;
      lectores_[id] = std::move(lector);
      return op.ok(id);
    }
    if (n == "write_text_file") {
      auto contenido = texto_arg(op.args, "contents");
      if (!contenido) return op.error("Falta el argumento contents");
      return escribir(op, ruta, *texto, *contenido);
    }
    if (n == "mkdir") {
      std::error_code ec;
      if (booleano_arg(op.args, "recursive")) {
        fs::create_directories(ruta, ec);
        if (ec) return op.error("No se pudo crear la carpeta " + *texto + ": " + ec.message());
      } else if (::mkdir(ruta.c_str(), 0755) != 0) {
        return op.error(error_sistema("No se pudo crear la carpeta", *texto, errno));
      }
      return op.ok(nullptr);
    }
    op.error("Operación no disponible: plugin:fs|" + n);
  }

 private:
  // {rid} -> {line, done}: the next line without its end of line, or null and done at the end.
  void siguiente_linea(Operacion& op) {
    auto it = op.args.find("rid");
    if (it == op.args.end() || !it->is_number_unsigned()) return op.error("Falta el argumento rid");
    auto lector = lectores_.find(it->get<std::uint64_t>());
    if (lector == lectores_.end()) return op.error("Lector de líneas desconocido");
    std::string linea;
    if (!lector->second->siguiente(linea)) {
      lectores_.erase(lector);
      return op.ok({{"line", nullptr}, {"done", true}});
    }
    if (linea.size() > kLecturaMaxima) {
      lectores_.erase(lector);
      return op.error("No se pudo leer la línea: pesa más de 8 MiB, lo máximo que se lee de una vez");
    }
    if (!linea.empty() && linea.back() == '\r') linea.pop_back();
    op.ok({{"line", linea}, {"done", false}});
  }

  // A file opened by abrir_regular, read one line at a time.
  struct LectorLineas {
    explicit LectorLineas(FILE* f) : archivo(f) {}
    ~LectorLineas() {
      if (archivo) std::fclose(archivo);
    }
    LectorLineas(const LectorLineas&) = delete;
    LectorLineas& operator=(const LectorLineas&) = delete;
    // The next line without its line feed; false at the end of the file (or a failed read). A
    // line is read only one byte past the bound, which the caller then refuses.
    bool siguiente(std::string& linea) {
      linea.clear();
      int c;
      while (linea.size() <= kLecturaMaxima && (c = std::getc(archivo)) != EOF && c != '\n')
        linea.push_back(static_cast<char>(c));
      return linea.size() > kLecturaMaxima || c == '\n' || !linea.empty();
    }
    FILE* archivo;
  };
  std::map<std::uint64_t, std::unique_ptr<LectorLineas>> lectores_;
  std::uint64_t siguiente_lector_ = 1;

  static void leer_carpeta(Operacion& op, const fs::path& ruta, const std::string& mostrada) {
    DIR* d = ::opendir(ruta.c_str());
    if (!d) return op.error(error_sistema("No se pudo leer la carpeta", mostrada, errno));
    nlohmann::json entradas = nlohmann::json::array();
    errno = 0;
    while (dirent* e = ::readdir(d)) {
      std::string nombre = e->d_name;
      if (nombre == "." || nombre == "..") continue;
      unsigned char tipo = e->d_type;
      if (tipo == DT_UNKNOWN) {
        struct stat st {};
        if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
          tipo = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_UNKNOWN;
      }
      entradas.push_back({{"name", texto_de_ruta(nombre)},
                          {"isDirectory", tipo == DT_DIR},
                          {"isFile", tipo == DT_REG},
                          {"isSymlink", tipo == DT_LNK}});
    }
    const int e = errno;
    ::closedir(d);
    if (e != 0) return op.error(error_sistema("No se pudo leer la carpeta", mostrada, e));
    op.ok(entradas);
  }

  static void escribir(Operacion& op, const fs::path& ruta, const std::string& mostrada, const std::string& texto) {
    auto abierto = abrir_regular(ruta.string(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!abierto) return op.error(error_apertura("No se pudo escribir el archivo", mostrada, abierto.error()));
    const int fd = abierto.valor();
    std::size_t hecho = 0;
    while (hecho < texto.size()) {
      ssize_t n = ::write(fd, texto.data() + hecho, texto.size() - hecho);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        int e = errno;
        ::close(fd);
        return op.error(error_sistema("No se pudo escribir el archivo", mostrada, e));
      }
      hecho += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) return op.error(error_sistema("No se pudo escribir el archivo", mostrada, errno));
    op.ok(nullptr);
  }
};

}  // namespace

std::unique_ptr<Plugin> plugin_archivos() { return std::make_unique<PluginArchivos>(); }

}  // namespace corvalo::ventana
