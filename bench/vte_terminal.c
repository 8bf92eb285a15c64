/* The yardstick for terminal output and keys: a minimal VTE terminal in a GTK window
   running the given program (argv[1]...). Prints "spawned" once the child runs. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <vte/vte.h>

/* VTE calls this from the main loop when the spawn has ended either way; error is null on success. */
static void spawned(VteTerminal *term, GPid pid, GError *error, gpointer data) {
  (void)term;
  (void)pid;
  (void)data;
  if (error) {
    fprintf(stderr, "spawn failed: %s\n", error->message);
    gtk_main_quit();
    return;
  }
  printf("spawned\n");
  /* Into a pipe stdout is buffered in blocks, so without the flush a waiting caller would not see
     the line while the terminal runs. */
  fflush(stdout);
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  /* Checked after gtk_init, which takes GTK's own options out of argv and lowers argc. */
  if (argc < 2) return 2;
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "vte terminal");
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  GtkWidget *term = vte_terminal_new();
  VteTerminal *vt = VTE_TERMINAL(term);
  PangoFontDescription *font = pango_font_description_from_string("DejaVu Sans Mono 8.6");
  vte_terminal_set_font(vt, font);
  pango_font_description_free(font);
  vte_terminal_set_scrollback_lines(vt, 4000);
  vte_terminal_set_cursor_blink_mode(vt, VTE_CURSOR_BLINK_OFF);
  /* Channels run from 0 to 1, so 11, 12 and 13 are divided by 255. */
  const GdkRGBA fg = {0.9, 0.9, 0.9, 1}, bg = {11 / 255.0, 12 / 255.0, 13 / 255.0, 1};
  vte_terminal_set_colors(vt, &fg, &bg, NULL, 0);
  gtk_container_add(GTK_CONTAINER(window), term);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_signal_connect(term, "child-exited", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(term);
  /* argv ends with a null pointer, so argv + 1 is already a complete argument list for the child.
     The call returns at once and the outcome goes to spawned. */
  vte_terminal_spawn_async(vt, VTE_PTY_DEFAULT, NULL, argv + 1, NULL, G_SPAWN_DEFAULT, NULL, NULL, NULL, -1,
                           NULL, spawned, NULL);
  gtk_main();
  return 0;
}
