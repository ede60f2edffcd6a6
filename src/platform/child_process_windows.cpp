// Windows side of the helper process: CreateProcessW with one duplex named pipe as the child's
// standard input and output, our end opened for overlapped I/O so that a read can wait with a
// limit; a new process group, so the console's Ctrl-C does not reach it; and a job object with
// JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE, so the child ends when we end, however we end.
#include "platform/child_process.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <system_error>
#include <vector>

#include "platform/platform.h"
#include "platform/windows_error.h"

namespace sortwell {

namespace {

constexpr DWORD LEAVE_TIME_MS = 2000;
constexpr DWORD PIPE_BUFFER = 64 * 1024;

[[noreturn]] void throw_last(const char* what) {
  throw std::system_error(windows_error(GetLastError()), what);
}

// One argument quoted as CommandLineToArgvW and the C runtime take it apart again.
std::wstring quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
    return argument;
  std::wstring out = L"\"";
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    while (i < argument.size() && argument[i] == L'\\') ++i, ++backslashes;
    if (i == argument.size()) {
      out.append(backslashes * 2, L'\\');
      break;
    }
    if (argument[i] == L'"')
      out.append(backslashes * 2 + 1, L'\\');
    else
      out.append(backslashes, L'\\');
    out += argument[i];
  }
  return out + L"\"";
}

// Waits for an overlapped call on our end of the pipe; the bytes moved, or -1 when the pipe is
// broken, or -2 when `wait` ran out (the call is then cancelled).
long finish_overlapped(HANDLE pipe, OVERLAPPED& call, BOOL started, DWORD wait) {
  DWORD moved = 0;
  if (!started) {
    DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) return -1;
    if (WaitForSingleObject(call.hEvent, wait) == WAIT_TIMEOUT) {
      CancelIoEx(pipe, &call);
      // The cancelled call may have finished after all; its bytes are taken either way.
      if (GetOverlappedResult(pipe, &call, &moved, TRUE)) return static_cast<long>(moved);
      return -2;
    }
  }
  if (!GetOverlappedResult(pipe, &call, &moved, TRUE)) return -1;
  return static_cast<long>(moved);
}

struct Event {
  Event() : handle(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (!handle) throw_last("Cannot wait for the helper process");
  }
  ~Event() { CloseHandle(handle); }
  HANDLE handle;
};

}  // namespace

ChildProcess::ChildProcess(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments) {
  static std::atomic<unsigned> count{0};
  std::wstring name = L"\\\\.\\pipe\\sortwell-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                      std::to_wstring(count++);
  HANDLE ours = CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, PIPE_BUFFER,
      PIPE_BUFFER, 0, nullptr);
  if (ours == INVALID_HANDLE_VALUE) throw_last("Cannot make the helper's channel");
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE theirs = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, &inherited,
                              OPEN_EXISTING, 0, nullptr);
  if (theirs == INVALID_HANDLE_VALUE) {
    CloseHandle(ours);
    throw_last("Cannot make the helper's channel");
  }
  channel_ = ours;

  job_ = CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job_)
    SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits);

  std::wstring command = quoted(program.native());
  for (const std::string& argument : arguments) command += L" " + quoted(wide_of_wtf8(argument));

  // Only the pipe's end is handed down, not every inheritable handle we hold.
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> list_bytes(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_bytes.data());
  InitializeProcThreadAttributeList(list, 1, 0, &size);
  HANDLE handed[] = {theirs, GetStdHandle(STD_ERROR_HANDLE)};
  DWORD handed_count = handed[1] && handed[1] != INVALID_HANDLE_VALUE ? 2 : 1;
  UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handed,
                            handed_count * sizeof(HANDLE), nullptr, nullptr);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = theirs;
  startup.StartupInfo.hStdOutput = theirs;
  startup.StartupInfo.hStdError = handed_count == 2 ? handed[1] : nullptr;
  startup.lpAttributeList = list;
  PROCESS_INFORMATION process{};
  BOOL started = CreateProcessW(program.native().c_str(), command.data(), nullptr, nullptr, TRUE,
                                CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED |
                                    EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT,
                                nullptr, nullptr, &startup.StartupInfo, &process);
  DWORD start_error = GetLastError();
  DeleteProcThreadAttributeList(list);
  CloseHandle(theirs);
  if (!started) {
    CloseHandle(channel_);
    if (job_) CloseHandle(job_);
    SetLastError(start_error);
    throw_last("Cannot start the helper process");
  }
  // In the job before it runs a single instruction, so nothing it starts escapes the job.
  if (job_) AssignProcessToJobObject(job_, process.hProcess);
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);
  process_ = process.hProcess;
  pid_ = static_cast<int>(process.dwProcessId);
}

ChildProcess::~ChildProcess() {
  if (channel_) CloseHandle(channel_);
  if (process_ && !reaped_ && WaitForSingleObject(process_, LEAVE_TIME_MS) == WAIT_TIMEOUT)
    TerminateProcess(process_, 1);
  if (process_) CloseHandle(process_);
  if (job_) CloseHandle(job_);
}

void ChildProcess::send(std::string_view bytes) {
  Event done;
  while (!bytes.empty()) {
    OVERLAPPED call{};
    call.hEvent = done.handle;
    DWORD part = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), PIPE_BUFFER));
    BOOL started = WriteFile(channel_, bytes.data(), part, nullptr, &call);
    long moved = finish_overlapped(channel_, call, started, INFINITE);
    if (moved < 0) throw ChildGone(reap());
    bytes.remove_prefix(static_cast<std::size_t>(moved));
  }
}

bool ChildProcess::receive(std::chrono::milliseconds wait) {
  Event done;
  char buffer[4096];
  OVERLAPPED call{};
  call.hEvent = done.handle;
  BOOL started = ReadFile(channel_, buffer, sizeof buffer, nullptr, &call);
  long got = finish_overlapped(channel_, call, started, static_cast<DWORD>(wait.count()));
  if (got == -2) return false;
  if (got <= 0) throw ChildGone(reap());
  pending_.append(buffer, static_cast<std::size_t>(got));
  return true;
}

void ChildProcess::kill() {
  if (reaped_ || !process_) return;
  reap();
}

std::string ChildProcess::reap() {
  if (reaped_) return "ended";
  // A child whose channel failed is ending or of no more use; ending one that has already
  // ended leaves its own exit status as it was.
  TerminateProcess(process_, 1);
  WaitForSingleObject(process_, INFINITE);
  reaped_ = true;
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  // Exception codes (0xC0000005 and kin) are how Windows says a program crashed.
  if (code >= 0xC0000000) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
    return std::string("crashed with exception ") + text;
  }
  return "exit status " + std::to_string(code);
}

std::optional<AnswerChannel> AnswerChannel::take_standard_output() {
  // The C library's descriptors, in binary mode: an answer's "\n" must not become "\r\n".
  int answers = _dup(1);
  int nowhere = _open("NUL", _O_WRONLY | _O_BINARY);
  if (answers < 0 || nowhere < 0) return std::nullopt;
  _setmode(answers, _O_BINARY);
  std::fflush(stdout);
  std::fflush(stderr);
  _dup2(nowhere, 1);
  _dup2(nowhere, 2);
  _close(nowhere);
  return AnswerChannel(answers);
}

bool AnswerChannel::write(std::string_view text) {
  while (!text.empty()) {
    unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(text.size(), 1 << 20));
    int n = _write(descriptor_, text.data(), chunk);
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void become_program(const std::filesystem::path&) {}

}  // namespace sortwell
