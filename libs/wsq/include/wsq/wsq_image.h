#pragma once
// The C interface of the WSQ library (libZentravaWSQ.so), loaded at run time by the program.
//
// On 64-bit builds the pointer fields are native pointers, so the record is 64 bytes rather than
// the 48 of the 32-bit original; the field order is unchanged. Zero the record before filling it.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct WsqImage {
  const uint8_t* pInput;  // WSQEncode: pixel rows, top row first as given; WSQDecode: WSQ bytes
  int32_t nInput;         // byte count behind pInput (WSQEncode: at least width x height)
  uint8_t* pOutput;       // out: WSQ bytes (encode) or width x height pixel bytes (decode)
  int32_t nOutput;        // out: byte count behind pOutput
  int32_t width;          // pixels; an input of WSQEncode, an output of WSQDecode
  int32_t height;         // pixels; as width
  int32_t depth;          // bits per pixel; must be 8
  int32_t ppi;            // pixels per inch; -1 when not known
  float bitRate;          // WSQEncode: target bits per pixel, 0.75 usual; 0 means 0.75
  int32_t reserved[3];    // zero
} WsqImage;

// Results of WSQEncode and WSQDecode.
enum {
  WSQ_OK = 0,
  WSQ_ERR_ARGUMENT = 1,   // null record, null or short input, size or depth or bit rate refused
  WSQ_ERR_MALFORMED = 2,  // WSQDecode: the bytes are not a WSQ file this library reads
  WSQ_ERR_MEMORY = 3      // the output could not be allocated
};

// Compresses the 8-bit grey picture described by the record. On WSQ_OK, pOutput and nOutput
// describe the WSQ file, which the caller owns and releases with WSQFree. On failure pOutput is
// null and nOutput 0. Reads exactly width x height bytes from pInput.
int WSQEncode(WsqImage* image);

// Decompresses the WSQ file at pInput (nInput bytes). On WSQ_OK, pOutput holds width x height
// grey bytes, rows top first (caller releases with WSQFree); width, height, depth (8) and ppi
// (-1 when the file does not say) are filled. On failure pOutput is null and nOutput 0.
// Never reads outside [pInput, pInput + nInput).
int WSQDecode(WsqImage* image);

// Releases what WSQEncode or WSQDecode handed out. Null is ignored.
void WSQFree(void* bytes);

#ifdef __cplusplus
}
#endif
