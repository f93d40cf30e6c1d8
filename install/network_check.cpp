#include "install/network_check.h"

#include "utils/log.h"
#include "utils/probes.h"
#include "utils/unique_handle.h"

NetworkCheck::NetworkCheck() : check_(Utils::CheckNetwork) {}

NetworkCheck::~NetworkCheck() { Join(); }

void NetworkCheck::Join() {
  if (!worker_) return;
  worker_->Join();
  worker_.reset();
}

bool NetworkCheck::Start(Done done) {
  Join();
  done_ = std::move(done);
  worker_ = std::make_unique<Utils::Thread>(
      this, L"ABDEF", [](void* self) { return static_cast<NetworkCheck*>(self)->Run(); });
  if (!worker_->handle) {
    worker_.reset();
    return false;
  }
  // A check that failed with an exception counts as a working network, as
  // a check that could not start does: the download tells the rest.
  worker_->onFailure = [this] { done_(0); };
  ::ResumeThread(worker_->handle.get());
  return true;
}

unsigned NetworkCheck::Run() {
  const Utils::unique_com_apartment com = Utils::InitializeComApartment();
  const uint32_t result = check_();
  LOG_LINE(L"network check 0x%08X\r\n", result);
  done_(result);
  return 0;
}
