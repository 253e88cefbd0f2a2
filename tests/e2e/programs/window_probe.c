/* Finds a top-level window by its exact title and writes what it shows.
 * Usage: window-probe.exe <title> <out-file> [timeout-ms]
 *        window-probe.exe --foreground <out-file>
 *
 * Waits (polling, at most timeout-ms, default 10000) for a visible top-level
 * window with that title, then writes "title", "class", "text" (the message
 * text of a message box: the static control 0xFFFF, else the longest text of
 * a child of class "Static"), one "button" field per button and one "icon"
 * field, "yes" when a visible icon control shows an icon (a message box's
 * MB_ICON...), else "no", each as "<name> <length>\n<bytes>\n". Exit code 0
 * when found, 1 when not.
 *
 * With --foreground it writes the "title" and "class" of the foreground
 * window as the window system sees it, then one "visible" field with the
 * title of each visible top-level window, from the top of the Z order down
 * (exit code 1 when there is no foreground window).
 *
 * With --icons it decodes each image of the executable's icon group 1 as the
 * window system does for a window or a shortcut (LookupIconIdFromDirectoryEx,
 * then CreateIconFromResourceEx of that very image, so a PNG image is decoded
 * as PNG and not replaced by another size) and writes one "icon" field per
 * size: "<size> <width>x<height> <corner BGRA> <centre BGRA>" in hex, or
 * "<size> failed". */
#include "common.h"

#define TEXT_SIZE 4096

static const char *g_title;
static HWND g_found;
static char g_text[TEXT_SIZE];
static const char *g_out;
static int g_icon;

static BOOL CALLBACK matchTitle(HWND window, LPARAM unused) {
  char title[TEXT_SIZE];
  (void)unused;
  if (!IsWindowVisible(window)) return TRUE;
  GetWindowTextA(window, title, sizeof title);
  if (lstrcmpA(title, g_title)) return TRUE;
  g_found = window;
  return FALSE;
}

static BOOL CALLBACK collectChild(HWND child, LPARAM unused) {
  char cls[64], text[TEXT_SIZE];
  (void)unused;
  GetClassNameA(child, cls, sizeof cls);
  GetWindowTextA(child, text, sizeof text);
  if (!lstrcmpiA(cls, "Static") && (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
      IsWindowVisible(child) && SendMessageA(child, STM_GETICON, 0, 0) != 0)
    g_icon = 1;
  if (!lstrcmpiA(cls, "Button"))
    appendField(g_out, "button", text, (DWORD)lstrlenA(text));
  else if (!lstrcmpiA(cls, "Static") && lstrlenA(text) > lstrlenA(g_text))
    copyText(g_text, sizeof g_text, text);
  return TRUE;
}

static BOOL CALLBACK listVisible(HWND window, LPARAM out) {
  char title[TEXT_SIZE];
  if (!IsWindowVisible(window)) return TRUE;
  GetWindowTextA(window, title, sizeof title);
  appendField((const char *)out, "visible", title, (DWORD)lstrlenA(title));
  return TRUE;
}

static int writeForeground(const char *out) {
  char text[TEXT_SIZE], cls[256];
  HWND window = GetForegroundWindow();
  DeleteFileA(out);
  if (!window) return 1;
  GetWindowTextA(window, text, sizeof text);
  appendField(out, "title", text, (DWORD)lstrlenA(text));
  GetClassNameA(window, cls, sizeof cls);
  appendField(out, "class", cls, (DWORD)lstrlenA(cls));
  EnumWindows(listVisible, (LPARAM)out);
  return 0;
}

/* The colour and alpha of one pixel of an icon's colour image, as 0xAARRGGBB. */
static DWORD iconPixel(HBITMAP colour, int size, int x, int y) {
  BITMAPINFO info;
  DWORD pixels[128 * 128];
  HDC dc = GetDC(NULL);
  DWORD value = 0xDEADBEEF;
  ZeroMemory(&info, sizeof info);
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = size;
  info.bmiHeader.biHeight = -size; /* top-down */
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  if (size <= 128 && GetDIBits(dc, colour, 0, (UINT)size, pixels, &info, DIB_RGB_COLORS) == size)
    value = pixels[y * size + x];
  ReleaseDC(NULL, dc);
  return value;
}

static int writeIcons(const char *exe, const char *out) {
  static const int sizes[] = {16, 32, 48, 64, 128};
  HMODULE module = LoadLibraryExA(exe, NULL, LOAD_LIBRARY_AS_DATAFILE);
  HRSRC group = module ? FindResourceA(module, MAKEINTRESOURCEA(1), (LPCSTR)RT_GROUP_ICON) : NULL;
  BYTE *directory = group ? (BYTE *)LockResource(LoadResource(module, group)) : NULL;
  unsigned i;
  DeleteFileA(out);
  if (!directory) return 1;
  for (i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) {
    int size = sizes[i], id = LookupIconIdFromDirectoryEx(directory, TRUE, size, size, LR_DEFAULTCOLOR);
    HRSRC image = id ? FindResourceA(module, MAKEINTRESOURCEA(id), (LPCSTR)RT_ICON) : NULL;
    BYTE *bits = image ? (BYTE *)LockResource(LoadResource(module, image)) : NULL;
    HICON icon = bits ? CreateIconFromResourceEx(bits, SizeofResource(module, image), TRUE, 0x00030000, size, size,
                                                 LR_DEFAULTCOLOR)
                      : NULL;
    ICONINFO parts;
    BITMAP shape;
    char line[128];
    if (icon && GetIconInfo(icon, &parts) && GetObjectA(parts.hbmColor, sizeof shape, &shape)) {
      wsprintfA(line, "%d %dx%d %08lx %08lx", size, shape.bmWidth, shape.bmHeight,
                iconPixel(parts.hbmColor, size, 0, 0), iconPixel(parts.hbmColor, size, size / 2, size / 8));
      DeleteObject(parts.hbmColor);
      DeleteObject(parts.hbmMask);
    } else {
      wsprintfA(line, "%d failed", size);
    }
    if (icon) DestroyIcon(icon);
    appendField(out, "icon", line, (DWORD)lstrlenA(line));
  }
  return 0;
}

int main(int argc, char **argv) {
  DWORD timeoutMs = 10000, start = GetTickCount();
  char text[TEXT_SIZE], cls[256];
  if (argc == 3 && !lstrcmpA(argv[1], "--foreground")) return writeForeground(argv[2]);
  if (argc == 4 && !lstrcmpA(argv[1], "--icons")) return writeIcons(argv[2], argv[3]);
  if (argc < 3) return 2;
  g_title = argv[1];
  g_out = argv[2];
  if (argc > 3) timeoutMs = capped(parseNumber(argv[3]), 120000);
  while (!g_found) {
    EnumWindows(matchTitle, 0);
    if (g_found || GetTickCount() - start > timeoutMs) break;
    Sleep(100);
  }
  DeleteFileA(g_out);
  if (!g_found) return 1;
  GetWindowTextA(g_found, text, sizeof text);
  appendField(g_out, "title", text, (DWORD)lstrlenA(text));
  GetClassNameA(g_found, cls, sizeof cls);
  appendField(g_out, "class", cls, (DWORD)lstrlenA(cls));
  if (GetDlgItemTextA(g_found, 0xFFFF, text, sizeof text) > 0) copyText(g_text, sizeof g_text, text);
  EnumChildWindows(g_found, collectChild, 0);
  appendField(g_out, "text", g_text, (DWORD)lstrlenA(g_text));
  appendField(g_out, "icon", g_icon ? "yes" : "no", g_icon ? 3 : 2);
  return 0;
}
