// TEMPORARY: the bodies of the core's stage jobs until the pipeline stages
// exist. Each stage job sleeps, frozen, and goes back to sleep when woken;
// the walk port serves nothing.
#pragma once

struct tsim_port;

void pipeline_standin_stage(void* unit);
void* pipeline_standin_tlb_walk(tsim_port* port, void* message);
