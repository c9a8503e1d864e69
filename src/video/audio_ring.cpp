// The video's sound track. Storing and feeding are still to come.
#include "video/audio_ring.h"

void anim_AllocAudio() {}
void anim_StoreAudio(uint32_t, std::span<const uint8_t>) {}
void anim_FeedAudio() {}
void anim_ResetAudio() {}
void anim_FreeAudio() {}
