/*
 * Runs the endpoint as a child process and turns what it reports into ports, URLs and parsed
 * request records. Packages go into the served folder first, then Start launches the child and
 * learns its port from a pipe; StartTls does the same and then puts a second process in front,
 * whose port arrives through a file. The write end of the child's standard input is held for the
 * object's whole life, because closing it is the signal to stop. Requests and bodies are read back
 * from the record file in the work folder.
 */
#include "tests/download/endpoint_process.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "utils/text.h"

namespace TestSupport {

// A 32-bit xorshift generator gives the low byte of each state. The same seed repeats the same
// bytes, so a shorter package is a prefix of a longer one with that seed.
std::string PackageBytes(size_t length, unsigned seed) {
  std::string bytes(length, '\0');
  uint32_t x = 2463534242u ^ (seed * 0x9E3779B9u);
  for (size_t i = 0; i < length; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    bytes[i] = static_cast<char>(x & 0xFF);
  }
  return bytes;
}

void EndpointServer::AddPackage(const std::wstring& name, const std::string& bytes) {
  WriteTextFile(folder_.path() + L"\\" + name, bytes);
}

namespace {

// Starts `line` with pipes for its standard handles and reads its first
// output line, "PORT <n>"; bounded in time and in length. 0 on failure.
int LaunchReportingPort(std::wstring line, Utils::unique_handle& process,
                        Utils::unique_handle& stdinWrite) {
  // Both ends of each pipe are created inheritable; the two ends kept here then lose the flag. If
  // the child inherited the write end of its own input, closing ours would never end that input.
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  Utils::unique_handle outRead, outWrite, inRead;
  if (!::CreatePipe(outRead.put(), outWrite.put(), &inherit, 0)) return 0;
  if (!::CreatePipe(inRead.put(), stdinWrite.put(), &inherit, 0)) return 0;
  ::SetHandleInformation(outRead.get(), HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(stdinWrite.get(), HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{sizeof(startup)};
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = outWrite.get();
  startup.hStdError = outWrite.get();
  startup.hStdInput = inRead.get();
  PROCESS_INFORMATION info{};
  // CreateProcessW may write into the command line, hence the modifiable copy taken by value.
  if (!::CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &info)) {
    return 0;
  }
  process.reset(info.hProcess);
  ::CloseHandle(info.hThread);
  // With our copy of the write end closed, the pipe breaks when the child exits, so the peek below
  // fails at once instead of running to the deadline.
  outWrite.reset();
  inRead.reset();

  std::string output;
  // The signed difference in the loop stays right when the tick count wraps past zero.
  const DWORD deadline = ::GetTickCount() + 30000;
  while (output.find('\n') == std::string::npos && output.size() < 4096 &&
         static_cast<LONG>(deadline - ::GetTickCount()) > 0) {
    DWORD available = 0;
    // ReadFile on an empty pipe would block past the deadline, so the loop peeks first and asks
    // for no more than has arrived.
    if (!::PeekNamedPipe(outRead.get(), nullptr, 0, nullptr, &available, nullptr)) break;
    if (available == 0) {
      ::Sleep(20);
      continue;
    }
    char buffer[256];
    DWORD got = 0;
    if (!::ReadFile(outRead.get(), buffer, sizeof(buffer) < available ? sizeof(buffer) : available,
                    &got, nullptr)) {
      break;
    }
    output.append(buffer, got);
  }
  // For "PORT 8123" the number is parsed from index 5, giving 8123. Standard error shares the
  // pipe, so an error message printed first fails the prefix check and returns 0.
  if (output.compare(0, 5, "PORT ") != 0) return 0;
  return std::atoi(output.c_str() + 5);
}

void StopChild(Utils::unique_handle& process, Utils::unique_handle& stdinWrite) {
  if (!process) return;
  stdinWrite.reset();  // the child stops when its input ends
  // The child gets 15 s to leave by itself before it is terminated.
  if (::WaitForSingleObject(process.get(), 15000) != WAIT_OBJECT_0) {
    ::TerminateProcess(process.get(), 1);
  }
  process.reset();
}

}  // namespace

// Runs before the members are destroyed, so the child is stopped while its folders still exist.
EndpointServer::~EndpointServer() {
  StopChild(process_, stdinWrite_);
}

bool MakeUnixSymlink(const std::string& target, const std::wstring& link) {
  const std::string unixLink = UnixPath(link);
  if (unixLink.empty()) return false;
  std::wstring line = Utils::ToWide("/bin/ln -sf " + target + " " + unixLink, CP_UTF8);
  STARTUPINFOW startup{sizeof(startup)};
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info)) {
    return false;
  }
  ::CloseHandle(info.hProcess);
  ::CloseHandle(info.hThread);
  // A Unix child cannot be waited for, and a link to a device has no
  // attributes Wine reads: wait until the link opens.
  for (int i = 0; i < 200; ++i) {
    if (FILE* opened = _wfopen(link.c_str(), L"rb")) {
      std::fclose(opened);
      return true;
    }
    ::Sleep(50);
  }
  return false;
}

