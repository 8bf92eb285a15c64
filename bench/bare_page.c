/* The yardstick for keys: a bare GTK window with a web view whose one page appends every
   key it is given to the document. Prints "loaded" once the page has loaded. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <webkit2/webkit2.h>

static const char *page =
    "<!doctype html><body style=\"margin:0;background:#0b0c0d;color:#e6e6e6;"
    "font:15px monospace\"><pre id=\"out\" style=\"margin:40px\">$ </pre><script>"
    "const out=document.getElementById('out');"
    "document.addEventListener('keydown',e=>{e.preventDefault();"
    "if(e.key==='Backspace')out.textContent=out.textContent.slice(0,-1);"
    "else if(e.key.length===1)out.textContent+=e.key;});</script></body>";

static void on_load(WebKitWebView *view, WebKitLoadEvent event, gpointer data) {
  (void)data;
  if (event == WEBKIT_LOAD_FINISHED) {
    gtk_widget_grab_focus(GTK_WIDGET(view));
    printf("loaded\n");
    fflush(stdout);
  }
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare page");
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  GtkWidget *view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, "http://localhost/");
  gtk_main();
  return 0;
}
