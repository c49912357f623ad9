// Stream sounds: up to three sources decoded step by step into a one-second
// ring buffer that plays looping while the sound service writes fresh PCM
// ahead of the play cursor. A ring may be shared by stream sounds of the
// same format; one of them at a time plays through it.
#include <algorithm>
#include <cstring>

#include "Library/Main/VkLog.h"
#include "Library/Main/VkMemory.h"
#include "Library/Main/VkSound.h"
#include "Platform/System/System.h"

namespace Velkor {
namespace {

constexpr const char* kSourceName = "Source\\Library\\Main\\VkSoundStream";
constexpr int kPlayAndWait = 0;
constexpr int kPlayLooping = 3;
constexpr int kLoopBit = 2;

struct STREAM_LIST {
    HANDLE_LIST_NODE head = {}, tail = {};
};
STREAM_LIST streamList;

// The ring's quantities for a PCM format, in bytes of whole frames.
struct RING_MEASURES {
    uint32_t perSecond, blockAlign;
    uint32_t Floor(uint64_t bytes) const { return uint32_t(bytes / blockAlign * blockAlign); }
    uint32_t Ceil(uint64_t bytes) const { return Floor(bytes + blockAlign - 1); }
    uint32_t RingSize() const { return Ceil(perSecond); }
    uint32_t FirstFill() const { return Floor(uint64_t(perSecond) * 192 / 256); }
    uint32_t RefillStep() const { return Floor(perSecond / 8); }
    uint32_t GuardDistance() const { return Ceil(uint64_t(perSecond) * 192 / 256); }
};

RING_MEASURES MeasuresOf(const SOUND_RECORD* sound) {
    return {sound->pcmFormat.averageBytesPerSecond, std::max<uint32_t>(sound->pcmFormat.blockAlign, 1)};
}

uint8_t SilenceByte(const SOUND_RECORD* sound) { return sound->pcmFormat.bitsPerSample == 8 ? 127 : 0; }

// Forward distance in the ring from `from` to `to`.
uint32_t Ahead(uint32_t from, uint32_t to, uint32_t ringSize) {
    return uint32_t((uint64_t(to) + ringSize - from % ringSize) % ringSize);
}

bool IsStreamSound(const SOUND_RECORD* sound) { return sound && sound->storage == kStreamSound; }

// The stream sound whose ring `sound` plays through: itself or the sharer's owner.
SOUND_RECORD* RingOwner(SOUND_RECORD* sound) {
    return sound->stream.sharedBufferOwner == -1 ? sound : FindSoundRecord(sound->stream.sharedBufferOwner);
}

// The ring `sound` plays through and its owner. When another handle uses it,
// that one is halted if `takeOver`, else the ring is not `sound`'s now.
SOUND_BUFFER* ResolveRing(SOUND_RECORD* sound, bool takeOver) {
    SOUND_RECORD* owner = RingOwner(sound);
    if (!owner) return nullptr;
    int user = owner->stream.currentUser;
    if (user != -1 && user != sound->handle) {
        if (!takeOver) return nullptr;
        HaltStreamSound(user);
    }
    owner->stream.currentUser = sound->handle;
    return &owner->buffers[0];
}

bool IsBufferPlaying(SOUND_BUFFER* buffer) {
    int playing = 0;
    return QuerySoundBufferPlaying(buffer, &playing) == 0 && playing;
}

void UpdatePlayedLength(SOUND_RECORD* sound, SOUND_BUFFER* ring) {
    STREAM_SOUND& stream = sound->stream;
    uint32_t cursor = 0;
    if (QuerySoundBufferPosition(ring, &cursor, nullptr) != 0 || cursor == stream.lastCursor) return;
    uint32_t moved = Ahead(stream.lastCursor, cursor, stream.ringSize);
    if (stream.looped && Ahead(stream.lastCursor, stream.loopRingOffset, stream.ringSize) <= moved) {
        const STREAM_ENTRY& entry = stream.entries[stream.currentEntry];
        stream.playedLength = uint32_t(entry.loopStartSample) * sound->pcmFormat.blockAlign +
                              Ahead(stream.loopRingOffset, cursor, stream.ringSize);
        stream.looped = 0;
    } else {
        stream.playedLength += moved;
    }
    stream.lastCursor = cursor;
}

void Rewind(STREAM_SOUND& stream) {
    stream.entryPosition = 0;
    stream.playedLength = 0;
    stream.looped = 0;
    stream.playsOfCurrentEntry = 0;
    stream.currentEntry = 0;
    stream.active = 0;
}

// ---- Filling the ring ---------------------------------------------------------------------------

// Writes into the one or two regions of a lock, in order.
struct RING_WRITER {
    uint8_t* regions[2];
    uint32_t sizes[2];
    uint32_t written = 0;  // bytes of both regions filled so far
    uint32_t Room() const { return sizes[0] + sizes[1] - written; }
    // The next free span, contiguous within one region.
    uint8_t* Next(uint32_t* room) const {
        if (written < sizes[0]) {
            *room = sizes[0] - written;
            return regions[0] + written;
        }
        *room = sizes[1] - (written - sizes[0]);
        return regions[1] + (written - sizes[0]);
    }
    void Fill(uint8_t byte, uint32_t count) {
        while (count > 0 && Room() > 0) {
            uint32_t room;
            uint8_t* at = Next(&room);
            uint32_t bytes = std::min(room, count);
            memset(at, byte, bytes);
            written += bytes;
            count -= bytes;
        }
    }
};

// Moves on from an entry that gave no more PCM; false when filling stops.
bool MoveOnFromEntry(SOUND_RECORD* sound, RING_WRITER& writer, uint32_t startOffset, uint32_t cursor) {
    STREAM_SOUND& stream = sound->stream;
    STREAM_ENTRY& entry = stream.entries[stream.currentEntry];
    uint32_t ringOffset = (startOffset + writer.written) % stream.ringSize;
    ++stream.playsOfCurrentEntry;
    if (entry.loopCount == -1) {
        if (stream.looped) return false;
        stream.entryPosition = uint32_t(entry.loopStartSample) * sound->pcmFormat.blockAlign;
        stream.looped = 1;
        stream.loopRingOffset = ringOffset;
        SeekPcmDecoder(&entry.decoder, uint32_t(entry.loopStartSample));
        return true;
    }
    if (stream.playsOfCurrentEntry < entry.loopCount + 1) {
        stream.entryPosition = 0;
        SeekPcmDecoder(&entry.decoder, 0);
        return true;
    }
    stream.playsOfCurrentEntry = 0;
    if (stream.currentEntry + 1 < stream.entryCount) {
        ++stream.currentEntry;
    } else {
        stream.finished = 1;
        if (stream.playType != kPlayLooping) {
            stream.playingOut = 1;
            stream.endOffset = ringOffset;
            stream.cursorAtEnd = cursor;
            writer.Fill(SilenceByte(sound), std::min(writer.Room(), MeasuresOf(sound).RefillStep()));
            return false;
        }
        if (stream.looped) return false;
        stream.currentEntry = 0;
        stream.looped = 1;
        stream.loopRingOffset = ringOffset;
    }
    stream.entryPosition = 0;
    SeekPcmDecoder(&stream.entries[stream.currentEntry].decoder, 0);
    return true;
}

// Decodes into the lock until it is full or filling stops. The bytes of real
// PCM written come back; silence after the end is not counted.
uint32_t FillFromEntries(SOUND_RECORD* sound, RING_WRITER& writer, uint32_t startOffset, uint32_t cursor) {
    STREAM_SOUND& stream = sound->stream;
    uint32_t blockAlign = std::max<uint32_t>(sound->pcmFormat.blockAlign, 1);
    uint32_t real = 0;
    while (writer.Room() > 0 && !stream.playingOut) {
        STREAM_ENTRY& entry = stream.entries[stream.currentEntry];
        uint32_t room;
        uint8_t* at = writer.Next(&room);
        if (entry.endSample >= 0) {
            uint64_t end = uint64_t(entry.endSample) * blockAlign;
            room = uint32_t(std::min<uint64_t>(room, end > stream.entryPosition ? end - stream.entryPosition : 0));
        }
        int64_t decoded = room > 0 ? DecodePcm(&entry.decoder, at, room) : 0;
        // Only a source's end can be short of a frame; the ring takes whole frames.
        decoded -= decoded > 0 ? decoded % blockAlign : 0;
        if (decoded > 0) {
            writer.written += uint32_t(decoded);
            real += uint32_t(decoded);
            stream.entryPosition += uint32_t(decoded);
            continue;
        }
        if (!MoveOnFromEntry(sound, writer, startOffset, cursor)) break;
    }
    return real;
}

void AdvanceWritePosition(SOUND_RECORD* sound, uint32_t bytes) {
    STREAM_SOUND& stream = sound->stream;
    uint32_t ring = stream.ringSize;
    if (stream.writePosition == kRingNotFilled) {
        stream.writePosition = int(bytes % ring);
        stream.guardPosition = 0;
        return;
    }
    stream.writePosition = int((uint32_t(stream.writePosition) + bytes) % ring);
    uint32_t guard = MeasuresOf(sound).GuardDistance() % ring;
    stream.guardPosition = int((uint32_t(stream.writePosition) + ring - guard) % ring);
}

// More than 0.75 s is written ahead of the cursor already.
bool IsFarEnoughAhead(const STREAM_SOUND& stream, uint32_t cursor) {
    if (stream.writePosition < 0 || stream.guardPosition < 0) return false;
    uint32_t fromWrite = Ahead(uint32_t(stream.writePosition), cursor, stream.ringSize);
    return fromWrite > 0 && fromWrite < Ahead(uint32_t(stream.writePosition), uint32_t(stream.guardPosition),
                                               stream.ringSize);
}

void StopPlayingOut(SOUND_BUFFER* ring, STREAM_SOUND& stream) {
    StopSoundBuffer(ring);
    Rewind(stream);
    stream.playingOut = 0;
}

// After the source: silence a step at a time until the cursor passes the end.
void RefillPlayingOut(SOUND_RECORD* sound, SOUND_BUFFER* ring) {
    STREAM_SOUND& stream = sound->stream;
    uint32_t cursor = 0;
    QuerySoundBufferPosition(ring, &cursor, nullptr);
    uint32_t toEnd = Ahead(stream.cursorAtEnd, stream.endOffset, stream.ringSize);
    if (Ahead(stream.cursorAtEnd, cursor, stream.ringSize) >= toEnd) {
        StopPlayingOut(ring, stream);
        return;
    }
    if (IsFarEnoughAhead(stream, cursor)) return;
    uint32_t step = MeasuresOf(sound).RefillStep();
    void* regions[2] = {};
    uint32_t sizes[2] = {};
    uint32_t at = stream.writePosition < 0 ? 0 : uint32_t(stream.writePosition);
    if (LockSoundBuffer(ring, at, step, &regions[0], &sizes[0], &regions[1], &sizes[1]) != 0) return;
    RING_WRITER writer{{static_cast<uint8_t*>(regions[0]), static_cast<uint8_t*>(regions[1])}, {sizes[0], sizes[1]}};
    writer.Fill(SilenceByte(sound), step);
    UnlockSoundBuffer(ring, regions[0], sizes[0], regions[1], sizes[1]);
    AdvanceWritePosition(sound, step);
}

void Refill(SOUND_RECORD* sound) {
    SOUND_BUFFER* ring = ResolveRing(sound, false);
    if (!ring) return;
    UpdatePlayedLength(sound, ring);
    STREAM_SOUND& stream = sound->stream;
    if (stream.playingOut) {
        RefillPlayingOut(sound, ring);
        return;
    }
    RING_MEASURES measures = MeasuresOf(sound);
    uint32_t amount = 0, cursor = 0;
    if (IsBufferPlaying(ring) && stream.writePosition != kRingNotFilled) {
        QuerySoundBufferPosition(ring, &cursor, nullptr);
        if (IsFarEnoughAhead(stream, cursor)) return;
        uint32_t ahead = Ahead(cursor, uint32_t(stream.writePosition), stream.ringSize);
        uint32_t lead = uint32_t(uint64_t(ahead) * 512 / measures.perSecond);
        amount = lead >= 192 ? measures.RefillStep() : measures.Floor(uint64_t(192 - lead) * measures.perSecond / 512);
    } else {
        if (stream.writePosition != kRingNotFilled) return;
        amount = measures.FirstFill();
    }
    if (amount == 0) return;
    uint32_t at = stream.writePosition == kRingNotFilled ? 0 : uint32_t(stream.writePosition);
    void* regions[2] = {};
    uint32_t sizes[2] = {};
    if (LockSoundBuffer(ring, at, amount, &regions[0], &sizes[0], &regions[1], &sizes[1]) != 0) return;
    RING_WRITER writer{{static_cast<uint8_t*>(regions[0]), static_cast<uint8_t*>(regions[1])}, {sizes[0], sizes[1]}};
    uint32_t real = FillFromEntries(sound, writer, at, cursor);
    UnlockSoundBuffer(ring, regions[0], sizes[0], regions[1], sizes[1]);
    AdvanceWritePosition(sound, real);
}

// ---- Entries -------------------------------------------------------------------------------------

void CloseEntry(STREAM_ENTRY& entry) {
    if (entry.decoder.open) ClosePcmDecoder(&entry.decoder);
    if (entry.memoryStream.handle && (entry.ownsStream || entry.sourceType != kStreamSourceCaller))
        entry.memoryStream.ops.ReleaseStream(entry.memoryStream.handle);
    FreeMemory(entry.fileImage);
    entry = {};
}

// A stream and a decoder over the entry's file image.
bool OpenEntryDecoder(STREAM_ENTRY& entry) {
    entry.memoryStream = OpenMemoryStreamSource(entry.fileImage, entry.fileImageSize);
    if (!entry.memoryStream.handle || OpenPcmDecoder(&entry.decoder, entry.memoryStream) != 0) {
        AddLogFormatted("音声データのオープンに失敗しました");
        return false;
    }
    return true;
}

// The entry's own copy of the file image (or, for a source decoded whole,
// a WAVE image of its PCM) with a stream and a decoder over it.
bool OpenEntrySource(STREAM_ENTRY& entry, const STREAM_SOURCE& callerStream) {
    if (entry.sourceType == kStreamSourceDecoded) {
        PCM_DECODER decoder;
        WAVEFORMATEX format;
        void* pcm = nullptr;
        uint32_t size = 0;
        bool decoded = OpenPcmDecoder(&decoder, callerStream) == 0;
        decoded = decoded && DecodeWholeToPcm(&decoder, &format, &pcm, &size) == 0;
        if (decoder.open) ClosePcmDecoder(&decoder);
        void* image = nullptr;
        if (!decoded || BuildWaveImage(&format, sizeof format, pcm, size, &image, &entry.fileImageSize) != 0) {
            if (!decoded) AddLogFormatted("音声データの変換に失敗しました");
            FreeMemory(pcm);
            return false;
        }
        FreeMemory(pcm);
        entry.fileImage = static_cast<uint8_t*>(image);
    } else {
        int64_t size = RemainingStreamBytes(callerStream);
        entry.fileImage = size >= 0 && size <= int64_t(UINT32_MAX)
                              ? static_cast<uint8_t*>(AllocateMemory(size_t(size ? size : 1), kSourceName, __LINE__))
                              : nullptr;
        if (!entry.fileImage) {
            AddLogFormatted("ストリームの読み込みに必要なメモリの確保に失敗しました");
            AddLogFormatted("音声データの読み込みに失敗しました");
            return false;
        }
        entry.fileImageSize = uint32_t(size);
        if (!ReadStreamBytes(callerStream, entry.fileImage, entry.fileImageSize)) {
            AddLogFormatted("音声データの読み込みに失敗しました");
            return false;
        }
    }
    return OpenEntryDecoder(entry);
}

// A ring of `sharedBuffer` that `sound` may play through instead of its own.
SOUND_RECORD* SharableRing(int sharedBuffer, const WAVEFORMATEX& format) {
    SOUND_RECORD* owner = sharedBuffer == -1 ? nullptr : FindSoundRecord(sharedBuffer);
    if (!IsStreamSound(owner) || owner->stream.sharedBufferOwner != -1 || !owner->buffers[0].valid) return nullptr;
    return memcmp(&owner->pcmFormat, &format, sizeof format) == 0 ? owner : nullptr;
}

// The first entry makes `sound` a stream sound, with its own ring or
// through the ring of `sharedBuffer`.
bool BecomeStreamSound(SOUND_RECORD* sound, const WAVEFORMATEX& format, int sharedBuffer) {
    sound->pcmFormat = format;
    STREAM_SOUND& stream = sound->stream;
    stream.ringSize = MeasuresOf(sound).RingSize();
    SOUND_RECORD* owner = SharableRing(sharedBuffer, format);
    if (!owner) {
        SOUND_BUFFER_DESCRIPTION description{kSoundBufferStreamRing, stream.ringSize, &format};
        if (OpenSoundBuffer(&sound->buffers[0], description) != 0) {
            AddLogText("ストリーム風サウンドバッファの作成に失敗しました\n");
            return false;
        }
        sound->bufferCount = 1;
    }
    sound->storage = kStreamSound;
    sound->frequency = int(format.samplesPerSecond);
    stream.sharedBufferOwner = owner ? owner->handle : -1;
    if (owner) ++owner->stream.shareCount;
    stream.shareCount = 0;
    stream.currentUser = -1;
    stream.deletePending = 0;
    EnterSoundLock(__LINE__);
    AddToHandleList(&streamList.head, &sound->streamNode, sound->handle, sound);
    LeaveSoundLock();
    return true;
}

bool MayAddEntry(SOUND_RECORD* sound) {
    STREAM_SOUND& stream = sound->stream;
    if (stream.entryCount > 0 && sound->storage != kStreamSound) {
        AddLogText("ストリーム風サウンドではないサウンドデータが渡されました in AddSreamSound\n");
        return false;
    }
    if (stream.entryCount > 0 && QueryStreamSoundPlaying(sound->handle) == 1) {
        AddLogText("既に再生中のストリームサウンドデータにデータを追加しようとしました\n");
        return false;
    }
    if (stream.entryCount >= kStreamEntrySlots) {
        AddLogText("ストリーム風サウンドの制御データ領域がいっぱいです\n");
        return false;
    }
    return true;
}

// Where an entry's file image comes from: a copy of the caller's stream, or
// an image a load read for this sound and hands over whole.
struct ENTRY_SOURCE {
    const STREAM_SOURCE* callerStream;
    uint8_t* keptImage;  // a block of the memory module, or null
    uint32_t keptSize;
};

// The entry takes a kept image in every case: it goes with the entry, or
// is freed here when no entry is made.
bool AddEntry(SOUND_RECORD* sound, const ENTRY_SOURCE& source, int loopCount, int sourceType, int sharedBuffer) {
    if (!MayAddEntry(sound)) {
        FreeMemory(source.keptImage);
        return false;
    }
    STREAM_SOUND& stream = sound->stream;
    STREAM_ENTRY& entry = stream.entries[stream.entryCount];
    entry = {};
    entry.sourceType = sourceType == kStreamSourceCaller ? kStreamSourceImage : sourceType;
    entry.endSample = -1;
    bool opened = false;
    if (source.keptImage) {
        entry.fileImage = source.keptImage;
        entry.fileImageSize = source.keptSize;
        opened = OpenEntryDecoder(entry);
    } else {
        opened = OpenEntrySource(entry, *source.callerStream);
    }
    if (!opened) {
        CloseEntry(entry);
        return false;
    }
    WAVEFORMATEX format;
    QueryDecodedFormat(&entry.decoder, &format);
    bool fits = stream.entryCount == 0 ? BecomeStreamSound(sound, format, sharedBuffer)
                                       : memcmp(&format, &sound->pcmFormat, sizeof format) == 0;
    if (!fits) {
        if (stream.entryCount > 0) AddLogFormatted("フォーマットの違う音声データは同時に使うことは出来ません");
        CloseEntry(entry);
        return false;
    }
    entry.loopCount = int8_t(loopCount);
    entry.ownsStream = 1;
    ++stream.entryCount;
    return true;
}

// ---- Position --------------------------------------------------------------------------------------

// Bytes of whole frames one pass of an entry decodes to; -1 when unknown.
int64_t EntryBytes(STREAM_ENTRY& entry, uint32_t blockAlign) {
    int64_t size = QueryDecodedSize(&entry.decoder);
    return size < 0 ? -1 : size / blockAlign * blockAlign;
}

// Passes of an entry counted from the start: an entry repeated for ever
// counts its first.
int PassesOf(const STREAM_ENTRY& entry) { return entry.loopCount < 0 ? 1 : entry.loopCount + 1; }

// Where `offset` bytes from the start lie: the entry, its pass and the
// bytes into that pass. False past the end, or when a length is unknown.
struct STREAM_PLACE {
    int entry, pass;
    uint32_t bytes;
};
bool LocateInEntries(SOUND_RECORD* sound, uint64_t offset, STREAM_PLACE* place) {
    uint32_t blockAlign = std::max<uint32_t>(sound->pcmFormat.blockAlign, 1);
    for (int i = 0; i < sound->stream.entryCount; ++i) {
        int64_t bytes = EntryBytes(sound->stream.entries[i], blockAlign);
        if (bytes <= 0) return false;
        uint64_t span = uint64_t(bytes) * uint64_t(PassesOf(sound->stream.entries[i]));
        if (offset < span) {
            *place = {i, int(offset / uint64_t(bytes)), uint32_t(offset % uint64_t(bytes))};
            return true;
        }
        offset -= span;
    }
    return false;
}

}  // namespace

void StartStreamSounds() { InitHandleList(&streamList.head, &streamList.tail); }

int AddSreamSound(int handle, const void* image, uint32_t size, int loopCount, int sourceType, int sharedBuffer) {
    SOUND_RECORD* sound = FindSoundRecord(handle);
    if (!sound) return -1;
    STREAM_SOURCE callerStream = OpenMemoryStreamSource(image, size);
    if (!callerStream.handle) {
        AddLogText("ＷＡＶファイルのストリームイメージハンドルの作成に失敗しました \n");
        return -1;
    }
    bool added = AddEntry(sound, {&callerStream, nullptr, 0}, loopCount, sourceType, sharedBuffer);
    callerStream.ops.ReleaseStream(callerStream.handle);
    if (!added) {
        AddLogText("ＷＡＶファイルのストリームイメージのセットアップに失敗しました \n");
        return -1;
    }
    return 0;
}

int AddStreamSoundKeepingImage(int handle, uint8_t* image, uint32_t size, int sharedBuffer) {
    SOUND_RECORD* sound = FindSoundRecord(handle);
    if (!sound || !AddEntry(sound, {nullptr, image, size}, 0, kStreamSourceImage, sharedBuffer)) {
        if (!sound) FreeMemory(image);
        AddLogText("ＷＡＶファイルのストリームイメージのセットアップに失敗しました \n");
        return -1;
    }
    return 0;
}

int PrepareStreamSound(int handle) {
    SOUND_RECORD* sound = FindSoundRecord(handle);
    if (!IsStreamSound(sound)) return 0;
    STREAM_SOUND& stream = sound->stream;
    SOUND_BUFFER* ring = ResolveRing(sound, false);
    if (!ring || stream.active || IsBufferPlaying(ring)) return 0;
    SetSoundBufferPosition(ring, 0);
    stream.writePosition = kRingNotFilled;
    stream.guardPosition = -1;
    stream.lastCursor = 0;
    stream.playingOut = 0;
    STREAM_ENTRY& entry = stream.entries[stream.currentEntry];
    SeekPcmDecoder(&entry.decoder, stream.entryPosition / std::max<uint32_t>(sound->pcmFormat.blockAlign, 1));
    EnterSoundLock(__LINE__);
    stream.active = 1;
    Refill(sound);
    LeaveSoundLock();
    return 0;
}

int StartStreamSound(int handle, int playType, int restart) {
    SOUND_RECORD* sound = FindSoundRecord(handle);
    if (!IsStreamSound(sound)) return -1;
    STREAM_SOUND& stream = sound->stream;
    EnterSoundLock(__LINE__);
    SOUND_BUFFER* ring = ResolveRing(sound, true);
    if (!ring || (restart == 0 && IsBufferPlaying(ring))) {
        LeaveSoundLock();
        return -1;
    }
    HaltStreamSound(handle);
    ResolveRing(sound, true);
    if (((playType ^ stream.playType) & kLoopBit) && stream.finished) {
        stream.finished = 0;
        Rewind(stream);
    }
    if (restart == 1) {
        stream.finished = 0;
        if (stream.playedLength != 0) Rewind(stream);
    }
    stream.playType = playType;
    PrepareStreamSound(handle);
    ApplySoundSettings(sound, ring);
    PlaySoundBuffer(ring, 1);
    LeaveSoundLock();
    if (playType == kPlayAndWait) {
        while (PumpWindowMessages() == 0 && QueryStreamSoundPlaying(handle) == 1) Platform::Sleep(1);
    }
    return 0;
}

int HaltStreamSound(int handle) {
    SOUND_RECORD* sound = FindSoundRecord(handle);
    if (!IsStreamSound(sound)) return -1;
    EnterSoundLock(__LINE__);
    SOUND_BUFFER* ring = ResolveRing(sound, false);
    if (!ring) {
        LeaveSoundLock();
        return 0;
    }
    UpdatePlayedLength(sound, ring);
    if (sound->stream.sharedBufferOwner != -1) {
        if (SOUND_RECORD* owner = FindSoundRecord(sound->stream.sharedBufferOwner)) owner->stream.currentUser = -1;
    }
    if (IsBufferPlaying(ring)) {
        StopSoundBuffer(ring);
        sound->suspended[0] = sound->wasPlaying[0] = 0;
    }
    LeaveSoundLock();
    return 0;
}

int QueryStreamSoundPlaying(int handle) {
    SOUND_RECORD* sound = FindSoundRecord(handle);
    if (!IsStreamSound(sound)) return 0;
    EnterSoundLock(__LINE__);
    SOUND_BUFFER* ring = ResolveRing(sound, false);
    int playing = !ring ? 0 : sound->suspended[0] ? sound->wasPlaying[0] : IsBufferPlaying(ring) ? 1 : 0;
    LeaveSoundLock();
    return playing;
}

int ReleaseStreamSound(SOUND_RECORD* sound) {
    STREAM_SOUND& stream = sound->stream;
    if (stream.sharedBufferOwner != -1) {
        SOUND_RECORD* owner = FindValidRecord<SOUND_RECORD>(stream.sharedBufferOwner, kSoundHandle,
                                                             HandleUse::EvenWhileLoading);
        stream.sharedBufferOwner = -1;
        if (owner && --owner->stream.shareCount == 0 && owner->stream.deletePending) DeleteHandle(owner->handle);
    }
    if (stream.shareCount > 0) {
        stream.deletePending = 1;
        return 1;
    }
    EnterSoundLock(__LINE__);
    if (stream.entryCount > 0) RemoveFromHandleList(&sound->streamNode);
    LeaveSoundLock();
    for (int i = 0; i < stream.entryCount; ++i) CloseEntry(stream.entries[i]);
    stream.entryCount = 0;
    if (sound->buffers[0].valid) CloseSoundBuffer(&sound->buffers[0]);
    return 0;
}

int ApplyStreamSoundSettings(SOUND_RECORD* sound) {
    if (!IsStreamSound(sound)) return -1;
    EnterSoundLock(__LINE__);
    SOUND_RECORD* owner = RingOwner(sound);
    // A ring someone else plays through takes this sound's settings when it next starts.
    if (owner && owner->stream.currentUser == sound->handle) ApplySoundSettings(sound, &owner->buffers[0]);
    LeaveSoundLock();
    return 0;
}

// Under the sound lock, as the decoders are the refill's.
int64_t QueryStreamSoundLength(SOUND_RECORD* sound) {
    if (!IsStreamSound(sound)) return -1;
    uint32_t blockAlign = std::max<uint32_t>(sound->pcmFormat.blockAlign, 1);
    int64_t total = 0;
    EnterSoundLock(__LINE__);
    for (int i = 0; i < sound->stream.entryCount && total >= 0; ++i) {
        int64_t bytes = EntryBytes(sound->stream.entries[i], blockAlign);
        total = bytes < 0 ? -1 : total + bytes * PassesOf(sound->stream.entries[i]);
    }
    LeaveSoundLock();
    return total;
}

int64_t QueryStreamSoundPlayed(int handle) {
    SOUND_RECORD* sound = FindSoundRecord(handle);
    if (!IsStreamSound(sound)) return -1;
    EnterSoundLock(__LINE__);
    if (SOUND_BUFFER* ring = ResolveRing(sound, false)) UpdatePlayedLength(sound, ring);
    int64_t played = sound->stream.playedLength;
    // The silence written after the end is not the sound's.
    int64_t length = QueryStreamSoundLength(sound);
    LeaveSoundLock();
    return length >= 0 ? std::min(played, length) : played;
}

int SeekStreamSound(int handle, uint64_t offset) {
    SOUND_RECORD* sound = FindSoundRecord(handle);
    if (!IsStreamSound(sound)) return -1;
    EnterSoundLock(__LINE__);
    STREAM_PLACE place;
    if (!LocateInEntries(sound, offset, &place)) {
        LeaveSoundLock();
        return -1;
    }
    STREAM_SOUND& stream = sound->stream;
    SOUND_BUFFER* ring = ResolveRing(sound, false);
    bool playing = ring && IsBufferPlaying(ring);
    // Suspended with the window, it plays again on activation.
    SOUND_RECORD* owner = RingOwner(sound);
    bool resumes = ring && owner->suspended[0] && owner->wasPlaying[0];
    if (playing) StopSoundBuffer(ring);
    stream.currentEntry = place.entry;
    stream.playsOfCurrentEntry = place.pass;
    stream.entryPosition = place.bytes;
    stream.playedLength = uint32_t(offset);
    stream.looped = stream.finished = stream.playingOut = 0;
    // Not active: the next preparation fills the ring from the new place, at
    // once when it plays, else at the next start with its play type.
    stream.active = 0;
    if (playing || resumes) PrepareStreamSound(handle);
    if (playing) PlaySoundBuffer(ring, 1);
    LeaveSoundLock();
    return 0;
}

int ServiceSounds() {
    if (!AreSoundHandlesStarted()) return 0;
    EnterSoundLock(__LINE__);
    for (HANDLE_LIST_NODE* node = streamList.head.next; node != &streamList.tail; node = node->next) {
        auto* sound = static_cast<SOUND_RECORD*>(node->data);
        if (sound->stream.active) Refill(sound);
    }
    LeaveSoundLock();
    return 0;
}

}  // namespace Velkor
