#include "core/vxrefusal.h"

#include <cstring>

namespace {

constexpr std::size_t kReasonBytes = 256;
thread_local char reason_[kReasonBytes] = {};
thread_local VXFaultKind kind_ = VXFaultKind::kUnknown;
thread_local int depth_ = 0;

}  // namespace

VXFault VXSystemFault(int error) { return {VXFaultKind::kSystem, error, 0, std::strerror(error)}; }

const char* VXRefusal() { return reason_; }

VXFaultKind VXRefusalKind() { return kind_; }

VXFault VXRefusalFault(VXFaultKind otherwiseKind, const char* otherwise) {
  if (reason_[0] == '\0') return {otherwiseKind, 0, 0, otherwise};
  return {kind_ == VXFaultKind::kUnknown ? otherwiseKind : kind_, 0, 0, reason_};
}

bool VXRefuse(VXFaultKind kind, const char* reason) {
  if (reason == nullptr) reason = "";
  const std::size_t n = strnlen(reason, kReasonBytes - 1);
  std::memcpy(reason_, reason, n);
  reason_[n] = '\0';
  kind_ = kind;
  return false;
}

bool VXRefuse(const char* reason) { return VXRefuse(VXFaultKind::kUnknown, reason); }

std::nullptr_t VXRefuseNull(VXFaultKind kind, const char* reason) {
  VXRefuse(kind, reason);
  return nullptr;
}

std::nullptr_t VXRefuseNull(const char* reason) { return VXRefuseNull(VXFaultKind::kUnknown, reason); }

void VXClearRefusal() {
  reason_[0] = '\0';
  kind_ = VXFaultKind::kUnknown;
}

VXRefusalScope::VXRefusalScope() {
  if (depth_++ == 0) VXClearRefusal();
}

VXRefusalScope::~VXRefusalScope() { --depth_; }
