/*
 * Lets the page read and write files, show native dialogs, keep its grants across restarts and
 * open links. The bridge picks a plugin by its facilidad, so "plugin:fs|mkdir" reaches
 * PluginArchivos with the operation name "mkdir", and the answer goes back through the Operacion.
 * The app's verificador ties the plugins together: dialogs add grants to it, file operations that
 * take a path ask it first, and the grants plugin restores it at start and saves later changes.
 * File and link requests are answered before manejar returns; dialog requests are answered later,
 * from a GTK response handler.
 */
#include "platform/ventana/plugins.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ventana/concesiones.h"
#include "platform/ventana/guiones.h"

namespace corvalo::ventana {

namespace fs = std::filesystem;

namespace {

// A missing key and a value of another type both give nullopt, so callers report one and the same
// error or fall back to a default.
std::optional<std::string> texto_arg(const nlohmann::json& args, const char* clave) {
  auto it = args.find(clave);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Only a real JSON boolean counts: {"recursive": "true"} gives the default, not true.
bool booleano_arg(const nlohmann::json& args, const char* clave, bool defecto = false) {
  auto it = args.find(clave);
  return it != args.end() && it->is_boolean() ? it->get<bool>() : defecto;
}

// Takes the error number as a parameter so that a caller can save errno before a cleanup call such
// as close overwrites it.
std::string error_sistema(const std::string& que, const std::string& ruta, int e) {
  return que + " " + ruta + ": " + std::strerror(e);
}

// Opens `ruta`, the path the verificador returned, but names `mostrada` in errors, the path as the
// page wrote it. The descriptor is closed on each way out.
Resultado<std::string> leer_todo(const fs::path& ruta, const std::string& mostrada) {
  int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fallo(error_sistema("No se pudo leer el archivo", mostrada, errno));
  struct stat st {};
  // Opening a folder read-only succeeds, so it is refused here with the matching system error. If
  // fstat itself fails, reading is still tried.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return fallo(error_sistema("No se pudo leer el archivo", mostrada, EISDIR));
  }
  std::string datos;
  char bloque[1 << 16];
  // Reads until read returns 0 instead of relying on the size from fstat, so a file that grows
  // meanwhile, or reports size 0 as those in /proc do, is still read to its end.
  for (;;) {
    ssize_t n = ::read(fd, bloque, sizeof bloque);
    // A signal interrupted the call before any byte arrived; nothing is lost by asking again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      return fallo(error_sistema("No se pudo leer el archivo", mostrada, e));
    }
    if (n == 0) break;
    datos.append(bloque, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return datos;
}

// ---- file system ----

class PluginArchivos final : public Plugin {
 public:
  std::string facilidad() const override { return "fs"; }

  // Each branch must answer the operation once and return. From the check on, the system calls use
  // `ruta`, while `*texto` serves only for messages.
  void manejar(Operacion& op, Aplicacion& app) override {
    // Handled before the path check because it carries a reader id instead of a path; the path was
    // checked when the reader was opened.
    if (op.nombre == "read_text_file_lines_next") return siguiente_linea(op);
    auto texto = texto_arg(op.args, "path");
    if (!texto) return op.error("Falta el argumento path");
    auto permitida = app.verificador().ruta(*texto);
    if (!permitida) return op.error(permitida.error());
    const fs::path& ruta = permitida.valor();
    const std::string& n = op.nombre;

    if (n == "exists") {
      struct stat st {};
      // Any failure of stat answers false, including a folder that may not be searched. Links are
      // followed, so a link whose target is gone also gives false.
      return op.ok(::stat(ruta.c_str(), &st) == 0);
    }
    if (n == "read_dir") return leer_carpeta(op, ruta, *texto);
    if (n == "read_text_file") {
      auto datos = leer_todo(ruta, *texto);
      if (!datos) return op.error(datos.error());
      std::string& s = datos.valor();
      // A leading UTF-8 byte order mark is dropped so that the page's text starts with its first
      // real character. read_file keeps those bytes.
      if (s.size() >= 3 && s.compare(0, 3, "\xEF\xBB\xBF") == 0) s.erase(0, 3);
      return op.ok(s);
    }
    if (n == "read_file") {
      auto datos = leer_todo(ruta, *texto);
      if (!datos) return op.error(datos.error());
      nlohmann::json bytes = nlohmann::json::array();
      // Read as unsigned char, so each byte becomes a number from 0 to 255; a plain char could
      // turn the upper half negative.
      for (unsigned char c : datos.valor()) bytes.push_back(c);
      return op.ok(bytes);
    }
    if (n == "read_text_file_lines") {
      // The file is read line by line through an id; the reader is dropped at the end of the file.
      auto lector = std::make_unique<std::ifstream>(ruta, std::ios::binary);
      if (!*lector) return op.error(error_sistema("No se pudo leer el archivo", *texto, errno));
      // The page gets only this number and passes it back as "rid"; the open stream stays in
      // lectores_.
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
      // With "recursive", missing parents are created and an existing folder is no error. Without
      // it, mkdir fails if the folder exists or its parent is missing.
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
    // Ids are handed out as unsigned numbers, so a negative, fractional or text id is refused
    // before the lookup.
    if (it == op.args.end() || !it->is_number_unsigned()) return op.error("Falta el argumento rid");
    auto lector = lectores_.find(it->get<std::uint64_t>());
    if (lector == lectores_.end()) return op.error("Lector de líneas desconocido");
    std::string linea;
    // A last line without a line break still comes back with done false; the call after it finds
    // nothing, drops the reader and answers done. Using the id once more gives the unknown reader
    // error.
    if (!std::getline(*lector->second, linea)) {
      lectores_.erase(lector);
      return op.ok({{"line", nullptr}, {"done", true}});
    }
    // The stream is binary, so a line ending in CRLF keeps its carriage return after getline:
    // "a\r\n" arrives as "a\r" and leaves as "a".
    if (!linea.empty() && linea.back() == '\r') linea.pop_back();
    op.ok({{"line", linea}, {"done", false}});
  }

  // Owns the open streams, by id. An entry must be erased only after its last use, since erasing
  // it closes the file.
  std::map<std::uint64_t, std::unique_ptr<std::ifstream>> lectores_;
  // Only ever goes up, so the id of a finished reader is not given to a later one.
  std::uint64_t siguiente_lector_ = 1;

  // Lists one level, in the order the system returns the entries, without sorting.
  static void leer_carpeta(Operacion& op, const fs::path& ruta, const std::string& mostrada) {
    DIR* d = ::opendir(ruta.c_str());
    if (!d) return op.error(error_sistema("No se pudo leer la carpeta", mostrada, errno));
    nlohmann::json entradas = nlohmann::json::array();
    // readdir returns null both at the end and on failure; errno tells the two apart, so it has to
    // start at zero.
    errno = 0;
    while (dirent* e = ::readdir(d)) {
      std::string nombre = e->d_name;
      if (nombre == "." || nombre == "..") continue;
      unsigned char tipo = e->d_type;
      // Some file systems do not fill in d_type. The fallback looks the name up relative to the
      // open folder and does not follow links, so a link is reported as a link, just as d_type
      // would.
      if (tipo == DT_UNKNOWN) {
        struct stat st {};
        if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
          tipo = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_UNKNOWN;
      }
      // At most one flag is true: a link to a folder has only isSymlink set, and a socket or
      // device has none.
      entradas.push_back({{"name", nombre},
                          {"isDirectory", tipo == DT_DIR},
                          {"isFile", tipo == DT_REG},
                          {"isSymlink", tipo == DT_LNK}});
    }
    // Saved before closedir, which may change errno.
    const int e = errno;
    ::closedir(d);
    if (e != 0) return op.error(error_sistema("No se pudo leer la carpeta", mostrada, e));
    op.ok(entradas);
  }

  // Creates the file or empties an existing one, then writes the whole text. Success is answered
  // only after close.
  static void escribir(Operacion& op, const fs::path& ruta, const std::string& mostrada, const std::string& texto) {
    int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return op.error(error_sistema("No se pudo escribir el archivo", mostrada, errno));
    std::size_t hecho = 0;
    while (hecho < texto.size()) {
      // write may take fewer bytes than asked: if 4096 of 10000 are taken, `hecho` becomes 4096
      // and the next turn sends the other 5904.
      ssize_t n = ::write(fd, texto.data() + hecho, texto.size() - hecho);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        int e = errno;
        ::close(fd);
        return op.error(error_sistema("No se pudo escribir el archivo", mostrada, e));
      }
      hecho += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only at close, so its result decides the answer too.
    if (::close(fd) != 0) return op.error(error_sistema("No se pudo escribir el archivo", mostrada, errno));
    op.ok(nullptr);
  }
};

// ---- dialogs ----

struct DialogoEnCurso {
  // Holds the request while the dialog is open, as manejar has returned by then. Created on the
  // heap before the dialog is shown and deleted by the response handler, which answers through it.
  Operacion op;
  // Not owned; the application must outlive the open dialog.
  Aplicacion* app;
  bool carpeta = false, recursiva = false, guardar = false, varios = false;
};

// "*.m3u8" matched without regard to case: "*.[mM][3][uU][8]".
std::string patron_extension(const std::string& ext) {
  std::string p = "*.";
  // Letters become a pair of both cases and digits stay as they are: "mp3" gives "*.[mM][pP]3".
  for (unsigned char c : ext) {
    if (std::isalpha(c)) {
      p += '[';
      p += static_cast<char>(std::tolower(c));
      p += static_cast<char>(std::toupper(c));
      p += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      // Characters with a meaning in a glob are put in brackets so that they match only
      // themselves: "?" becomes "[?]".
      p += '[';
      p += static_cast<char>(c);
      p += ']';
    } else {
      p += static_cast<char>(c);
    }
  }
  return p;
}

// Answers null when the dialog is cancelled or closed, a list when several files were allowed,
// even if one was picked, and otherwise a single path.
void respuesta_archivo(GtkDialog* dialogo, gint respuesta, gpointer datos) {
  auto* en_curso = static_cast<DialogoEnCurso*>(datos);
  GtkFileChooser* selector = GTK_FILE_CHOOSER(dialogo);
  nlohmann::json resultado = nullptr;
  if (respuesta == GTK_RESPONSE_ACCEPT) {
    std::vector<std::string> rutas;
    GSList* lista = gtk_file_chooser_get_filenames(selector);
    for (GSList* l = lista; l; l = l->next) {
      // GTK hands over both the list and its strings: each string is copied, then freed, and the
      // list nodes go afterwards.
      rutas.emplace_back(static_cast<char*>(l->data));
      g_free(l->data);
    }
    g_slist_free(lista);
    // Granted before the answer is sent, so the page can use the paths as soon as it receives
    // them. Only a picked folder can be granted recursively.
    for (const auto& r : rutas)
      en_curso->app->verificador().conceder(r, en_curso->carpeta && en_curso->recursiva);
    if (en_curso->varios) resultado = rutas;
    else if (!rutas.empty()) resultado = rutas.front();
  }
  en_curso->op.ok(resultado);
  delete en_curso;
  gtk_widget_destroy(GTK_WIDGET(dialogo));
}

void respuesta_mensaje(GtkDialog* dialogo, gint respuesta, gpointer datos) {
  auto* en_curso = static_cast<DialogoEnCurso*>(datos);
  // Closing the window arrives here as another response and counts as false, like Cancel or No.
  en_curso->op.ok(respuesta == GTK_RESPONSE_OK || respuesta == GTK_RESPONSE_YES);
  delete en_curso;
  gtk_widget_destroy(GTK_WIDGET(dialogo));
}

class PluginDialogos final : public Plugin {
 public:
  std::string facilidad() const override { return "dialog"; }
  std::string guion_pagina() const override { return guion_dialogos(); }

  void manejar(Operacion& op, Aplicacion& app) override {
    if (op.nombre == "open" || op.nombre == "save") return archivo(op, app);
    if (op.nombre == "message") return mensaje(op, app);
    op.error("Operación no disponible: plugin:dialog|" + op.nombre);
  }

 private:
  static void archivo(Operacion& op, Aplicacion& app) {
    // The request is moved out of `op`, so from here its name and arguments must be read through
    // `en_curso`.
    auto* en_curso = new DialogoEnCurso{std::move(op), &app};
    const nlohmann::json& a = en_curso->op.args;
    en_curso->guardar = en_curso->op.nombre == "save";
    // Saving takes precedence: "directory" and "multiple" are ignored for it.
    en_curso->carpeta = !en_curso->guardar && booleano_arg(a, "directory");
    en_curso->recursiva = booleano_arg(a, "recursive");
    en_curso->varios = !en_curso->guardar && booleano_arg(a, "multiple");
    const auto accion = en_curso->guardar ? GTK_FILE_CHOOSER_ACTION_SAVE
                        : en_curso->carpeta ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
    const std::string titulo = texto_arg(a, "title").value_or("");
    GtkWidget* d = gtk_file_chooser_dialog_new(
        titulo.empty() ? nullptr : titulo.c_str(), GTK_WINDOW(app.ventana_nativa()), accion, "_Cancelar",
        GTK_RESPONSE_CANCEL, en_curso->guardar ? "_Guardar" : en_curso->carpeta ? "_Seleccionar" : "_Abrir",
        GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* selector = GTK_FILE_CHOOSER(d);
    gtk_window_set_modal(GTK_WINDOW(d), TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
    gtk_file_chooser_set_select_multiple(selector, en_curso->varios);
    if (en_curso->guardar) gtk_file_chooser_set_do_overwrite_confirmation(selector, TRUE);

    if (auto filtros = a.find("filters"); filtros != a.end() && filtros->is_array()) {
      for (const auto& f : *filtros) {
        if (!f.is_object()) continue;
        GtkFileFilter* filtro = gtk_file_filter_new();
        gtk_file_filter_set_name(filtro, f.value("name", std::string()).c_str());
        if (auto ex = f.find("extensions"); ex != f.end() && ex->is_array())
          for (const auto& e : *ex)
            if (e.is_string()) gtk_file_filter_add_pattern(filtro, patron_extension(e.get<std::string>()).c_str());
        // The chooser takes over the new filter's floating reference, so it is not released here.
        gtk_file_chooser_add_filter(selector, filtro);
      }
    }
    // An existing folder is opened. When saving, "/tmp/lista.m3u" opens /tmp, if it exists, and
    // proposes the name lista.m3u. When opening, an existing file is selected and a missing one is
    // ignored.
    if (auto defecto = texto_arg(a, "defaultPath"); defecto && !defecto->empty()) {
      std::error_code ec;
      fs::path p(*defecto);
      if (fs::is_directory(p, ec)) {
        gtk_file_chooser_set_current_folder(selector, p.c_str());
      } else if (en_curso->guardar) {
        if (p.has_parent_path() && fs::is_directory(p.parent_path(), ec))
          gtk_file_chooser_set_current_folder(selector, p.parent_path().c_str());
        gtk_file_chooser_set_current_name(selector, p.filename().c_str());
      } else if (fs::exists(p, ec)) {
        gtk_file_chooser_set_filename(selector, p.c_str());
      }
    }
    // From here the handler owns `en_curso`; showing the dialog does not wait for the user.
    g_signal_connect(d, "response", G_CALLBACK(respuesta_archivo), en_curso);
    gtk_widget_show(d);
  }

  static void mensaje(Operacion& op, Aplicacion& app) {
    const nlohmann::json& a = op.args;
    const std::string texto = texto_arg(a, "message").value_or("");
    const std::string tipo = texto_arg(a, "kind").value_or("info");
    const GtkMessageType t = tipo == "warning" ? GTK_MESSAGE_WARNING
                             : tipo == "error" ? GTK_MESSAGE_ERROR
                                               : GTK_MESSAGE_INFO;
    std::vector<std::pair<std::string, int>> botones;
    auto b = a.find("buttons");
    // "buttons" may be a known name or an object with its own labels, where {"cancel": "Volver"}
    // gives Volver and Aceptar. Other values give a single accept button. The list is never empty,
    // which back() relies on below, and its last entry is the affirmative one.
    if (b != a.end() && b->is_string() && *b == "OkCancel") {
      botones = {{"_Cancelar", GTK_RESPONSE_CANCEL}, {"_Aceptar", GTK_RESPONSE_OK}};
    } else if (b != a.end() && b->is_string() && *b == "YesNo") {
      botones = {{"_No", GTK_RESPONSE_NO}, {"_Sí", GTK_RESPONSE_YES}};
    } else if (b != a.end() && b->is_object()) {
      if (auto c = texto_arg(*b, "cancel")) botones.push_back({*c, GTK_RESPONSE_CANCEL});
      botones.push_back({texto_arg(*b, "ok").value_or("Aceptar"), GTK_RESPONSE_OK});
    } else {
      botones = {{"_Aceptar", GTK_RESPONSE_OK}};
    }
    // The text is passed as an argument to "%s", so a percent sign in the page's message is shown
    // and not read as a format.
    GtkWidget* d = gtk_message_dialog_new(GTK_WINDOW(app.ventana_nativa()), GTK_DIALOG_MODAL, t, GTK_BUTTONS_NONE,
                                          "%s", texto.c_str());
    const std::string titulo = texto_arg(a, "title").value_or(app.contexto().identidad.nombre_producto);
    gtk_window_set_title(GTK_WINDOW(d), titulo.c_str());
    for (const auto& [etiqueta, respuesta] : botones) {
      GtkWidget* boton = gtk_dialog_add_button(GTK_DIALOG(d), etiqueta.c_str(), respuesta);
      if (etiqueta.find('_') == std::string::npos) gtk_button_set_use_underline(GTK_BUTTON(boton), FALSE);
    }
    gtk_dialog_set_default_response(GTK_DIALOG(d), botones.back().second);
    // Moved only now, because `a` refers to the arguments inside `op` and is used up to the title.
    auto* en_curso = new DialogoEnCurso{std::move(op), &app};
    g_signal_connect(d, "response", G_CALLBACK(respuesta_mensaje), en_curso);
    gtk_widget_show(d);
  }
};

// ---- grants kept across restarts ----

class PluginConcesiones final : public Plugin {
 public:
  std::string facilidad() const override { return "persisted-scope"; }

  Resultado<void> inicializar(Aplicacion& app) override {
    const fs::path archivo = archivo_concesiones(app.carpetas());
    // The page may write in the data folder, but never its own grants.
    app.verificador().denegar_exacta(archivo);
    app.verificador().denegar_exacta(archivo.string() + ".nuevo");
    // Unreadable grants do not stop the start: the failure is logged and the application goes on
    // without them.
    auto leidas = leer_concesiones(archivo);
    if (leidas) app.verificador().restaurar(leidas.valor());
    else std::fprintf(stderr, "corvalo: %s; se empieza sin permisos guardados\n", leidas.error().c_str());
    // Set after the restore, so it is not in place while saved grants are loaded. The path is
    // captured by value because the callback outlives this call.
    app.verificador().al_conceder([archivo](const std::vector<Concesion>& todas) {
      if (auto r = guardar_concesiones(archivo, todas); !r) std::fprintf(stderr, "corvalo: %s\n", r.error().c_str());
    });
    return {};
  }
};

// ---- link opener ----

class PluginAbridor final : public Plugin {
 public:
  std::string facilidad() const override { return "opener"; }
  std::string guion_pagina() const override { return guion_abridor(); }

  // Both operations end in one URI for the system to open: open_url uses the address once the
  // verificador accepts it, reveal_item_in_dir builds one from a path.
  void manejar(Operacion& op, Aplicacion& app) override {
    std::string uri;
    if (op.nombre == "open_url") {
      auto url = texto_arg(op.args, "url");
      if (!url) return op.error("Falta el argumento url");
      if (auto r = app.verificador().url(*url); !r) return op.error(r.error());
      uri = *url;
    } else if (op.nombre == "reveal_item_in_dir") {
      auto ruta = texto_arg(op.args, "path");
      if (!ruta || ruta->empty() || ruta->front() != '/') return op.error("Falta el argumento path");
      GFile* carpeta = g_file_new_for_path(fs::path(*ruta).parent_path().c_str());
      char* u = g_file_get_uri(carpeta);
      uri = u;
      g_free(u);
      g_object_unref(carpeta);
    } else {
      return op.error("Operación no disponible: plugin:opener|" + op.nombre);
    }
    GError* error = nullptr;
    if (!gtk_show_uri_on_window(GTK_WINDOW(app.ventana_nativa()), uri.c_str(), GDK_CURRENT_TIME, &error)) {
      // The message is copied into `m` before the GError that owns it is freed.
      std::string m = "No se pudo abrir " + uri + ": " + (error ? error->message : "");
      if (error) g_error_free(error);
      return op.error(m);
    }
    op.ok(nullptr);
  }
};

}  // namespace

fs::path archivo_concesiones(const CarpetasUsuario& carpetas) { return carpetas.datos / "permisos-concedidos.json"; }

// Callers own the new object and see only the Plugin interface; the classes stay private to this
// source.
std::unique_ptr<Plugin> plugin_archivos() { return std::make_unique<PluginArchivos>(); }
std::unique_ptr<Plugin> plugin_dialogos() { return std::make_unique<PluginDialogos>(); }
std::unique_ptr<Plugin> plugin_concesiones() { return std::make_unique<PluginConcesiones>(); }
std::unique_ptr<Plugin> plugin_abridor() { return std::make_unique<PluginAbridor>(); }

}  // namespace corvalo::ventana
