/* Screen probe for the benchmarks: sends one input event through XTest and watches a region
   of the root window until the screen shows its effect. Prints the milliseconds from the
   event to the first grab that shows it ("timeout" when none did in time).

     xprobe focus WINDOW                         give WINDOW the keyboard focus
     xprobe key CHORD    REGION UNTIL [TIMEOUT]  press and release a key or chord (ctrl+shift+comma)
     xprobe click X Y    REGION UNTIL [TIMEOUT]  left click at root X,Y
     xprobe none         REGION UNTIL [TIMEOUT]  no event: watch from now on
   REGION is X Y W H on the root window; UNTIL is "changed" (any pixel differs from the grab
   taken just before the event) or "color RRGGBB" (every eighth pixel of the region has it),
   or "not RRGGBB" (the region's centre pixel no longer has it). TIMEOUT in ms, default 30000.
   With XPROBE_ABSOLUTE set, the time printed is the clock's own (CLOCK_MONOTONIC, in ms), for
   a caller that counts from a moment of its own. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <stdio.h>
#include <unistd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static Display *dpy;
static XImage *img;
static XShmSegmentInfo shm;

static void grab(int x, int y) { XShmGetImage(dpy, DefaultRootWindow(dpy), img, x, y, AllPlanes); }

static unsigned long rgb_at(int x, int y) { return XGetPixel(img, x, y) & 0xffffff; }

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  dpy = XOpenDisplay(NULL);
  // A server busy taking in a starting program can turn a connection away: try again briefly.
  for (int tries = 0; !dpy && tries < 100; ++tries) {
    usleep(10000);
    dpy = XOpenDisplay(NULL);
  }
  if (!dpy) {
    fprintf(stderr, "xprobe: no display\n");
    return 1;
  }
  if (strcmp(argv[1], "focus") == 0 && argc == 3) {
    XSetInputFocus(dpy, (Window)strtoul(argv[2], NULL, 0), RevertToParent, CurrentTime);
    XSync(dpy, False);
    return 0;
  }
  int a = 1;
  const char *action = argv[a++];
  // A chord such as "ctrl+comma": every part but the last is held while the last is pressed.
  KeyCode codes[8];
  int ncodes = 0;
  int cx = 0, cy = 0;
  if (strcmp(action, "key") == 0) {
    if (a >= argc) return 2;
    char *spec = strdup(argv[a++]);
    for (char *part = strtok(spec, "+"); part && ncodes < 8; part = strtok(NULL, "+")) {
      const char *name = strcmp(part, "ctrl") == 0 ? "Control_L" : strcmp(part, "shift") == 0 ? "Shift_L"
                         : strcmp(part, "alt") == 0 ? "Alt_L" : part;
      codes[ncodes] = XKeysymToKeycode(dpy, XStringToKeysym(name));
      if (codes[ncodes] == 0) {
        fprintf(stderr, "xprobe: unknown key %s\n", part);
        return 2;
      }
      ncodes++;
    }
  } else if (strcmp(action, "click") == 0) {
    if (a + 1 >= argc) return 2;
    cx = atoi(argv[a++]);
    cy = atoi(argv[a++]);
  } else if (strcmp(action, "none") != 0) {
    return 2;
  }
  if (a + 5 > argc) return 2;
  int x = atoi(argv[a]), y = atoi(argv[a + 1]), w = atoi(argv[a + 2]), h = atoi(argv[a + 3]);
  a += 4;
  const char *until = argv[a++];
  unsigned long want = 0;
  if (strcmp(until, "color") == 0 || strcmp(until, "not") == 0) {
    if (a >= argc) return 2;
    want = strtoul(argv[a++], NULL, 16);
  }
  double timeout = a < argc ? atof(argv[a]) : 30000;

  int screen = DefaultScreen(dpy);
  img = XShmCreateImage(dpy, DefaultVisual(dpy, screen), DefaultDepth(dpy, screen), ZPixmap, NULL, &shm, w, h);
  shm.shmid = shmget(IPC_PRIVATE, img->bytes_per_line * img->height, IPC_CREAT | 0600);
  shm.shmaddr = img->data = shmat(shm.shmid, NULL, 0);
  shm.readOnly = False;
  XShmAttach(dpy, &shm);
  shmctl(shm.shmid, IPC_RMID, NULL);
  size_t size = (size_t)img->bytes_per_line * img->height;
  char *before = malloc(size);
  grab(x, y);
  memcpy(before, img->data, size);

  if (ncodes > 0) {
    for (int i = 0; i < ncodes; i++) XTestFakeKeyEvent(dpy, codes[i], True, CurrentTime);
    for (int i = ncodes - 1; i >= 0; i--) XTestFakeKeyEvent(dpy, codes[i], False, CurrentTime);
  } else if (strcmp(action, "click") == 0) {
    XTestFakeMotionEvent(dpy, screen, cx, cy, CurrentTime);
    XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
    XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
  }
  XFlush(dpy);
  const double start = now_ms();
  for (;;) {
    grab(x, y);
    const double t = now_ms() - start;
    int done = 0;
    if (strcmp(until, "changed") == 0) {
      done = memcmp(before, img->data, size) != 0;
    } else if (strcmp(until, "not") == 0) {
      done = rgb_at(w / 2, h / 2) != want;
    } else {
      done = 1;
      for (int j = 0; j < h && done; j += 8)
        for (int i = 0; i < w; i += 8)
          if (rgb_at(i, j) != want) {
            done = 0;
            break;
          }
    }
    if (done) {
      printf("%.2f\n", getenv("XPROBE_ABSOLUTE") ? now_ms() : t);
      return 0;
    }
    if (t > timeout) {
      printf("timeout\n");
      return 3;
    }
  }
}
