/* Times launcher starts under wine: takes a QueryPerformanceCounter stamp just
 * before CreateProcess of each variant, waits for it, and reads the stamps the
 * runtime fixture wrote (bench_fixture.c). Runs the variants round-robin, each
 * round starting one variant later, so that drift of a noisy machine hits all
 * of them alike.
 * Usage: starter.exe <plan-file>
 *
 * The plan holds "key=value" lines:
 *   runs=<n>        rounds
 *   stamps=<file>   the fixture's stamps.txt
 *   result=<file>   where the results go (below)
 *   settle_ms=<n>   memory variants: the wait after the child's start
 *   variant=<name>  starts a variant; the keys after it belong to it:
 *   cmdline=<text>  its whole command line
 *   set=NAME=value  a variable set for it (inherited by what it starts)
 *   memory=1        instead of a time: the memory of the waiting launcher and
 *                   of the running child, opened by their ids
 *
 * Result lines: "freq <ticks per second>", then per run
 *   "time <variant> <round> <ticks to the child's stamp> <probes> <starts> <exit code>",
 *   "mem <variant> <round> <launcher: peak WS> <private> <committed private>
 *                          <child: the same three>"
 *   or "fail <variant> <round> <reason>". */
#include <windows.h>
#include <psapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define MAX_VARIANTS 32
#define MAX_SETS 4
#define TEXT_SIZE 65536
#define WAIT_MS 30000

struct Variant {
  char name[64];
  char cmdline[1024];
  char *setName[MAX_SETS];
  char *setValue[MAX_SETS];
  char *oldValue[MAX_SETS];
  int sets;
  int memory;
};

static struct Variant g_variants[MAX_VARIANTS];
static int g_count;
static int g_runs = 20;
static DWORD g_settleMs = 800;
static char g_stamps[MAX_PATH];
static char g_resultPath[MAX_PATH];
static FILE *g_result;
static char g_plan[TEXT_SIZE];
static char g_text[TEXT_SIZE];

static void takeSetting(char *key, char *value) {
  struct Variant *v = g_count > 0 ? &g_variants[g_count - 1] : NULL;
  if (!strcmp(key, "runs"))
    g_runs = atoi(value);
  else if (!strcmp(key, "stamps"))
    snprintf(g_stamps, sizeof g_stamps, "%s", value);
  else if (!strcmp(key, "result"))
    snprintf(g_resultPath, sizeof g_resultPath, "%s", value);
  else if (!strcmp(key, "settle_ms"))
    g_settleMs = (DWORD)atoi(value);
  else if (!strcmp(key, "variant") && g_count < MAX_VARIANTS)
    snprintf(g_variants[g_count++].name, sizeof v->name, "%s", value);
  else if (v && !strcmp(key, "cmdline"))
    snprintf(v->cmdline, sizeof v->cmdline, "%s", value);
  else if (v && !strcmp(key, "memory"))
    v->memory = atoi(value);
  else if (v && !strcmp(key, "set") && v->sets < MAX_SETS) {
    char *eq = strchr(value, '=');
    if (!eq) return;
    *eq = 0;
    v->setName[v->sets] = value;
    v->setValue[v->sets] = eq + 1;
    v->sets++;
  }
}

static int readFile(const char *path, char *buf, DWORD size) {
  HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  DWORD got = 0, total = 0;
  if (f == INVALID_HANDLE_VALUE) return 0;
  while (total < size - 1 && ReadFile(f, buf + total, size - 1 - total, &got, NULL) && got > 0) total += got;
  CloseHandle(f);
  buf[total] = 0;
  return 1;
}

/* Splits the plan into lines and hands each "key=value" to takeSetting. */
static void loadPlan(char *text) {
  char *line = strtok(text, "\r\n");
  for (; line; line = strtok(NULL, "\r\n")) {
    char *eq = strchr(line, '=');
    if (!eq || line[0] == '#') continue;
    *eq = 0;
    takeSetting(line, eq + 1);
  }
}

static void applyEnvironment(struct Variant *v) {
  for (int i = 0; i < v->sets; i++) {
    static char old[32768];
    DWORD n = GetEnvironmentVariableA(v->setName[i], old, sizeof old);
    free(v->oldValue[i]);
    v->oldValue[i] = (n > 0 && n < sizeof old) ? _strdup(old) : NULL;
    SetEnvironmentVariableA(v->setName[i], v->setValue[i]);
  }
}

static void restoreEnvironment(struct Variant *v) {
  for (int i = 0; i < v->sets; i++) SetEnvironmentVariableA(v->setName[i], v->oldValue[i]);
}

struct Stamps {
  int probes, starts;
  LONGLONG childStamp;
  DWORD childPid;
};

/* Reads stamps.txt: counts the probes and starts, and takes the first start. */
static void readStamps(struct Stamps *s) {
  ZeroMemory(s, sizeof *s);
  if (!readFile(g_stamps, g_text, sizeof g_text)) return;
  for (char *line = strtok(g_text, "\r\n"); line; line = strtok(NULL, "\r\n")) {
    char kind[16];
    long long stamp;
    unsigned long pid;
    if (sscanf(line, "%15s %lld %lu", kind, &stamp, &pid) != 3) continue;
    if (!strcmp(kind, "probe")) s->probes++;
    if (!strcmp(kind, "start") && s->starts++ == 0) {
      s->childStamp = stamp;
      s->childPid = pid;
    }
  }
}

