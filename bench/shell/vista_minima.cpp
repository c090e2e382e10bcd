// The least a GTK + WebKitGTK program does to show our built page: a maximised window with one web
// view that loads corvalo://app/index.html from the page folder given as the first argument, with
// one page script (the file named in CORVALO_PRUEBA_GUION) and a channel "prueba" whose messages
// go to standard output. It is what the program's start-up is measured against (medir_arranque.sh).
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static void servir(WebKitURISchemeRequest* pedido, gpointer carpeta) {
  std::string ruta = webkit_uri_scheme_request_get_path(pedido);
  if (ruta.empty() || ruta == "/") ruta = "/index.html";
  g_autoptr(GFile) archivo = g_file_new_for_path((static_cast<const char*>(carpeta) + ruta).c_str());
  g_autoptr(GError) error = nullptr;
  g_autoptr(GFileInputStream) flujo = g_file_read(archivo, nullptr, &error);
  if (!flujo) return webkit_uri_scheme_request_finish_error(pedido, error);
  const char* tipo = g_str_has_suffix(ruta.c_str(), ".js")    ? "text/javascript"
                     : g_str_has_suffix(ruta.c_str(), ".css") ? "text/css"
                     : g_str_has_suffix(ruta.c_str(), ".svg") ? "image/svg+xml"
                                                              : "text/html";
  webkit_uri_scheme_request_finish(pedido, G_INPUT_STREAM(flujo), -1, tipo);
}

static void mensaje(WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer) {
  g_autofree char* texto = jsc_value_to_string(webkit_javascript_result_get_js_value(r));
  std::printf("%s\n", texto);
  std::fflush(stdout);
}

int main(int argc, char** argv) {
  if (argc < 2) return std::fprintf(stderr, "uso: vista_minima CARPETA_DE_LA_PAGINA\n"), 2;
  gtk_init(&argc, &argv);
  WebKitWebContext* contexto = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(contexto, "corvalo", servir, argv[1], nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(contexto), "corvalo");
  g_autoptr(WebKitUserContentManager) contenido = webkit_user_content_manager_new();
  g_signal_connect(contenido, "script-message-received::prueba", G_CALLBACK(mensaje), nullptr);
  webkit_user_content_manager_register_script_message_handler(contenido, "prueba");
  g_autofree char* guion = nullptr;
  if (const char* ruta = std::getenv("CORVALO_PRUEBA_GUION"); ruta && g_file_get_contents(ruta, &guion, nullptr, nullptr)) {
    WebKitUserScript* s = webkit_user_script_new(guion, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(contenido, s);
    webkit_user_script_unref(s);
  }
  GtkWidget* ventana = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(ventana), 1200, 600);
  gtk_window_maximize(GTK_WINDOW(ventana));
  GtkWidget* vista = webkit_web_view_new_with_user_content_manager(contenido);
  gtk_container_add(GTK_CONTAINER(ventana), vista);
  g_signal_connect(ventana, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(vista), "corvalo://app/index.html");
  gtk_widget_show_all(ventana);
  gtk_main();
}
