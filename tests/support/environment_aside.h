// Test helper: one environment variable of the test process set to another
// value for the life of the object, and given back afterwards.
#pragma once

#include <windows.h>

#include <string>

namespace TestSupport {

class EnvironmentAside {
 public:
  EnvironmentAside(const wchar_t* name, const std::wstring& value) : name_(name) {
    wchar_t old[MAX_PATH] = {};
    had_ = ::GetEnvironmentVariableW(name, old, MAX_PATH) != 0;
    old_ = old;
    ::SetEnvironmentVariableW(name, value.c_str());
  }
  ~EnvironmentAside() { ::SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }
  EnvironmentAside(const EnvironmentAside&) = delete;
  EnvironmentAside& operator=(const EnvironmentAside&) = delete;

 private:
  const wchar_t* name_;
  bool had_ = false;
  std::wstring old_;
};

}  // namespace TestSupport
