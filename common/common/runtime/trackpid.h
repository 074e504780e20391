// Guest process tracking: one record (and one statistics accounting centre)
// per guest process id, reference counted.
#pragma once

struct ST_AC_s;

struct trackpid_s {
  int pid;
  trackpid_s* next;
  int ref_count;
  ST_AC_s* centre;   // stays when the record goes
};

// The tracked processes, newest first.
extern trackpid_s* TrackPid_List;

void Track_PID_Add(int pid, const char* name);
void Track_PID_Release(int pid);
trackpid_s* Track_PID_Find(int pid);
