// Sound records: the layout of the 16-byte "SAMP" header that the mixer, the video's audio
// chunks, sound files and the encoder share, and the walk over the records of an audio payload.
#pragma once

#include "format/bytes.h"

#include <cstdint>
#include <cstring>

// Layout, little-endian: tag, data length L, 0x20000000 >> rate shift, attenuation, 0,
// rate shift (44100 Hz >> it), 0 (8-bit), then L sample bytes (128 is silence).
inline constexpr uint8_t kRecordTag[4] = {'S', 'A', 'M', 'P'};
inline constexpr uint32_t kRecordHeader = 16;
inline constexpr uint32_t kRecordLengthAt = 4;
inline constexpr uint32_t kRecordRateFieldAt = 8;
inline constexpr uint32_t kRecordAttenuationAt = 12;
inline constexpr uint32_t kRecordRateShiftAt = 14;
inline constexpr uint32_t kRecordWidthAt = 15;
inline constexpr uint32_t kRecordBaseRate = 44100;        // a record plays at this rate >> its rate shift
inline constexpr uint32_t kRecordRateField = 0x20000000;  // shifted right by the rate shift into offset 8

// the rate field of a record at this rate shift (0 when the shift leaves nothing)
inline uint32_t record_RateField(uint32_t rateShift) { return rateShift >= 32 ? 0 : kRecordRateField >> rateShift; }
// the record's rate in Hz (0 when the shift leaves nothing)
inline uint32_t record_Rate(uint32_t rateShift) { return rateShift >= 32 ? 0 : kRecordBaseRate >> rateShift; }
// true if the bytes start with the tag "SAMP"
inline bool record_HasTag(const uint8_t* bytes) { return std::memcmp(bytes, kRecordTag, sizeof kRecordTag) == 0; }
// the record's data length L
inline uint32_t record_Length(const uint8_t* record) { return bytes_Read32(record + kRecordLengthAt); }
// a whole header: tag, length, rate field, attenuation 0, rate shift, 8-bit
inline void record_WriteHeader(uint8_t* record, uint32_t length, uint32_t rateShift) {
    std::memcpy(record, kRecordTag, sizeof kRecordTag);
    bytes_Write32(record + kRecordLengthAt, length);
    bytes_Write32(record + kRecordRateFieldAt, record_RateField(rateShift));
    record[kRecordAttenuationAt] = 0;
    record[kRecordAttenuationAt + 1] = 0;
    record[kRecordRateShiftAt] = uint8_t(rateShift);
    record[kRecordWidthAt] = 0;
}

// The records of an audio payload lie one after another from offset 0. A walk asks whether a
// header lies at the offset, reads its length, asks whether the data lie inside too, and steps on.
inline bool record_HeaderFits(uint32_t size, uint32_t offset) { return offset <= size && size - offset >= kRecordHeader; }
// true if L data bytes after the header at offset (which fits) lie inside the payload
inline bool record_DataFits(uint32_t size, uint32_t offset, uint32_t length) { return length <= size - offset - kRecordHeader; }
// the offset of the record after the one at offset with L data bytes
inline uint32_t record_Next(uint32_t offset, uint32_t length) { return offset + kRecordHeader + length; }
