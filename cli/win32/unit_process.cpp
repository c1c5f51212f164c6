#include "cli/win32/unit_process.h"

#include <atomic>

#include "platform/win32/utf8.h"

namespace {
// A pipe's buffer: a unit writes a few lines; more only waits for the read.
constexpr DWORD kPipeBufferBytes = 64 * 1024;

std::atomic<unsigned> s_pipeCount{0};

void CloseIfOpen(HANDLE* handle) {
  if (*handle != nullptr && *handle != INVALID_HANDLE_VALUE) CloseHandle(*handle);
  *handle = nullptr;
}

// A named pipe, since anonymous ones cannot be read overlapped: the reading
// end stays with the fleet, the writing end is made inheritable for the
// unit. The name is this process's and never reused, and no second instance
// of it may be made, so no other program can stand in for either end.
bool MakeOutputPipe(HANDLE port, ULONG_PTR key, HANDLE* reading, HANDLE* writing) {
  const std::wstring name = L"\\\\.\\pipe\\lorvane-fleet-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(s_pipeCount.fetch_add(1));
  *reading = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                              PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
                              kPipeBufferBytes, 0, nullptr);
  if (*reading == INVALID_HANDLE_VALUE) {
    *reading = nullptr;
    return false;
  }
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  *writing = CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (*writing == INVALID_HANDLE_VALUE || CreateIoCompletionPort(*reading, port, key, 0) == nullptr) {
    CloseIfOpen(writing);
    CloseIfOpen(reading);
    return false;
  }
  return true;
}

// The attribute list that limits what the unit inherits to handles.
class InheritOnly {
 public:
  explicit InheritOnly(std::vector<HANDLE> handles) : m_handles(std::move(handles)) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    m_storage.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(m_storage.data());
    if (size == 0 || !InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, m_handles.data(),
                                   m_handles.size() * sizeof(HANDLE), nullptr, nullptr)) {
      DeleteProcThreadAttributeList(list);
      return;
    }
    m_list = list;
  }
  ~InheritOnly() {
    if (m_list != nullptr) DeleteProcThreadAttributeList(m_list);
  }
  InheritOnly(const InheritOnly&) = delete;
  InheritOnly& operator=(const InheritOnly&) = delete;
  LPPROC_THREAD_ATTRIBUTE_LIST list() const { return m_list; }

 private:
  std::vector<HANDLE> m_handles;
  std::vector<char> m_storage;
  LPPROC_THREAD_ATTRIBUTE_LIST m_list = nullptr;
};

// Started suspended and put in the job before it runs a single instruction,
// so that no unit ever runs outside it.
bool Launch(const std::vector<std::string>& args, HANDLE job, HANDLE stopEvent, HANDLE in, HANDLE out, HANDLE err,
            PROCESS_INFORMATION* pi) {
  std::vector<HANDLE> handles = {in, out, err};
  if (stopEvent != nullptr) handles.push_back(stopEvent);
  InheritOnly inherit(std::move(handles));
  if (inherit.list() == nullptr) return false;
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = in;
  si.StartupInfo.hStdOutput = out;
  si.StartupInfo.hStdError = err;
  si.lpAttributeList = inherit.list();
  const std::wstring program = platform::win32::Wide(args[0].c_str());
  std::wstring line = platform::win32::Wide(CommandLine(args).c_str());
  // A fleet with no console window (a scheduled task, a service) would
  // otherwise open one window per unit.
  const DWORD window = GetConsoleWindow() == nullptr ? CREATE_NO_WINDOW : 0;
  const DWORD flags = CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP | EXTENDED_STARTUPINFO_PRESENT | window;
  if (!CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                      &si.StartupInfo, pi)) {
    return false;
  }
  if (!AssignProcessToJobObject(job, pi->hProcess) || ResumeThread(pi->hThread) == static_cast<DWORD>(-1)) {
    TerminateProcess(pi->hProcess, 1);
    CloseHandle(pi->hThread);
    CloseHandle(pi->hProcess);
    return false;
  }
  CloseHandle(pi->hThread);
  return true;
}
}  // namespace

std::string QuoteArgument(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count as escapes only before a quote.
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    quoted += c;
    backslashes = 0;
  }
  quoted.append(backslashes * 2, '\\');
  return quoted + "\"";
}

std::string CommandLine(const std::vector<std::string>& args) {
  std::string line;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i == 0) {
      line = "\"" + args[0] + "\"";
    } else {
      line += " " + QuoteArgument(args[i]);
    }
  }
  return line;
}

HANDLE MakeKillOnCloseJob() {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    CloseHandle(job);
    return nullptr;
  }
  return job;
}

bool StartUnitProcess(const std::vector<std::string>& args, HANDLE job, HANDLE stopEvent, HANDLE port,
                      ULONG_PTR outKey, ULONG_PTR errKey, UnitProcess* started) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE outWrite = nullptr;
  HANDLE errWrite = nullptr;
  UnitProcess p;
  PROCESS_INFORMATION pi{};
  const bool ok = in != INVALID_HANDLE_VALUE && MakeOutputPipe(port, outKey, &p.out, &outWrite) &&
                  MakeOutputPipe(port, errKey, &p.err, &errWrite) &&
                  Launch(args, job, stopEvent, in, outWrite, errWrite, &pi);
  // The unit holds its own copies now: the fleet keeps only the reading
  // ends, so that each pipe ends with the unit.
  CloseIfOpen(&in);
  CloseIfOpen(&outWrite);
  CloseIfOpen(&errWrite);
  if (!ok) {
    CloseIfOpen(&p.out);
    CloseIfOpen(&p.err);
    return false;
  }
  p.process = pi.hProcess;
  p.id = pi.dwProcessId;
  *started = p;
  return true;
}
