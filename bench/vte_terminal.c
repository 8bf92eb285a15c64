/* The yardstick for terminal output and keys: a minimal VTE terminal in a GTK window
   running the given program (argv[1]...). Prints "spawned" once the child runs.
   VTE_DIRS=dir1,dir2,... gives the window one terminal per folder instead, each running the
   program in its folder, in a grid of as many columns as rows need (two side by side, nine
   in three rows); the last one has the keyboard. */
#include <gtk/gtk.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <vte/vte.h>

static int pending = 0;

static void spawned(VteTerminal *term, GPid pid, GError *error, gpointer data) {
  (void)term;
  (void)pid;
  (void)data;
  if (error) {
    fprintf(stderr, "spawn failed: %s\n", error->message);
    gtk_main_quit();
    return;
  }
  if (--pending == 0) {
    printf("spawned\n");
    fflush(stdout);
  }
}

static GtkWidget *new_terminal(void) {
  GtkWidget *term = vte_terminal_new();
  VteTerminal *vt = VTE_TERMINAL(term);
  PangoFontDescription *font = pango_font_description_from_string("DejaVu Sans Mono 8.6");
  vte_terminal_set_font(vt, font);
  pango_font_description_free(font);
  vte_terminal_set_scrollback_lines(vt, 4000);
  vte_terminal_set_cursor_blink_mode(vt, VTE_CURSOR_BLINK_OFF);
  const GdkRGBA fg = {0.9, 0.9, 0.9, 1}, bg = {11 / 255.0, 12 / 255.0, 13 / 255.0, 1};
  vte_terminal_set_colors(vt, &fg, &bg, NULL, 0);
  gtk_widget_set_hexpand(term, TRUE);
  gtk_widget_set_vexpand(term, TRUE);
  g_signal_connect(term, "child-exited", G_CALLBACK(gtk_main_quit), NULL);
  return term;
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) return 2;
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "vte terminal");
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  const char *dirs_env = getenv("VTE_DIRS");
  gchar **dirs = dirs_env && *dirs_env ? g_strsplit(dirs_env, ",", -1) : NULL;
  const int n = dirs ? (int)g_strv_length(dirs) : 1;
  const int cols = n == 1 ? 1 : (int)ceil(sqrt((double)n));
  GtkWidget *grid = gtk_grid_new();
  gtk_grid_set_row_homogeneous(GTK_GRID(grid), TRUE);
  gtk_grid_set_column_homogeneous(GTK_GRID(grid), TRUE);
  gtk_container_add(GTK_CONTAINER(window), grid);
  GtkWidget *last = NULL;
  pending = n;
  for (int i = 0; i < n; i++) {
    last = new_terminal();
    gtk_grid_attach(GTK_GRID(grid), last, i % cols, i / cols, 1, 1);
  }
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(last);
  GList *terms = gtk_container_get_children(GTK_CONTAINER(grid));
  for (GList *t = terms; t; t = t->next) {
    int left = 0, top = 0;
    gtk_container_child_get(GTK_CONTAINER(grid), t->data, "left-attach", &left, "top-attach", &top, NULL);
    const int i = top * cols + left;
    vte_terminal_spawn_async(VTE_TERMINAL(t->data), VTE_PTY_DEFAULT, dirs ? dirs[i] : NULL, argv + 1, NULL,
                             G_SPAWN_DEFAULT, NULL, NULL, NULL, -1, NULL, spawned, NULL);
  }
  g_list_free(terms);
  gtk_main();
  g_strfreev(dirs);
  return 0;
}