bool EndpointServer::Start(const std::wstring& options) {
  const std::wstring exe = ThisProgramDirectory() + L"\\..\\..\\endpoint\\endpoint.exe";
  const std::wstring line = Quoted(exe) + L" --root " + Quoted(folder_.path()) + L" --record " +
                            Quoted(work_.path() + L"\\record.txt") +
                            L" --watch-stdin --time-limit 120 " + options;
  // The process handle is kept even when no port was reported, so the destructor still stops such
  // a child.
  port_ = LaunchReportingPort(line, process_, stdinWrite_);
  return port_ > 0;
}

bool EndpointServer::StartTls(TlsCertificate certificate, const std::wstring& options) {
  if (!Start(L"--scheme https " + options)) return false;
  // Wine starts a Unix program named by its Unix path with its arguments as
  // they are.
  const std::string script =
      UnixPath(ThisProgramDirectory() + L"\\..\\..\\endpoint\\tls_front.py");
  const std::string dir = UnixPath(work_.path());
  if (script.empty() || dir.empty()) return false;
  const std::string line = "/usr/bin/python3 " + script + " --target-port " +
                           std::to_string(port_) + " --dir " + dir +
                           (certificate == TlsCertificate::kCaSigned ? " --ca-signed"
                                                                     : " --self-signed");
  std::wstring command = Utils::ToWide(line, CP_UTF8);
  STARTUPINFOW startup{sizeof(startup)};
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
    return false;
  }
  ::CloseHandle(info.hProcess);
  ::CloseHandle(info.hThread);
  // The front writes its port to a file and ends once the folder is gone
  // (with this object) or by its own time limit.
  const std::wstring portFile = work_.path() + L"\\port.txt";
  // Up to 300 tries 100 ms apart, about 30 s; a file not there yet just fails the extraction.
  for (int i = 0; i < 300 && tlsPort_ == 0; ++i) {
    std::ifstream in(Utils::ToNarrow(portFile, CP_ACP));
    std::string word;
    if (in >> word >> tlsPort_ && word == "PORT") break;
    // A failed or mismatched read may have changed the port, and a nonzero value would end the
    // loop as a success.
    tlsPort_ = 0;
    ::Sleep(100);
  }
  return tlsPort_ > 0;
}

std::wstring EndpointServer::TlsSoftwareUrl() const {
  return L"https://localhost:" + std::to_wstring(tlsPort_) + L"/software/606";
}

std::wstring EndpointServer::CaCertificatePath() const { return work_.path() + L"\\ca.der"; }

bool EndpointServer::WaitForExit(DWORD ms) const {
  return process_ && ::WaitForSingleObject(process_.get(), ms) == WAIT_OBJECT_0;
}

std::wstring EndpointServer::SoftwareUrl(const std::wstring& route) const {
  return Utils::ToWide(BaseUrl(), CP_UTF8) + (route.empty() ? L"" : L"/" + route) +
         L"/software/606";
}

// The file is read afresh on every call, so a result shows what was recorded up to then; a file
// that cannot be opened gives an empty list.
std::vector<std::string> EndpointServer::RecordLines() const {
  std::vector<std::string> lines;
  std::ifstream in(Utils::ToNarrow(work_.path() + L"\\record.txt", CP_ACP), std::ios::binary);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

namespace {
// Empty fields between tabs are kept, but one after a final tab is dropped, which would change the
// count the callers check.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream stream(line);
  std::string field;
  while (std::getline(stream, field, '\t')) fields.push_back(field);
  return fields;
}
}  // namespace

std::vector<EndpointRequest> EndpointServer::Requests() const {
  std::vector<EndpointRequest> requests;
  for (const auto& line : RecordLines()) {
    const auto f = Fields(line);
    if (f.size() == 5 && f[0] == "REQ") requests.push_back({f[1], f[2], f[3], f[4]});
  }
  return requests;
}

std::vector<EndpointBody> EndpointServer::Bodies() const {
  std::vector<EndpointBody> bodies;
  for (const auto& line : RecordLines()) {
    const auto f = Fields(line);
    // "SENT", a target, 500 and 1000, separated by tabs, becomes offset 500 and sent 1000. Lines
    // of another kind or field count are skipped.
    if (f.size() == 4 && f[0] == "SENT") {
      bodies.push_back({f[1], std::atoll(f[2].c_str()), std::atoll(f[3].c_str())});
    }
  }
  return bodies;
}

}  // namespace TestSupport
