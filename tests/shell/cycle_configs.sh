#!/usr/bin/env bash
# Short oracle programs (tests/guest/oracle) run through the cycle-level
# pipeline under core configurations other than the default one end exactly
# as in the SIMPLE mode: the same output, instruction count, registers and
# image and stack memory. Each row of the table names the programs it runs
# and the configuration keys it sets before the machine is defined. Every
# CYCLE run is watched: 100,000 cycles without a committed instruction fail
# with the core's dump.
# cost: 180
set -u
prog=$1
top=$(cd ../.. && pwd)
src=$top/tests/guest/oracle
script=$top/tests/guest/fastmode/state.tcl
cc=powerpc64-linux-gnu-gcc
. "$top/tests/guest/guest_run.sh"
need_tools "$cc"
enter_scratch
fail=0

# label | programs | configuration keys and values (the rest of the row:
# operation and unit lists hold "|" too)
rows=(
  "the configured profile|strings memory arith hash control|core/configured off"
  "the snail settings|strings memory|core/chicken_switch on"
  "two dispatch queues, each with issue queues for every operation, four threads|strings memory|processor/number_of_threads 4 core/num_ddqs 2 core/iq0_port0_fus FPU0|VMU0|FXU0 core/iq1_port0_fus LSU0|BRU0 core/iq2_size 20 core/iq2_port0_fus FPU0|VMU0|FXU0 core/iq3_port0_fus LSU0|BRU0"
  "no cracking|strings memory|core/no_cracking on"
  "stores dual issued, FX and FP stores taking issue slots|hash memory|core/stores_dual_issued on core/fx_st_take_iq_slot on core/fp_st_take_iq_slot on"
  "stores dual issued, their data through the fixed-point queue|hash memory strings|core/stores_dual_issued on"
  "store forwarding, same group|strings memory|core/do_store_forwarding on core/same_group_forward on"
  "store forwarding, not in one group|strings hash|core/do_store_forwarding on core/same_group_forward off"
  "store forwarding through the pipe|strings arith|core/do_store_forwarding on core/store_forward_thru_pipe on"
  "loads reissued on a store without data|strings memory|core/reissue_conflict_ld on"
  "bc+8 fusion|strings hash|core/bc_plus_8_fusion on"
  "no partial group flush|strings hash|core/partial_group_flush off"
  "flush start delay 5|strings arith|core/flush_start_delay 5"
  "one branch queue for all threads|strings hash|core/per_thread_biq off"
  "combined predictor|strings hash|core/bp_type Combined core/bht_local_entries 1024 core/bht_local_bits 2 core/bht_select_entries 1024 core/bht_select_bits 2 core/bht_global_entries 1024 core/bht_global_bits 2"
  "count cache of 32 with 2 confidence bits|strings arith|core/count_cache_entries 32 core/count_cache_conf_bits 2"
  "BTAC table and L1|strings hash|core/btac_table_num_sets 64 core/btac_table_set_size 4 core/btac_table_tag_bits 16 core/btac_table_target_bits 32 core/btac_table_score_bits 2 core/btac_L1_num_sets 8 core/btac_L1_set_size 2 core/btac_L1_tag_bits 16 core/btac_L1_target_bits 32 core/btac_L1_score_bits 2"
  "perfect branch prediction|strings|core/perfect_bpred on"
  "perfect ERATs|strings|core/perfect_erat on"
  "perfect caches|strings|core/perfect_caches on"
  "40 GPRs, one thread|strings arith|processor/number_of_threads 1 core/num_gpr_phy_regs 40"
  "76 GPRs, two threads: four to rename|strings arith|processor/number_of_threads 2 core/num_gpr_phy_regs 76"
  "scoreboard waits at dispatch|strings memory|core/sb_wait_at_dispatch on"
  "no value-dependent latency|strings arith|core/value_dependent_latency off"
  "write-back conflicts resolved|strings hash|core/resolve_wb_conflicts on"
  "issue queues|strings memory|core/no_issue_queue off"
  "fixed-point operations through the load/store unit|strings memory|core/fx_thru_lsu on"
  "the same with split stores|hash memory|core/fx_thru_lsu on core/stores_dual_issued on core/fx_st_take_iq_slot on"
  "four instructions a group, one group a cycle|strings memory hash|core/insts_per_group 4 core/groups_per_cycle 1 core/group_slot1_ops ALL core/group_slot2_ops ALL core/group_slot3_ops ALL core/iq1_size 4 core/iq2_size 4 core/iq3_size 4"
  "five instructions a group, one group a cycle, branches in the last slot|strings arith hash|core/insts_per_group 5 core/groups_per_cycle 1 core/group_slot0_ops ALL|!BR core/group_slot1_ops ALL|!BR core/group_slot2_ops ALL|!BR core/group_slot3_ops ALL|!BR core/group_slot4_ops BR core/iq1_size 5 core/iq2_size 5 core/iq3_size 5"
)

declare -A built
for row in "${rows[@]}"; do
  IFS='|' read -r label names keys <<<"$row"
  for name in $names; do
    if [ -z "${built[$name]:-}" ]; then
      build_freestanding "$tmp/$name" "$src/$name.c"
      STATE_CONFIG= run_state "$name" "go" base || { echo "$name: the SIMPLE run failed"; tail "$tmp/$name.base.msgs"; exit 1; }
      built[$name]=1
    fi
    if ! STATE_CONFIG="$keys" run_state "$name" "cycle watch go" cfg; then
      echo "$name <$label>: the CYCLE run failed"; tail -40 "$tmp/$name.cfg.out"; tail "$tmp/$name.cfg.msgs"; fail=1; continue
    fi
    # A configuration the core refuses leaves the run in the SIMPLE mode.
    if ! grep -q "Simulator now in CYCLE mode" "$tmp/$name.cfg.msgs"; then
      echo "$name <$label>: never ran in the CYCLE mode"; tail "$tmp/$name.cfg.msgs"; fail=1; continue
    fi
    same_state "$name" cfg "$name <$label>" || fail=1
  done
done
[ "$fail" = 0 ] && echo "oracle programs in the CYCLE mode under other core configurations: as in SIMPLE"
exit "$fail"
