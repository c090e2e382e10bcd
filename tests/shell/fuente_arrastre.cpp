// A window that offers one file for dragging, as a file browser does: the test drags from it onto
// the program's window. Prints "arrastre-aceptado" or "arrastre-rechazado" when the drag ends.
//   fuente_arrastre FILE
#include <cstdio>
#include <string>

#include <gtk/gtk.h>

namespace {

std::string uri;

void datos(GtkWidget*, GdkDragContext*, GtkSelectionData* sel, guint, guint, gpointer) {
  const gchar* uris[] = {uri.c_str(), nullptr};
  gtk_selection_data_set_uris(sel, const_cast<gchar**>(uris));
}

gboolean fallido(GtkWidget*, GdkDragContext*, GtkDragResult, gpointer) {
  std::puts("arrastre-rechazado");
  std::fflush(stdout);
  return TRUE;
}

void fin(GtkWidget*, GdkDragContext*, gpointer) {
  std::puts("arrastre-terminado");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) return 2;
  gchar* u = g_filename_to_uri(argv[1], nullptr, nullptr);
  uri = u;
  g_free(u);
  GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(w), "Fuente de arrastre");
  gtk_window_set_default_size(GTK_WINDOW(w), 160, 120);
  gtk_window_set_keep_above(GTK_WINDOW(w), TRUE);
  GtkWidget* caja = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(caja), gtk_label_new("tono.wav"));
  gtk_container_add(GTK_CONTAINER(w), caja);
  static const GtkTargetEntry objetivos[] = {{const_cast<char*>("text/uri-list"), 0, 0}};
  gtk_drag_source_set(caja, GDK_BUTTON1_MASK, objetivos, 1, GDK_ACTION_COPY);
  g_signal_connect(caja, "drag-data-get", G_CALLBACK(datos), nullptr);
  g_signal_connect(caja, "drag-failed", G_CALLBACK(fallido), nullptr);
  g_signal_connect(caja, "drag-end", G_CALLBACK(fin), nullptr);
  g_signal_connect(w, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(w);
  gtk_main();
}
