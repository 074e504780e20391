// The copy-on-write layer of the simulated disks: the image is never
// written; every written 512-byte sector goes to a copy-on-write file (in the
// order sectors were first written), and a hash table maps image sectors to
// sectors of that file. The table is kept in a text file "%s.table" beside
// the copy-on-write file, one "%llu=%llu\n" line per entry (image sector,
// copy-on-write sector), so that the changes survive from run to run.
//
// A new entry's line is appended to the table file as soon as its sector is
// appended, so a simulator that is killed never loses the map to sectors
// already in the copy-on-write file; sync and clean-up rewrite the whole
// table bucket by bucket in the same format.
#pragma once

#include <cstdint>

#include "common/processor/config/mcm_record.h"  // BDS_PATH_SIZE

constexpr int64_t COW_SECTOR_SIZE = 512;

// Tracking tag "COWhash". An entry whose copy-on-write sector is all ones
// counts as absent.
struct COWhash {
  COWhash* next;
  uint64_t sector;      // image sector
  uint64_t cow_sector;  // sector of the copy-on-write file
};

// Tracking tag "COWdisk".
struct COWdisk {
  char cow_path[BDS_PATH_SIZE];  // the file in use (the temporary copy in "restcow" mode)
  uint32_t temporary;            // the path was made up by the open: deleted at clean-up
  int32_t hash_size;             // buckets
  int32_t base_fd;               // the image (shared with the disk)
  uint32_t restored_copy;        // "restcow": the copies are deleted at clean-up
  int32_t cow_fd;
  int32_t table_fd;
  COWhash** buckets;  // hash_size heads, tag "COWhash *"; newest entry first
};

// Opens the layer over the image descriptor. Mode "newcow" starts from an
// empty file and table, "restcow" works on temporary copies of them, any
// other mode reuses them (creating what is missing). `temporary`: the path
// was made up and its files go at clean-up. The layer, or none after a
// warning.
COWdisk* COWinit(int base_fd, const char* cow_path, int hash_size, const char* mode, int temporary);
// Whole sectors only: length / 512 of them from byte offset / 512 on. The
// bytes moved (a multiple of 512), or -1 after a warning; on a failure the
// sectors before it stay transferred.
int64_t COWread(COWdisk* cow, uint8_t* buffer, uint64_t offset, int64_t length);
int64_t COWwrite(COWdisk* cow, const uint8_t* buffer, uint64_t offset, int64_t length);
// Rewrites the table file and flushes the image, the copy-on-write file and
// the table to the disk. 1, or 0 after a warning.
int COWsync(COWdisk* cow);
// COWsync, then frees the entries, deletes the files of a made-up path or a
// restored copy and closes the descriptors (the image's too). The layer
// record itself stays for the caller to free.
void COWcleanup(COWdisk* cow);
// A new entry at the head of its bucket: 1, or 0 when it cannot be allocated.
int COWhash_Insert(COWdisk* cow, uint64_t sector, uint64_t cow_sector);
// The entry of an image sector, or none.
COWhash* COWhash_Find(COWdisk* cow, uint64_t sector);
