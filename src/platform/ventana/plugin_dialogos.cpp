// The dialogs plugin: open, save and message dialogs; what is picked in one is granted.
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "platform/nombres_sistema.h"
#include "platform/ventana/argumentos_plugin.h"
#include "platform/ventana/concesiones.h"
#include "platform/ventana/guiones.h"
#include "platform/ventana/plugins.h"

namespace corvalo::ventana {

namespace fs = std::filesystem;

namespace {

// What a dialog needs once the user answers. manejar returns while the dialog is still on screen,
// so this lives on the heap from the moment it is shown until its response handler deletes it.
struct DialogoEnCurso {
  Operacion op;
  // Not owned; the application has to outlive the open dialog.
  Aplicacion* app;
  bool carpeta = false, recursiva = false, guardar = false, varios = false;
};

// "*.m3u8" matched without regard to case: "*.[mM][3][uU][8]".
std::string patron_extension(const std::string& ext) {
  std::string p = "*.";
  for (unsigned char c : ext) {
    // Letters become a pair and digits go in as they are, so "mp3" gives "*.[mM][pP]3".
    if (std::isalpha(c)) {
      p += '[';
      p += static_cast<char>(std::tolower(c));
      p += static_cast<char>(std::toupper(c));
      p += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      // Glob characters are put in brackets to match literally: "a?" gives "*.[aA][?]".
      p += '[';
      p += static_cast<char>(c);
      p += ']';
    } else {
      p += static_cast<char>(c);
    }
  }
  return p;
}

// Runs once the user accepts, cancels or closes the file dialog. It grants the picked paths,
// answers the page, and then releases the state and the window.
void respuesta_archivo(GtkDialog* dialogo, gint respuesta, gpointer datos) {
  auto* en_curso = static_cast<DialogoEnCurso*>(datos);
  GtkFileChooser* selector = GTK_FILE_CHOOSER(dialogo);
  // Stays null unless the user accepts, which is how the page tells a cancelled dialog.
  nlohmann::json resultado = nullptr;
  if (respuesta == GTK_RESPONSE_ACCEPT) {
    std::vector<std::string> rutas;
    GSList* lista = gtk_file_chooser_get_filenames(selector);
    for (GSList* l = lista; l; l = l->next) {
      // The list and its strings belong to the caller, so each name is copied and then freed, and
      // the list itself is freed after the loop.
      rutas.emplace_back(static_cast<char*>(l->data));
      g_free(l->data);
    }
    g_slist_free(lista);
    // The grants come before the answer, so the page can use a path as soon as it receives it. The
    // grant is recursive only when a folder was picked and recursion was requested.
    for (const auto& r : rutas)
      en_curso->app->verificador().conceder(r, en_curso->carpeta && en_curso->recursiva);
    // The page gets each path as text (nombres_sistema.h); the grants hold its own bytes.
    std::vector<std::string> textos;
    for (const auto& r : rutas) textos.push_back(texto_de_ruta(r));
    // With multiple selection the answer is an array even for a single path; otherwise it is one
    // string.
    if (en_curso->varios) resultado = textos;
    else if (!textos.empty()) resultado = textos.front();
  }
  en_curso->op.ok(resultado);
  delete en_curso;
  gtk_widget_destroy(GTK_WIDGET(dialogo));
}

void respuesta_mensaje(GtkDialog* dialogo, gint respuesta, gpointer datos) {
  auto* en_curso = static_cast<DialogoEnCurso*>(datos);
  // Closing the window or pressing Escape gives another response code, so it counts as a no.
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
    // The operation is moved out of the caller's hands so that it can be answered later. From here
    // on its name and arguments must be read through en_curso, not op.
    auto* en_curso = new DialogoEnCurso{std::move(op), &app};
    const nlohmann::json& a = en_curso->op.args;
    en_curso->guardar = en_curso->op.nombre == "save";
    // Saving overrides both directory and multiple, so a save yields at most one file path.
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

    // Filters that are not an array, and entries that are not objects, are skipped without failing
    // the request.
    if (auto filtros = a.find("filters"); filtros != a.end() && filtros->is_array()) {
      for (const auto& f : *filtros) {
        if (!f.is_object()) continue;
        GtkFileFilter* filtro = gtk_file_filter_new();
        gtk_file_filter_set_name(filtro, f.value("name", std::string()).c_str());
        if (auto ex = f.find("extensions"); ex != f.end() && ex->is_array())
          for (const auto& e : *ex)
            if (e.is_string()) gtk_file_filter_add_pattern(filtro, patron_extension(e.get<std::string>()).c_str());
        gtk_file_chooser_add_filter(selector, filtro);
      }
    }
    // An existing folder is simply opened. When saving, "/musica/lista.m3u8" opens "/musica" if it
    // exists and proposes "lista.m3u8" as the name; when opening, a path that exists is
    // preselected and any other is ignored. The error code keeps these checks from throwing on an
    // unreadable path.
    if (auto defecto = texto_arg(a, "defaultPath"); defecto && !defecto->empty()) {
      std::error_code ec;
      fs::path p(ruta_de_texto(*defecto));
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
    // From here the response handler owns en_curso. The dialog is shown without a nested loop, so
    // the page's request stays pending until the user responds.
    g_signal_connect(d, "response", G_CALLBACK(respuesta_archivo), en_curso);
    gtk_widget_show(d);
  }

  static void mensaje(Operacion& op, Aplicacion& app) {
    // This refers into op, so the operation can be moved into the dialog's state only after the
    // last argument has been read.
    const nlohmann::json& a = op.args;
    const std::string texto = texto_arg(a, "message").value_or("");
    const std::string tipo = texto_arg(a, "kind").value_or("info");
    const GtkMessageType t = tipo == "warning" ? GTK_MESSAGE_WARNING
                             : tipo == "error" ? GTK_MESSAGE_ERROR
                                               : GTK_MESSAGE_INFO;
    // The order matters: a declining button goes first and the confirming one last, because the
    // default button is chosen below by position.
    std::vector<std::pair<std::string, int>> botones;
    auto b = a.find("buttons");
    if (b != a.end() && b->is_string() && *b == "OkCancel") {
      botones = {{"_Cancelar", GTK_RESPONSE_CANCEL}, {"_Aceptar", GTK_RESPONSE_OK}};
    } else if (b != a.end() && b->is_string() && *b == "YesNo") {
      botones = {{"_No", GTK_RESPONSE_NO}, {"_Sí", GTK_RESPONSE_YES}};
    } else if (b != a.end() && b->is_object()) {
      // Custom labels: {"cancel": "No", "ok": "Borrar"} gives two buttons, and without "cancel"
      // there is only the confirming one, labelled "Aceptar" if "ok" is missing too.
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
    // Return picks the default button and Space the focused one: both are the confirming button,
    // or the declining one (always listed first) when the page asks for it, as a question whose
    // yes ends something does, so that a stray key never confirms it.
    const bool declina = texto_arg(a, "defaultButton").value_or("") == "cancel" && botones.size() > 1;
    // For "OkCancel" this is the OK response, or the cancel response when declining is the
    // default.
    const int defecto = declina ? botones.front().second : botones.back().second;
    gtk_dialog_set_default_response(GTK_DIALOG(d), defecto);
    if (GtkWidget* boton = gtk_dialog_get_widget_for_response(GTK_DIALOG(d), defecto)) gtk_widget_grab_focus(boton);
    // The last use of the arguments is behind us, so the operation can now move into the state
    // that respuesta_mensaje will delete.
    auto* en_curso = new DialogoEnCurso{std::move(op), &app};
    g_signal_connect(d, "response", G_CALLBACK(respuesta_mensaje), en_curso);
    gtk_widget_show(d);
  }
};

}  // namespace

std::unique_ptr<Plugin> plugin_dialogos() { return std::make_unique<PluginDialogos>(); }

}  // namespace corvalo::ventana
