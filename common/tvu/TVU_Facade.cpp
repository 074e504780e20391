#include <cstdarg>
#include <cstdio>

#include "common/tvu/TVU_Manager.h"
#include "common/tvu/tvu.h"
#include "common/tvu/tvu_check.h"

#define TVU_FACADE_SOURCE "common/tvu/TVU_Facade"

namespace {

std::string FormatName(const char* fmt, va_list args) {
  char name[256];
  std::vsnprintf(name, sizeof name, fmt, args);
  return name;
}

TVU::Manager::Node* AsNode(TVU_Handle handle) { return static_cast<TVU::Manager::Node*>(handle); }

}  // namespace

TVU_Handle TVU_New_Handle(const char* fmt, ...) {
  TVU_CHECK(TVU_FACADE_SOURCE, fmt != 0);
  va_list args;
  va_start(args, fmt);
  std::string name = FormatName(fmt, args);
  va_end(args);
  return TVU::Manager::Instance().Add(name);
}

TVU_Handle TVU_Lookup_Handle(const char* fmt, ...) {
  TVU_CHECK(TVU_FACADE_SOURCE, fmt != 0);
  va_list args;
  va_start(args, fmt);
  std::string name = FormatName(fmt, args);
  va_end(args);
  return TVU::Manager::Instance().Lookup(name);
}

int TVU_IsEnabled(TVU_Handle handle) {
  TVU::Manager::Node* node = AsNode(handle);
  TVU_CHECK(TVU_FACADE_SOURCE, node != 0);
  return node->enabled;
}

void TVU_Enable(TVU_Handle handle, int on) {
  TVU::Manager::Node* node = AsNode(handle);
  TVU_CHECK(TVU_FACADE_SOURCE, node != 0);
  node->enabled = on != 0 ? 1 : 0;
}

uint32_t TVU_Handle_To_Index(TVU_Handle handle) {
  TVU::Manager::Node* node = AsNode(handle);
  TVU_CHECK(TVU_FACADE_SOURCE, node != 0);
  return node->index;
}

TVU_Handle TVU_Index_To_Handle(uint32_t index) { return TVU::Manager::Instance().At(index); }

int TVU_Is_Handle(TVU_Handle handle) {
  if (handle == nullptr) return 0;
  return TVU::Manager::Instance().Known(handle) ? 1 : 0;
}

void TVU_Enable_All(int on) { TVU::Manager::Instance().EnableAll(on != 0); }
