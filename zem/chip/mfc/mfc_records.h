// The MFC's event-stream records: the DMA data pieces, the command
// enqueues and the tag-group requests and completions. Each is written only
// while the stream is on and its tag is enabled.
#pragma once

#include <cstdint>
#include <initializer_list>

struct MFC_DMAQEntry;
struct SPUComplexData;

enum MfcRecordTag : int {
  MFC_TAG_MEM_READ = 81,
  MFC_TAG_MEM_WRITE = 82,
  MFC_TAG_ENQUEUE_SPU = 83,
  MFC_TAG_ENQUEUE_PROXY = 84,
  MFC_TAG_SPU_TAG_REQUEST = 160,
  MFC_TAG_SPU_TAG_COMPLETE = 161,
  MFC_TAG_SPU_TAG_ANSWER = 162,
  MFC_TAG_PROXY_TAG_COMPLETE = 164,
  MFC_TAG_PROXY_QUERY_DONE = 165,
};

// One piece moved between memory and local store: SPU number, real
// address, size and value.
void MFC_RecordPiece(const SPUComplexData* mfc, int tag, uint64_t ra, uint32_t size, uint64_t value);
// A command put on a queue: SPU number, time in ticks, ea, size, lsa,
// opcode and tag.
void MFC_RecordEnqueue(const SPUComplexData* mfc, int tag, const MFC_DMAQEntry* entry);
// A record of 32-bit words.
void MFC_RecordWords(const SPUComplexData* mfc, int tag, std::initializer_list<uint32_t> words);