/* Polls until the child's stamp is there; 0 when it did not come in time. */
static int waitForChild(struct Stamps *s) {
  DWORD started = GetTickCount();
  for (;;) {
    readStamps(s);
    if (s->starts > 0) return 1;
    if (GetTickCount() - started > WAIT_MS) return 0;
    Sleep(1);
  }
}

/* Committed private memory, region by region: wine leaves PrivateUsage at 0
 * for another process, so this is the figure that can be compared. */
static ULONGLONG committedPrivate(HANDLE process) {
  MEMORY_BASIC_INFORMATION region;
  ULONGLONG total = 0;
  const char *at = NULL;
  while (VirtualQueryEx(process, at, &region, sizeof region) == sizeof region) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
    at = (const char *)region.BaseAddress + region.RegionSize;
    if (at < (const char *)region.BaseAddress) break;
  }
  return total;
}

struct Memory {
  PROCESS_MEMORY_COUNTERS_EX counters;
  ULONGLONG committed;
};

static int memoryOf(DWORD pid, struct Memory *m) {
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
  BOOL ok;
  if (!process) return 0;
  ZeroMemory(m, sizeof *m);
  ok = GetProcessMemoryInfo(process, (PROCESS_MEMORY_COUNTERS *)&m->counters, sizeof m->counters);
  m->committed = committedPrivate(process);
  CloseHandle(process);
  return ok;
}

static void measureMemory(struct Variant *v, int round, DWORD launcherPid, struct Stamps *s) {
  struct Memory launcher, child;
  Sleep(g_settleMs);
  if (!memoryOf(launcherPid, &launcher) || !memoryOf(s->childPid, &child)) {
    fprintf(g_result, "fail %s %d GetProcessMemoryInfo error %lu\n", v->name, round, GetLastError());
    return;
  }
  fprintf(g_result, "mem %s %d %llu %llu %llu %llu %llu %llu\n", v->name, round,
          (unsigned long long)launcher.counters.PeakWorkingSetSize, (unsigned long long)launcher.counters.PrivateUsage,
          launcher.committed, (unsigned long long)child.counters.PeakWorkingSetSize,
          (unsigned long long)child.counters.PrivateUsage, child.committed);
}

/* Waits (bounded) until the child has ended, so that no run overlaps the next. */
static void waitForChildExit(DWORD pid) {
  HANDLE child = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (!child) return;
  WaitForSingleObject(child, WAIT_MS);
  CloseHandle(child);
}

static void runOnce(struct Variant *v, int round) {
  STARTUPINFOA si;
  PROCESS_INFORMATION pi;
  LARGE_INTEGER t0;
  struct Stamps s;
  DWORD code = 0;
  char cmdline[sizeof v->cmdline];
  memcpy(cmdline, v->cmdline, sizeof cmdline);
  ZeroMemory(&s, sizeof s);
  ZeroMemory(&si, sizeof si);
  si.cb = sizeof si;
  DeleteFileA(g_stamps);
  applyEnvironment(v);
  QueryPerformanceCounter(&t0);
  BOOL created = CreateProcessA(NULL, cmdline, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi);
  restoreEnvironment(v);
  if (!created) {
    fprintf(g_result, "fail %s %d CreateProcess error %lu\n", v->name, round, GetLastError());
    return;
  }
  if (v->memory) {
    if (waitForChild(&s))
      measureMemory(v, round, pi.dwProcessId, &s);
    else
      fprintf(g_result, "fail %s %d no child start\n", v->name, round);
  }
  if (WaitForSingleObject(pi.hProcess, WAIT_MS) != WAIT_OBJECT_0) {
    TerminateProcess(pi.hProcess, 0xDEAD);
    fprintf(g_result, "fail %s %d launcher did not end\n", v->name, round);
  } else if (!v->memory) {
    GetExitCodeProcess(pi.hProcess, &code);
    if (waitForChild(&s))
      fprintf(g_result, "time %s %d %lld %d %d %lu\n", v->name, round, s.childStamp - t0.QuadPart, s.probes, s.starts,
              code);
    else
      fprintf(g_result, "fail %s %d no child start (exit %lu)\n", v->name, round, code);
  }
  if (s.starts > 0) waitForChildExit(s.childPid);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  fflush(g_result);
}

int main(int argc, char **argv) {
  LARGE_INTEGER freq;
  if (argc != 2 || !readFile(argv[1], g_plan, sizeof g_plan)) return 2;
  loadPlan(g_plan);
  if (!g_stamps[0] || !g_resultPath[0] || g_count == 0) return 2;
  g_result = fopen(g_resultPath, "w");
  if (!g_result) return 2;
  QueryPerformanceFrequency(&freq);
  fprintf(g_result, "freq %lld\n", freq.QuadPart);
  for (int round = 0; round < g_runs; round++)
    for (int i = 0; i < g_count; i++) runOnce(&g_variants[(i + round) % g_count], round);
  fclose(g_result);
  return 0;
}
