/* A stand-in for the next build of Tolvo-v5.exe in the installer cycle
 * (scripts/windows-msi-cycle): a real amd64 Windows program with a newer
 * version resource, which the signed update installs and relaunches. Started
 * without arguments, it notes where it runs in
 * %LOCALAPPDATA%\Tolvo-v5\next-build-started (UTF-8) and ends with 0. */
#include <windows.h>

int wmain(void) {
  wchar_t self[32768];
  wchar_t note[32768];
  DWORD n = GetModuleFileNameW(NULL, self, 32768);
  DWORD m = GetEnvironmentVariableW(L"LOCALAPPDATA", note, 32768 - 64);
  if (n == 0 || n >= 32768 || m == 0 || m >= 32768 - 64) return 1;
  lstrcatW(note, L"\\Tolvo-v5\\next-build-started");
  char text[4 * 32768];
  int len = WideCharToMultiByte(CP_UTF8, 0, self, (int)n, text, (int)sizeof text, NULL, NULL);
  HANDLE h = CreateFileW(note, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (h == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  BOOL ok = WriteFile(h, text, (DWORD)len, &written, NULL) && written == (DWORD)len;
  ok = CloseHandle(h) && ok;
  return ok ? 0 : 1;
}
