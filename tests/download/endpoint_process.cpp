#include "tests/download/endpoint_process.h"

#include <fstream>
#include <sstream>

#include "utils/text.h"

namespace TestSupport {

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

EndpointServer::~EndpointServer() {
  if (!process_) return;
  stdinWrite_.reset();  // the endpoint stops when its input ends
  if (::WaitForSingleObject(process_.get(), 15000) != WAIT_OBJECT_0) {
    ::TerminateProcess(process_.get(), 1);
  }
}

void EndpointServer::AddPackage(const std::wstring& name, const std::string& bytes) {
  WriteTextFile(folder_.path() + L"\\" + name, bytes);
}

bool EndpointServer::Start(const std::wstring& options) {
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  Utils::unique_handle outRead, outWrite, inRead;
  if (!::CreatePipe(outRead.put(), outWrite.put(), &inherit, 0)) return false;
  if (!::CreatePipe(inRead.put(), stdinWrite_.put(), &inherit, 0)) return false;
  ::SetHandleInformation(outRead.get(), HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(stdinWrite_.get(), HANDLE_FLAG_INHERIT, 0);

  const std::wstring exe = ThisProgramDirectory() + L"\\..\\..\\endpoint\\endpoint.exe";
  std::wstring line = Quoted(exe) + L" --root " + Quoted(folder_.path()) + L" --record " +
                      Quoted(work_.path() + L"\\record.txt") +
                      L" --watch-stdin --time-limit 120 " + options;
  STARTUPINFOW startup{sizeof(startup)};
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = outWrite.get();
  startup.hStdError = outWrite.get();
  startup.hStdInput = inRead.get();
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &info)) {
    return false;
  }
  process_.reset(info.hProcess);
  ::CloseHandle(info.hThread);
  outWrite.reset();
  inRead.reset();

  // The first line is "PORT <n>"; bounded in time and in length.
  std::string output;
  const DWORD deadline = ::GetTickCount() + 30000;
  while (output.find('\n') == std::string::npos && output.size() < 4096 &&
         static_cast<LONG>(deadline - ::GetTickCount()) > 0) {
    DWORD available = 0;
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
  if (output.compare(0, 5, "PORT ") != 0) return false;
  port_ = std::atoi(output.c_str() + 5);
  return port_ > 0;
}

bool EndpointServer::WaitForExit(DWORD ms) const {
  return process_ && ::WaitForSingleObject(process_.get(), ms) == WAIT_OBJECT_0;
}

std::wstring EndpointServer::SoftwareUrl(const std::wstring& route) const {
  return Utils::ToWide(BaseUrl(), CP_UTF8) + (route.empty() ? L"" : L"/" + route) +
         L"/software/606";
}

std::vector<std::string> EndpointServer::RecordLines() const {
  std::vector<std::string> lines;
  std::ifstream in(Utils::ToNarrow(work_.path() + L"\\record.txt", CP_ACP), std::ios::binary);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

namespace {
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
    if (f.size() == 4 && f[0] == "SENT") {
      bodies.push_back({f[1], std::atoll(f[2].c_str()), std::atoll(f[3].c_str())});
    }
  }
  return bodies;
}

}  // namespace TestSupport
