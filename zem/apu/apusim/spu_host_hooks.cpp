// Stand-in defaults of the host services' hooks: without the tag stacks no
// stack exists.
#include "zem/apu/apusim/spu_host_hooks.h"

namespace {
int32_t tstack_standin_create(const char*) { return -1; }
int tstack_standin_text(int64_t, const char*) { return 0; }
int tstack_standin_out(int64_t, char* out) {
  if (out) out[0] = '\0';
  return 0;
}
const char* tstack_standin_name(int64_t) { return nullptr; }
uint32_t tstack_standin_depth(int64_t) { return 0; }
void tstack_standin_remove(int64_t) {}
void tstack_standin_remove_all() {}
}  // namespace

constexpr SpuHostHooks SPU_Host_Hooks_Standins = {
    {tstack_standin_create, tstack_standin_text, tstack_standin_out, tstack_standin_out, tstack_standin_name,
     tstack_standin_depth, tstack_standin_remove, tstack_standin_remove_all},
};
constinit SpuHostHooks SPU_Host_Hooks = SPU_Host_Hooks_Standins;
